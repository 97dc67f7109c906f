// The DevTools WebSocket connection of one ScannerState: commands and their
// replies, events and dialogs, page notices, target attachments, network
// tracking and navigation. Touched only with the ScannerState lock held;
// nothing here starts a thread or touches Python.
#pragma once
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "browser/request_answer.hpp"
#include "browser/websocket.hpp"
#include "core/interrupt.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace qv {

// Kind `Call`: the browser answered with an error, the call timed out or its
// page session crashed. Kind `Connection`: no connection, or it failed.
enum class CdpErrorKind { Call, Connection };
struct CdpError {
  CdpErrorKind kind = CdpErrorKind::Call;
  std::string text;
  bool timed_out = false;    // no reply within the call's time-out
  bool interrupted = false;  // given up because the host asked (core/interrupt.hpp)
  // The module's error, told without the command's name (plain_failure_text).
  Error to_error() const;
};

template <class T>
using CdpResult = Result<T, CdpError>;

inline constexpr size_t kMaxQueuedEvents = 2000;
inline constexpr size_t kMaxStashedReplies = 2000;
inline constexpr size_t kMaxPageNotices = 8;

// A reply kept as the text it arrived in, for large answers that the caller
// parses itself (e.g. with simdjson). `result()` views the "result" member's
// JSON text; `text` has at least kWsPayloadPadding spare bytes of capacity.
struct RawReply {
  std::string text;
  size_t result_pos = 0;
  size_t result_len = 0;
  std::string_view result() const { return std::string_view(text).substr(result_pos, result_len); }
  // Allocated bytes after result()'s end (the rest of the text, then spare
  // capacity): a parser may read that far past it.
  size_t readable_after_result() const {
    size_t end = result_pos + result_len;
    return text.capacity() > end ? text.capacity() - end : 0;
  }
};

struct CdpSession {
  explicit CdpSession(uint16_t p) : port(p) {}
  CdpSession(CdpSession&&) = default;
  CdpSession& operator=(CdpSession&&) = default;

  std::unique_ptr<WsClient> state;  // null while disconnected
  std::deque<Json> event_queue;
  std::deque<std::string> page_notices;
  // The tab (target id) a notice is about, by its text; a notice not listed
  // here is about no one page and goes with any action.
  std::unordered_map<std::string, std::string> notice_pages;
  std::unordered_map<uint64_t, Json> reply_stash;
  std::unordered_map<std::string, std::string> attached_sessions;  // target id -> session id
  std::unordered_set<std::string> navigating_sessions;
  std::unordered_set<std::string> loading_sessions;  // main frame between its start and stop of loading
  // Sessions whose last wait for a load or for a page shown ended by its
  // time, not by what it waited for.
  std::unordered_set<std::string> load_waits_run_out;
  std::unordered_set<std::string> dead_sessions;
  std::unordered_set<std::string> closed_sessions;  // dead because the tab went away, not by a crash
  std::unordered_set<std::string> crashed_targets;
  // Frame targets whose renderer left a scan's question unanswered (a script
  // that never ends); kept across connections, as target ids are.
  std::unordered_set<std::string> silent_frames;
  // Dialogs each page session opened (and had answered), for telling a page
  // that loops through dialogs from one that is only busy.
  std::unordered_map<std::string, uint64_t> dialogs_opened;
  // The page's own requests to load another document in a frame's place
  // (in the same tab), numbered as they came: the last kMostNavigationRequests
  // by frame id, each with how it ended so far. A frame's id is the same in
  // every session that sees it: a frame of another renderer can ask for a
  // document in the page's place, and the page's session tells how it ends.
  uint64_t navigation_requests_seen = 0;
  struct NavigationRequest {
    uint64_t number = 0;
    std::string frame;  // frame id
    std::string url;    // as the page asked for it
    // Committed: the frame shows another document. Left: the frame stopped
    // loading without one (an answer of no content, a download), or the
    // address was within its document.
    enum State { Pending, Committed, Left } state = Pending;
  };
  std::deque<NavigationRequest> navigation_requests;
  // The WebSocket frames each page session sent, counted, and when its last
  // frame went out and its last one came in (as their events arrived here).
  struct SocketFrames {
    uint64_t sent = 0;
    std::chrono::steady_clock::time_point sent_at{}, received_at{};
  };
  std::unordered_map<std::string, SocketFrames> socket_frames;
  std::unordered_set<uint64_t> abandoned_ids;
  // Calls on a session that waited out their time-out, by id, until their
  // late reply comes; the late replies each session gave, counted.
  std::unordered_map<uint64_t, std::string> timed_out_calls;
  std::unordered_map<std::string, uint64_t> late_answers;
  // Encoded body bytes the browser received for each request still loading,
  // by "session\nrequest id" (Network.dataReceived, summed).
  std::unordered_map<std::string, uint64_t> body_bytes;
  // Sessions a scan turned its own domains on for (browser/session_domains.hpp).
  std::unordered_set<std::string> scan_domain_sessions;
  uint64_t next_id = 0;
  uint64_t connection_count = 0;
  uint16_t port;

