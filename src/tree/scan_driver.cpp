#include "tree/scan_driver.hpp"

#include <algorithm>
#include <chrono>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "browser/devtools_http.hpp"
#include "browser/page_scripts.hpp"
#include "browser/session_domains.hpp"
#include "browser/tabs.hpp"
#include "core/base64.hpp"
#include "core/fmt.hpp"
#include "core/text.hpp"
#include "tree/element_mapping.hpp"
#include "tree/scan_snapshot.hpp"
#include "tree/snapshot_tables.hpp"

namespace qv {

namespace {

constexpr double kEnableTimeout = 30.0;

bool is_network_event(const Json& e) {
  const Json* m = json_get(e, "method");
  if (!m || !m->is_string()) return false;
  const std::string& t = m->get_ref<const std::string&>();
  return t == "Network.requestWillBeSent" || t == "Network.responseReceived" || t == "Network.loadingFinished" ||
         t == "Network.loadingFailed";
}

// Page and DOM must come up; the network domain only sharpens the scan.
// Asked for together and waited for as one, so a page that stopped
// answering costs one time-out, not three. What stays on between scans is
// decided in browser/session_domains.hpp; the scan's own domains are taken
// for every scan and given back after it.
Status enable_domains(ScannerState& st, const std::string& sid, bool& silent) {
  CdpSession& s = st.session;
  if (!st.enabled_sessions.count(sid)) {
    const std::optional<std::string> on = sid;
    std::vector<CdpCommand> batch;
    for (const char* m : kept_page_domains()) batch.push_back(CdpCommand{m, Json::object(), on, kEnableTimeout});
    auto replies = cdp_call_batch(s, batch);
    for (size_t i = 0; i < 2; ++i) {
      if (replies[i].ok()) continue;
      if (replies[i].error().timed_out && !page_answers_after_time_out(s, sid)) silent = true;
      return replies[i].error().to_error();
    }
    st.enabled_sessions.insert(sid);
  }
  take_scan_domains(s, sid);
  return ok_status();
}

// What the settle wait may still use: after a page-changing action its
// network events (requests that action started), otherwise nothing.
void filter_event_queue(ScannerState& st) {
  const bool action_ran = st.action_ran;
  st.action_ran = false;
  auto& q = st.session.event_queue;
  if (!action_ran) {
    q.clear();
    return;
  }
  std::deque<Json> kept;
  for (auto& e : q)
    if (is_network_event(e)) kept.push_back(std::move(e));
  q = std::move(kept);
}

// A scan's replies and parse buffers run to several times the page's size:
// once the scan's outputs are stored they are given back to the system
// (small ones are kept: fresh pages cost a small page's scan more time).
constexpr size_t kTrimAboveBytes = size_t{32} << 20;

void release_scan_memory(CdpSession& s) {
  release_parse_buffers(kKeptParseBytes);
  if (s.state) s.state->release_buffers();
  s.reply_stash.rehash(0);
#ifdef __GLIBC__
  if (mallinfo2().fordblks > kTrimAboveBytes) malloc_trim(0);
#endif
}

}  // namespace

const ScanSessionOps& default_scan_ops() {
  static const ScanSessionOps ops{&ensure_bound_tab, &recreate_crashed_tab,    &place_cursor,
                                  &bind_tab_session,  &render_all_tabs,         &capture_screenshot_jpeg,
                                  &tab_answers,       &free_stuck_tab};
  return ops;
}

namespace {

// `silent` is set when the page left the first question, or a command of
// the scan, unanswered: every later command would wait out its own time-out.
Result<std::string> read_bound_page(ScannerState& st, const ScanSessionOps& ops, bool& silent) {
  QV_TRY(ops.ensure_bound_tab(st));
  ops.place_cursor(st);
  ScanRequest req;
  req.element_config = st.element_config;
  const bool marks = st.marks_enabled;
  if (!st.bound_target || st.bound_target->empty()) return Error::msg("no tab bound yet");

  auto attached = attach_target(st.session, *st.bound_target);
  if (!attached.ok()) return attached.error().to_error();
  req.page_session = std::move(attached).value();
  if (ops.tab_answers && !ops.tab_answers(st)) {
    silent = true;
    return Error::msg("the page stopped responding");
  }
  QV_TRY(enable_domains(st, req.page_session, silent));
  filter_event_queue(st);

  req.session = &st.session;
  req.page_silent = &silent;
  const auto read_at = std::chrono::steady_clock::now();
  auto scanned = scan_snapshot(req, marks, ops.capture_screenshot);
  if (!scanned.ok()) return std::move(scanned).error();
  ScanResult& r = *scanned;

  st.current_url = std::move(r.url);
  st.element_tree_text = prune_empty_landmarks(r.element_tree_text);
  // The browser's own text wherever the picture is passed on unchanged.
  st.annotated_image =
      r.annotated_jpeg == r.screenshot_jpeg ? r.screenshot_base64 : base64_encode(r.annotated_jpeg);
  st.frontend_image = std::move(r.screenshot_base64);
  if (!silent) ops.place_cursor(st);
  // Built from the lines the tree writer numbered, so page text that merely
  // looks like a numbered line never becomes an element.
  Json mapping = build_element_mapping(r.numbered_lines);
  const double d = r.dpr == 0.0 ? 1.0 : r.dpr;
  apply_element_boxes(mapping, r.boxes, d);
  st.element_mapping = std::move(mapping);
  st.scanned_nodes.clear();
  for (const NumberedLine& l : r.numbered_lines) {
    auto it = r.nodes.find(static_cast<int64_t>(l.number));
    if (it == r.nodes.end()) continue;
    const std::string& sid = it->second.first.empty() ? req.page_session : it->second.first;
    auto row = r.rows.find(static_cast<int64_t>(l.number));
    auto text = r.texts.find(static_cast<int64_t>(l.number));
    auto levels = r.item_levels.find(static_cast<int64_t>(l.number));
    auto before = r.rows_before.find(static_cast<int64_t>(l.number));
    auto beside = r.rows_beside.find(static_cast<int64_t>(l.number));
    st.scanned_nodes[static_cast<int64_t>(l.number)] =
        ScannedNode{sid,
                    it->second.second,
                    std::string(trim_ws(l.line)),
                    row != r.rows.end() ? std::move(row->second) : std::string(),
                    text != r.texts.end() ? std::move(text->second) : std::string(),
                    read_at,
                    levels != r.item_levels.end() ? levels->second : 0,
                    r.code_editors.contains(static_cast<int64_t>(l.number)),
                    before != r.rows_before.end() ? std::move(before->second.first) : std::string(),
                    before != r.rows_before.end() ? std::move(before->second.second) : std::string(),
                    beside != r.rows_beside.end() ? std::move(beside->second) : std::vector<std::string>()};
  }
  st.dpr = d;
  st.all_tabs_text = ops.render_all_tabs(st);
  return scan_stats_text(r);
}

// One scan of the bound page; the domains it took for its reads are given
// back whether it read the page or not.
Result<std::string> scan_page_once(ScannerState& st, const ScanSessionOps& ops, bool& silent) {
  auto read = read_bound_page(st, ops, silent);
  give_back_scan_domains(st.session);
  return read;
}

}  // namespace

Result<std::string> scan_page(ScannerState& st, const ScanSessionOps& ops) {
  bool silent = false;
  return scan_page_once(st, ops, silent);
}

namespace {

constexpr std::string_view kBusyNotice =
    "the page is still busy and did not answer in time, so the last scan shows only what could be read of it - "
    "the page was left as it is, with whatever was typed on it; wait a moment and scan again";

bool is_time_out(const Error& e) {
  return e.message.ends_with(" timed out") || e.message.ends_with("the page did not answer in time") ||
         e.message == "the page stopped responding";
}

// The outputs of a scan that could read nothing of the page: its address as
// the browser lists it, no elements and no picture.
std::string store_unread_page(ScannerState& st, const ScanSessionOps& ops) {
  if (st.bound_target)
    for (const Json& e : list_targets(st.port))
      if (tab_id(e) == *st.bound_target) st.current_url = json_str_or(e, "url");
  st.element_tree_text.clear();
  st.annotated_image.reset();
  st.frontend_image.reset();
  st.element_mapping = build_element_mapping({});
  st.scanned_nodes.clear();
  st.all_tabs_text = ops.render_all_tabs(st);
  ScanResult r;
  r.interactive = 0;
  r.sessions = 1;
  r.frames_skipped = 1;
  return scan_stats_text(r);
}

// Whether the bound page gave a late reply since `before` was taken and
// answers now: a page that answered once in a pause of its loop and loops
// again is still stuck.
bool done_after_late_answer(ScannerState& st, const std::unordered_map<std::string, uint64_t>& before) {
  auto sid = attach_target(st.session, *st.bound_target);
  if (!sid.ok()) return false;
  auto it = before.find(*sid);
  if (late_answers_of(st.session, *sid) <= (it == before.end() ? 0 : it->second)) return false;
  return page_answers_after_time_out(st.session, *sid);
}

// What the last scan could not read no longer holds once another scan starts.
void drop_scan_notices(CdpSession& s) {
  for (std::string_view n : {kBusyNotice, kAxUnreadNotice, kPartUnreadNotice}) notice_drop(s, n);
}

// The scan's answer tells the notices written during it. What it could not
// read is about the page it read (its tab, re-created or not); dialogs and
// crashes stay about no one page.
std::string scan_notices(ScannerState& st, const std::deque<std::string>& before) {
  std::string joined;
  for (const std::string& n : std::deque<std::string>(st.session.page_notices)) {
    if (std::find(before.begin(), before.end(), n) != before.end()) continue;
    const bool unread = n == kBusyNotice || n == kAxUnreadNotice || n == kPartUnreadNotice;
    if (unread && st.bound_target && !st.bound_target->empty()) st.session.notice_pages[n] = *st.bound_target;
    if (!joined.empty()) {
      if (joined.back() != '.' && joined.back() != '!' && joined.back() != '?') joined.push_back('.');
      joined.push_back(' ');
    }
    joined += n;
  }
  return joined;
}

}  // namespace

Result<ScanOutcome> scan_with_crash_retry(ScannerState& st, const ScanSessionOps& ops) {
  drop_scan_notices(st.session);
  const std::deque<std::string> notices_before = st.session.page_notices;
  const auto late_before = st.session.late_answers;
  bool silent = false;
  auto first = scan_page_once(st, ops, silent);
  bool busy = false;
  if ((!first.ok() || silent) && st.bound_target && !st.bound_target->empty()) {
    const std::string bound = *st.bound_target;
    drain_events(st.session, 256);
    if (!first.ok() && st.session.crashed_targets.erase(bound)) {
      Status re = ops.recreate_crashed_tab(st);
      first = re.ok() ? scan_page(st, ops) : Result<std::string>(std::move(re).error());
    } else if (!first.ok() && !st.session.closed_sessions.empty() && !target_exists(st.port, bound)) {
      // The tab went away under the scan: the next one binds another tab.
      first = scan_page(st, ops);
    } else if (silent && done_after_late_answer(st, late_before)) {
      // The page answered late what it had left unanswered, and answers
      // now: it was busy and is done, with nothing stopped. What the scan
      // could not read stays unread; a scan that read nothing reads again.
      if (!first.ok()) first = scan_page(st, ops);
    } else if (ops.free_stuck_tab && (silent || (ops.tab_answers && !ops.tab_answers(st)))) {
      switch (ops.free_stuck_tab(st)) {
        case Unstuck::freed:
          // Its time-outs would come back with every scan; the page answers now.
          first = scan_page(st, ops);
          break;
        case Unstuck::busy:
          busy = true;
          break;
        case Unstuck::failed:
          break;
      }
    }
  }
  // A command of the scan left unanswered: the page is shown as far as it
  // was read, and stays as it is.
  if (!first.ok() && first.error().kind == ErrKind::Message && (busy || is_time_out(first.error()))) {
    busy = true;
    first = store_unread_page(st, ops);
  }
  if (busy) notice_push(st.session, std::string(kBusyNotice));
  const std::string told = scan_notices(st, notices_before);
  release_scan_memory(st.session);
  if (!first.ok()) {
    Error e = std::move(first).error();
    if (e.kind == ErrKind::Message) e.message = plain_failure_text(e.message);
    return e;
  }
  ScanOutcome out;
  out.stats = std::move(first).value();
  if (!told.empty()) out.stats += format(" Note: {}", told);
  if (st.frontend_image) out.frontend_image = st.frontend_image;
  else if (st.annotated_image) out.frontend_image = st.annotated_image;
  return out;
}

void finish_scan(ScannerState& st, const ScanSessionOps& ops, std::chrono::steady_clock::time_point start) {
  ops.bind_tab_session(st);
  st.last_scan_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace qv
