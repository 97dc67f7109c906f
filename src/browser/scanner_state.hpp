// ScannerState: the one record behind a BrowserScanner, and the shared,
// poisonable handle through which every user reaches it.
#pragma once
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "browser/cdp_session.hpp"
#include "core/json.hpp"
#include "core/lock.hpp"
#include "core/result.hpp"

namespace qv {

// Where a numbered element of the last scan lives: the DevTools session of
// its frame and its node's backend id there, with its tree line (an action
// holding a copy of the mapping uses the node only while the lines agree).
struct ScannedNode {
  std::string session_id;
  int64_t backend_node = -1;
  std::string line;
  // What the item it stands for read (tree/rows.hpp: the nearest box around
  // it that tells it from its namesakes, white space runs as one space); ""
  // when it has none.
  std::string row;
  // What it read itself, read as its item is; "" when it read nothing.
  std::string text;
  // When the scan read it.
  std::chrono::steady_clock::time_point read_at{};
  // How many boxes above it its item is (0: none).
  int levels = 0;
  // It is the root of a code editor or lies in one (tree/code_editor.hpp).
  bool code_editor = false;
  // What its item read while the scan waited for the page to settle, where
  // it read otherwise: when the wait began, and after each of its texts
  // first changed (tree/rows.hpp: ItemBefore); "" where not known.
  std::string row_start;
  std::string row_later;
  // What the boxes beside that item read at the scan and when the wait
  // began (tree/rows.hpp: ItemBefore).
  std::vector<std::string> row_beside;
};

// What the module has read of the item of one element it may press (kept by
// the element's node, its session and backend id, across scans of its
// page): its readings made on its own, oldest first, each unlike the one
// before; the last is what the model was last told it reads (by a scan or
// a refusal). `pressed`: the module pressed it since that reading; `others`:
// what the other items of its list read then. `told_moving`: the last
// reading was told by a refusal that said the page changed the item on its
// own since the reading before.
struct ItemReads {
  std::vector<std::string> reads;
  bool pressed = false;
  std::vector<std::string> others;
  std::chrono::steady_clock::time_point scan_at{};  // the scan last taken in
  std::chrono::steady_clock::time_point read_at{};  // when the last reading was made
  bool told_moving = false;
};
using ItemMemory = std::map<std::pair<std::string, int64_t>, ItemReads>;

struct ScannerState {
  explicit ScannerState(uint16_t p) : session(p), port(p) {}

  std::optional<std::pair<double, double>> cursor_point;
  CdpSession session;
  std::string out_dir;
  std::string logo_path;
  std::string overlay_css_path;
  std::string overlay_js_path;
  std::string element_config_path;
  std::string element_tree_text;
  std::string all_tabs_text;
  std::string current_url;
  Json element_mapping = Json::object();  // element number text -> mapping entry
  std::map<int64_t, ScannedNode> scanned_nodes;  // element number -> its node
  ItemMemory item_memory;
  // When the module last acted on the page (a press, a key, typing, a
  // scroll, a script): an item that changed since a reading made before
  // then may have changed by its doing.
  std::chrono::steady_clock::time_point acted_at{};
  std::vector<std::string> listed_tab_ids;
  std::vector<std::string> tab_order;
  std::optional<std::string> annotated_image;  // base64 JPEG with marks
  std::optional<std::string> frontend_image;   // base64 JPEG as captured
  std::optional<std::string> bound_target;
  Json element_config = Json::object();
  std::set<std::string> enabled_sessions;
  std::map<std::string, std::string> installed_targets;  // session id -> target id
  double dpr = 1.0;
  double last_scan_seconds = 0.0;
  uint64_t connection_seen = 0;
  uint16_t port;
  bool marks_enabled = true;
  bool action_ran = false;
  bool cursor_enabled = true;
  bool single_tab = false;
};

inline constexpr const char* kPoisonedText = "scanner state poisoned by an earlier panic";

// Shared handle on the mutex-guarded state (cloned for every locked call).
using ScannerHandle = std::shared_ptr<Poisonable<ScannerState>>;

// Reads the merged element configuration from an overlay file's path; never
// fails (the page scan supplies it: tree/element_config.hpp).
using ElementConfigLoader = Json (*)(const std::string& path);

// Builds the state for a base directory (the web directory joined with
// "browser"). Reads only the element-configuration overlay, through
// load_config; never fails.
ScannerHandle new_scanner_state(const std::string& base_dir, uint16_t port,
                                const std::optional<std::string>& out_dir, bool single_tab,
                                ElementConfigLoader load_config);

// Runs f(state) under the state's mutex. A poisoned state gives the
// failure "scanner state poisoned by an earlier panic" without running f;
// a C++ exception escaping f poisons the state and becomes an internal error.
// The caller must NOT hold the GIL (see python/scanner_call.hpp for the
// Python-side wrapper that releases it).
template <class F>
auto with_state(const ScannerHandle& h, F&& f) -> decltype(f(std::declval<ScannerState&>())) {
  using R = decltype(f(std::declval<ScannerState&>()));
  ScannerHandle keep = h;
  auto r = keep->lock([&](ScannerState& s) -> R { return f(s); });
  if (!r.ok()) return Error::msg(kPoisonedText);
  return std::move(r).value();
}

// The whole file as one line: white-space runs folded to single blanks,
// ends trimmed; "" when unreadable or not UTF-8.
std::string read_one_line(const std::string& path);

}  // namespace qv