  bool connected() const { return state != nullptr; }
};

inline constexpr size_t kMostNavigationRequests = 64;
// How the page's requests to load another document in place of frame
// `frame` (its id), after the first `seen` requests were noted, stand:
// none made; one loaded another document (Committed); one is on its way
// (Pending); all ended leaving the document (Left). A request for an address
// the browser hands to another program (mailto:, tel:) is not noted.
enum class NavigationState { None, Pending, Committed, Left };
NavigationState navigation_state_since(const CdpSession& s, uint64_t seen, const std::string& frame);

// ---- connection and commands ----
CdpResult<Unit> connect_devtools(CdpSession& s);
// Sends method/params (on a session when given) and waits up to
// `timeout_s` for the reply; its "result" ({} when absent).
CdpResult<Json> cdp_call(CdpSession& s, std::string_view method, const Json& params,
                         const std::optional<std::string>& session_id, double timeout_s);
// Same, but the reply is handed over as its raw text, unparsed when it has
// the usual layout (for the scan's multi-megabyte answers).
CdpResult<RawReply> cdp_call_raw(CdpSession& s, std::string_view method, const Json& params,
                                 const std::optional<std::string>& session_id, double timeout_s);
// One command of a batch: each has its own time-out, counted from the
// moment the batch is sent.
struct CdpCommand {
  std::string method;
  Json params = Json::object();
  std::optional<std::string> session_id;
  double timeout_s = 30.0;
};
// Sends every command before waiting for any reply, then waits for them as
// one: the whole batch takes as long as its slowest command, not the sum.
// The outcomes come in command order, each as cdp_call's would; a command
// left unanswered by its time-out gets its "timed out" error and its late
// reply is dropped. Replies to other commands and events met meanwhile go
// to the reply stash and the event queue as in any wait.
std::vector<CdpResult<Json>> cdp_call_batch(CdpSession& s, const std::vector<CdpCommand>& commands);
// Same, with the replies handed over as cdp_call_raw's are.
std::vector<CdpResult<RawReply>> cdp_call_batch_raw(CdpSession& s, const std::vector<CdpCommand>& commands);
// What a command on a session whose tab closed is told, after its name.
inline constexpr std::string_view kTabClosedText = "the tab was closed while it was being read";
// The error a command on a session gets once the browser reported the
// session crashed or its tab closed; nullopt while the session lives.
std::optional<CdpError> dead_session_error(const CdpSession& s, const std::string& session_id, std::string_view method);
// False only when the renderer behind the session left a trivial script
// unanswered for `seconds`; a busy page answers as soon as its work is done.
bool session_answers(CdpSession& s, const std::string& session_id, double seconds);
// Sends without waiting; the reply is dropped whenever it comes.
Result<Unit> cdp_send(CdpSession& s, std::string_view method, const Json& params,
                      const std::optional<std::string>& session_id);
