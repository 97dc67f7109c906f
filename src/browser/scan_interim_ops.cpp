// The browser-session operations the scan driver calls, in the small form
// the scan needs until the full bound-tab, overlay, cursor and tab-list
// code takes their place in default_scan_ops(): keep a bound tab (adopt a
// blank one or open one; re-create a crashed one), list the tabs, capture
// the screenshot. The cursor and overlay steps do nothing yet.
#include <algorithm>

#include "browser/blank.hpp"
#include "browser/devtools_http.hpp"
#include "browser/scan_driver.hpp"
#include "core/base64.hpp"
#include "core/fmt.hpp"

namespace qv {

namespace {

// Gives "" when the entry has no string "url".
std::string entry_url(const Json& e) {
  const Json* u = json_get(e, "url");
  return u && u->is_string() ? u->get<std::string>() : std::string();
}

// Closes the old bound tab, then opens a new one. If the open fails, bound_target stays empty and
// the error is returned.
Status recreate_crashed_tab(ScannerState& st) {
  std::optional<std::string> old = std::move(st.bound_target);
  // Moving out of an optional leaves it engaged, holding a moved-from string, so it is reset
  // explicitly.
  st.bound_target.reset();
  if (old) {
    (void)close_target(st.port, *old);
    // Drops the attached session of the old target and every installed_targets entry that points
    // at it. No mapping is then left for a closed tab.
    st.session.attached_sessions.erase(*old);
    for (auto it = st.installed_targets.begin(); it != st.installed_targets.end();) {
      if (it->second == *old) it = st.installed_targets.erase(it);
      else ++it;
    }
  }
  // No session counts as enabled once the bound tab changes.
  st.enabled_sessions.clear();
  auto id = open_tab(st.port);
  if (!id.ok()) return std::move(id).error();
  st.bound_target = std::move(id).value();
  return ok_status();
}

Status ensure_bound_tab(ScannerState& st) {
  if (st.bound_target) {
    // Pending events are read first, so a crash reported since the last call shows up in
    // crashed_targets. The erase both tests for that crash and consumes it.
    drain_events(st.session, 256);
    if (st.session.crashed_targets.erase(*st.bound_target)) QV_TRY(recreate_crashed_tab(st));
  }
  auto listed = devtools_http(st.port, "/json/list", "GET");
  if (!listed.ok()) return std::move(listed).error();
  if (!listed->is_array())
    return Error::msg(format("/json/list on port {} did not answer with a list: {}", st.port, to_json_compact(*listed)));
  std::vector<const Json*> pages;
  for (const Json& e : *listed) {
    const Json* t = json_get(e, "type");
    if (t && t->is_string() && t->get_ref<const std::string&>() == "page") pages.push_back(&e);
  }
  // A bound tab that is still listed as a page is kept as is.
  if (st.bound_target)
    for (const Json* e : pages)
      if (tab_id(*e) == *st.bound_target) return ok_status();
  std::string id;
  // Outside single-tab mode, the first blank page in list order is adopted before a new tab is
  // opened.
  if (!st.single_tab) {
    for (const Json* e : pages) {
      if (!is_blank_url(entry_url(*e))) continue;
      id = tab_id(*e);
      break;
    }
  }
  if (id.empty()) {
    auto opened = open_tab(st.port);
    if (!opened.ok()) return std::move(opened).error();
    id = std::move(opened).value();
  }
  st.bound_target = std::move(id);
  st.enabled_sessions.clear();
  return ok_status();
}

void no_op(ScannerState&) {}

// Lists the tabs as lines of the form "[n] url (current) - title". Known tabs keep their earlier
// order and new ones go at the end. For example, tab_order [A,B,C] with [C,D,A] listed gives
// [A,C,D]. Both tab_order and listed_tab_ids get that order, so a number [n] maps back to its id.
std::string render_all_tabs(ScannerState& st) {
  const std::string bound = st.bound_target.value_or(std::string());
  std::vector<Json> tabs = list_targets(st.port);
  // In single-tab mode only the bound tab is kept. If it is not listed, the text is "".
  if (st.single_tab) {
    std::vector<Json> only;
    for (auto& t : tabs)
      if (tab_id(t) == bound) only.push_back(std::move(t));
    tabs = std::move(only);
  }
  std::vector<std::string> ids;
  for (const auto& t : tabs)
    if (!tab_id(t).empty()) ids.push_back(tab_id(t));
  std::vector<std::string> order;
  for (const auto& id : st.tab_order)
    if (std::find(ids.begin(), ids.end(), id) != ids.end()) order.push_back(id);
  for (const auto& id : ids)
    if (std::find(order.begin(), order.end(), id) == order.end()) order.push_back(id);
  st.tab_order = order;
  st.listed_tab_ids = order;
  std::string text;
  for (size_t i = 0; i < order.size(); ++i) {
    const Json* entry = nullptr;
    for (const auto& t : tabs)
      if (tab_id(t) == order[i]) entry = &t;
    // Every id in order came from tabs, so an entry is always found.
    std::string url = entry_url(*entry);
    const Json* title = json_get(*entry, "title");
    if (i) text += '\n';
    text += format("[{}] {}", i + 1, url.empty() ? std::string("about:blank") : url);
    if (order[i] == bound || st.single_tab) text += " (current)";
    if (title && title->is_string() && !title->get_ref<const std::string&>().empty())
      text += " - " + title->get<std::string>();
    // In single-tab mode one line is written, always marked current.
    if (st.single_tab) break;
  }
  return text;
}

// Captures the viewport only, as JPEG at quality 75. A reply without string data gives "" rather
// than an error.
Result<std::string> capture_screenshot_jpeg(CdpSession& s, const std::string& page_session) {
  Json p = Json::object();
  p["format"] = "jpeg";
  p["quality"] = 75;
  p["captureBeyondViewport"] = false;
  auto r = session_call(s, page_session, "Page.captureScreenshot", p);
  if (!r.ok()) return std::move(r).error();
  const Json* data = json_get(*r, "data");
  if (!data || !data->is_string()) return std::string();
  return base64_decode(data->get_ref<const std::string&>());
}

}  // namespace

const ScanSessionOps& default_scan_ops() {
  // Built once on first use and shared by every caller.
  static const ScanSessionOps ops{&ensure_bound_tab, &recreate_crashed_tab, &no_op, &no_op, &render_all_tabs,
                                  &capture_screenshot_jpeg};
  return ops;
}

}  // namespace qv