void stash_reply(CdpSession& s, uint64_t id, Json reply);
// The top-level "id" of a message when it is a non-negative integer, found
// without parsing the rest (the message need not even be valid past it);
// nullopt when there is none or it cannot be told cheaply.
std::optional<uint64_t> peek_reply_id(std::string_view text);
// True, with `text` released and the id forgotten, when the message is the
// reply to an abandoned command.
bool drop_abandoned_reply(CdpSession& s, std::string& text);
// How many replies the session gave to calls of it that had already waited
// out their time-out: a renderer that answers one of them late is no longer
// stuck, whatever held it up.
uint64_t late_answers_of(const CdpSession& s, const std::string& session_id);
void disconnect(CdpSession& s);
// The command text: {"id","method","params"[,"sessionId"]} compact.
std::string command_text(uint64_t id, std::string_view method, const Json& params,
                         const std::optional<std::string>& session_id);
// The "host:port" of a ws:// DevTools address, or the error text.
Result<std::pair<std::string, uint16_t>> split_ws_url(std::string_view url);

// ---- events, dialogs and notices ----
void dispatch_event(CdpSession& s, Json event);
void handle_dialog(CdpSession& s, const Json& event);
void notice_push(CdpSession& s, std::string text);
std::vector<Json> purge_events(CdpSession& s, std::string_view method,
                               const std::optional<std::string>& session_id = std::nullopt);
void drain_events(CdpSession& s, size_t cap);
void pump_events(CdpSession& s, uint32_t ms);
// All notices, oldest first; the list is left empty.
std::vector<std::string> take_notices(CdpSession& s);
// A notice about the page in tab `target`: given only with an action on it.
void notice_push_about(CdpSession& s, std::string text, const std::string& target);
// The notices about no one page or about one of `targets`, oldest first;
// they leave the list, the others stay for an action on their page.
std::vector<std::string> take_notices_for(CdpSession& s, const std::vector<std::string>& targets);
// Drops the notice `text` wherever it is held (it no longer holds).
void notice_drop(CdpSession& s, std::string_view text);
// A failure text for the model without the DevTools command in it: a time-out
// is "the page did not answer in time", "M: text" gives the text ("the
// connection to the browser was lost" for a lost connection) and "M -> error"
// the browser's own words. Texts that name no command stay as they are.
std::string plain_failure_text(std::string_view text);

// ---- targets ----
CdpResult<std::string> attach_target(CdpSession& s, const std::string& target_id);
void forget_session(CdpSession& s, const std::string& session_id);
// cdp_call with 30 s on `session_id`, or on `page_session` when none given.
Result<Json> session_call(CdpSession& s, const std::string& page_session, std::string_view method,
                          const Json& params, const std::optional<std::string>& session_id = std::nullopt);

// ---- network tracking ----
// Takes the session's queued request events into `inflight` (request id ->
// what the browser told of it; requests of the types no wait is for are left
// out when `filter_types`) and drops those now answered
// (browser/request_answer.hpp). True when any event was taken or a request
// became answered.
bool drain_network_events(CdpSession& s, const std::string& session_id,
                          std::unordered_map<std::string, RequestFacts>& inflight, bool filter_types);
// The encoded body bytes the browser received so far for `request_id` of
// `session_id`.
uint64_t body_bytes_of(const CdpSession& s, const std::string& session_id, const std::string& request_id);

// ---- navigation ----
inline constexpr double kLoadWaitSeconds = 30.0;
// Page.navigate, then the load wait. Fails when the tab never committed the
// new document (it still shows the old page); one still loading succeeds.
// A navigation given up on is stopped, so the tab stays on its page.
CdpResult<Unit> navigate(CdpSession& s, const std::string& session_id, std::string_view url);
// Until the session's load event, at most kLoadWaitSeconds; never fails.
void wait_for_load(CdpSession& s, const std::string& session_id);
// After a move within the document or through the session history: until
// the page is shown (its load event, the main frame's move within its
// document, or its return whole from the back-forward cache), at most
// `seconds`; never fails. True when the page was shown.
bool wait_for_page_shown(CdpSession& s, const std::string& session_id, double seconds);
// Drops the session's queued events that end the waits above, before a
// navigation, so that an earlier one cannot end its wait.
void forget_navigation_events(CdpSession& s, const std::string& session_id);
// The load wait for `seconds`. With a loader id, a load event counts only
// once the main frame has committed that document; returns whether it did
// (always true without one).
bool wait_for_document(CdpSession& s, const std::string& session_id, const std::string* loader_id, double seconds);

}  // namespace qv
