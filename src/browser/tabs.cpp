#include "browser/tabs.hpp"

#include <algorithm>
#include <chrono>
#include <deque>
#include <unordered_set>

#include "browser/blank.hpp"
#include "browser/devtools_http.hpp"
#include "browser/page_scripts.hpp"
#include "core/fmt.hpp"

namespace qv {

namespace {
// A page that boots a large app, or any page on a loaded machine, may keep
// its renderer busy for ten seconds and more; only one silent for twice
// that is taken as stuck.
constexpr double kBusyBoundSeconds = 20.0;
// Once its scripts are stopped a page answers within a moment; a loaded
// machine (or a run of dialogs being answered) stretches that to seconds.
// Stopping and that answer share one budget, so that with the time a busy
// page is given a stuck page's first scan ends within about half a minute
// (each step on its own time-out added up to as much again).
constexpr double kStopSeconds = 5.0;
constexpr double kStopBudgetSeconds = 8.0;
// Within this a stopped script's page answers, loaded machine included.
constexpr double kStoppedWithinSeconds = 2.0;
// How long a freed page runs again before it is asked whether its loop came
// back (a timer that starts it again fires within this).
constexpr int64_t kRestartWatchMs = 500;
constexpr double kRecheckSeconds = 5.0;
// The browser reports an ended renderer within a moment; a loaded machine
// can take seconds, and until then a new tab may be given that process.
constexpr auto kRendererEndWait = std::chrono::seconds(15);

// Reaches even a renderer stuck in a script: like Runtime.terminateExecution
// it interrupts the running script.
CdpCommand block_scripts(const std::string& sid, bool blocked) {
  Json p = Json::object();
  p["value"] = blocked;
  return CdpCommand{"Emulation.setScriptExecutionDisabled", std::move(p), sid, kStopSeconds};
}
// Ends the renderer of `target` (Page.crash reaches even one stuck in a
// script) and waits until the browser reports it gone.
void end_renderer(CdpSession& s, const std::string& target, const std::string& sid) {
  (void)cdp_send(s, "Page.crash", Json::object(), sid);
  const auto deadline = std::chrono::steady_clock::now() + kRendererEndWait;
  for (;;) {
    drain_events(s, 256);
    if (s.crashed_targets.count(target) || !s.connected() || std::chrono::steady_clock::now() >= deadline) return;
    sleep_ms(20);
  }
}
uint64_t dialogs_opened(const CdpSession& s, const std::string& sid) {
  auto it = s.dialogs_opened.find(sid);
  return it == s.dialogs_opened.end() ? 0 : it->second;
}
// The address of the page in tab `target`, as the browser lists it (the
// last scan's when the list does not say).
std::string stuck_page_address(const ScannerState& st, const std::string& target) {
  for (const Json& e : list_targets(st.port)) {
    if (tab_id(e) != target) continue;
    std::string url = json_str_or(e, "url");
    if (!is_blank_url(url)) return url;
  }
  return is_blank_url(st.current_url) ? std::string() : st.current_url;
}
}  // namespace

bool tab_answers(ScannerState& st) {
  if (!st.bound_target || st.bound_target->empty()) return true;
  auto sid = attach_target(st.session, *st.bound_target);
  return !sid.ok() || session_answers(st.session, *sid, kBusyBoundSeconds);
}

Unstuck free_stuck_tab(ScannerState& st) {
  if (!st.bound_target || st.bound_target->empty()) return Unstuck::busy;
  auto sid = attach_target(st.session, *st.bound_target);
  if (!sid.ok()) return Unstuck::busy;
  CdpSession& s = st.session;
  // With scripts blocked no timer or handler starts a loop again while the
  // running one is stopped. Stopping it also ends a dialog loop: the dialogs
  // are answered as they are read, and the loop stops at its next turn.
  // Both are sent, and the page asked right after them, at once: the page
  // answers the question as soon as its script is stopped, and one renderer
  // that answers nothing costs one wait.
  const uint64_t dialogs_before = dialogs_opened(s, *sid);
  const CdpCommand block = block_scripts(*sid, true);
  (void)cdp_send(s, block.method, block.params, block.session_id);
  (void)cdp_send(s, "Runtime.terminateExecution", Json::object(), *sid);
  const auto asked = std::chrono::steady_clock::now();
  const bool stopped = session_answers(s, *sid, kStopBudgetSeconds);
  // A page that answers takes it at once; one that does not is judged below.
  const CdpCommand unblock = block_scripts(*sid, false);
  // A running script is stopped at once and the page answers within a
  // moment; a page that answers only later was busy with other work (laying
  // out many thousand controls) that no stop reaches, and had no script to
  // stop; dialogs answered meanwhile show a script at work.
  const bool script_stopped =
      stopped && (std::chrono::steady_clock::now() - asked < std::chrono::duration<double>(kStoppedWithinSeconds) ||
                  dialogs_opened(s, *sid) != dialogs_before);
  if (stopped && !script_stopped) {
    (void)cdp_call(s, unblock.method, unblock.params, unblock.session_id, kStopSeconds);
    return Unstuck::freed;
  }
  if (!stopped) {
    (void)cdp_send(s, unblock.method, unblock.params, unblock.session_id);
    // Silent with no dialog opening: a renderer busy with work no stop
    // reaches (laying out a page of many thousand controls) looks just like
    // this, and ending it loses the page. Waiting is the safe side.
    drain_events(s, 256);
    if (dialogs_opened(s, *sid) == dialogs_before) return Unstuck::busy;
  } else {
    (void)cdp_call(s, unblock.method, unblock.params, unblock.session_id, kStopSeconds);
    sleep_ms(kRestartWatchMs);
    if (session_answers(s, *sid, kRecheckSeconds)) {
      notice_push_about(s, "the page stopped responding - a script on it ran without end, so it was stopped",
                        *st.bound_target);
      return Unstuck::freed;
    }
  }
  // A timer starts its loop again as soon as scripts run, or dialogs keep
  // opening while it is being stopped: the tab gives way to a new one. Its
  // renderer is ended first, so the new tab cannot be given that process;
  // that crash is ours, and no news to the model.
  const std::string stuck = *st.bound_target;
  const std::string lost = stuck_page_address(st, stuck);
  std::deque<std::string> notices = s.page_notices;
  end_renderer(s, stuck, *sid);
  s.page_notices = std::move(notices);
  s.crashed_targets.erase(stuck);
  if (!recreate_crashed_tab(st).ok()) return Unstuck::failed;
  notice_push(s,
              "the page stopped responding and stopping its script did not free it, so its tab was closed and "
              "replaced by a new tab - read the fresh <all_tabs> before any other tab action");
  if (!lost.empty())
    notice_push(s, format("the page lost with that tab was {} - whatever was typed or changed on it is gone, "
                          "open it again if it is still needed",
                          lost));
  return Unstuck::freed;
}

Unstuck revive_unresponsive_tab(ScannerState& st) { return tab_answers(st) ? Unstuck::freed : free_stuck_tab(st); }

Status recreate_crashed_tab(ScannerState& st) {
  std::optional<std::string> old = std::move(st.bound_target);
  st.bound_target.reset();
  st.enabled_sessions.clear();
  // The new tab comes first: a browser with a window closes that window
  // with its last tab, and then has nowhere to open another.
  auto id = open_tab(st.port);
  if (old) {
    (void)close_target(st.port, *old);
    st.session.attached_sessions.erase(*old);
    for (auto it = st.installed_targets.begin(); it != st.installed_targets.end();) {
      if (it->second == *old) it = st.installed_targets.erase(it);
      else ++it;
    }
  }
  if (!id.ok()) return std::move(id).error();
  st.bound_target = std::move(id).value();
  return ok_status();
}

Result<bool> recreate_if_crashed(ScannerState& st) {
  if (!st.bound_target) return false;
  drain_events(st.session, 256);
  if (!st.session.crashed_targets.erase(*st.bound_target)) return false;
  QV_TRY(recreate_crashed_tab(st));
  return true;
}

namespace {
// True when the bound tab really holds no page: its own history stands on a
// blank or new-tab page (or is still empty) and its main frame is not loading
// another. A tab between two documents cannot tell and counts as holding one.
bool holds_no_page(ScannerState& st) {
  auto sid = attach_target(st.session, *st.bound_target);
  if (!sid.ok() || st.session.loading_sessions.count(*sid)) return false;
  auto history = cdp_call(st.session, "Page.getNavigationHistory", Json::object(), *sid, 5.0);
  if (!history.ok()) return false;
  const Json* entries = json_get(*history, "entries");
  const Json* current = json_get(*history, "currentIndex");
  if (!entries || !entries->is_array() || !current || !current->is_number_integer()) return false;
  if (entries->empty()) return true;
  const int64_t i = current->get<int64_t>();
  if (i < 0 || static_cast<uint64_t>(i) >= entries->size()) return false;
  const Json* url = json_get((*entries)[static_cast<size_t>(i)], "url");
  return url && url->is_string() && is_blank_url(url->get_ref<const std::string&>());
}
}  // namespace

Status ensure_bound_tab(ScannerState& st) {
  QV_TRY(recreate_if_crashed(st));
  auto list = devtools_http(st.port, "/json/list", "GET");
  if (!list.ok()) return std::move(list).error();
  if (!list->is_array())
    return Error::msg(format("/json/list on port {} did not answer with a list: {}", st.port, to_json_compact(*list)));
  std::vector<const Json*> pages;
  for (const auto& e : *list) {
    const Json* t = json_get(e, "type");
    if (t && t->is_string() && t->get_ref<const std::string&>() == "page") pages.push_back(&e);
  }
  bool still_listed = false;
  if (st.bound_target)
    for (const Json* e : pages)
      if (tab_id(*e) == *st.bound_target) still_listed = true;
  if (!still_listed) {
    std::string adopt;
    if (!st.single_tab) {
      for (const Json* e : pages) {
        const Json* url = json_get(*e, "url");
        bool blank = !url || is_blank_url(url->is_string() ? url->get_ref<const std::string&>() : std::string_view());
        if (blank) {
          adopt = tab_id(*e);
          break;
        }
      }
    }
    if (adopt.empty()) {
      auto id = open_tab(st.port);
      if (!id.ok()) return std::move(id).error();
      adopt = std::move(id).value();
    }
    st.bound_target = std::move(adopt);
    st.enabled_sessions.clear();
  }
  // The address as just listed ("" for a tab opened since). The list also
  // shows "" while a tab commits its next document, so a blank address alone
  // never gets the logo painted over a page.
  std::string url;
  for (const Json* e : pages)
    if (tab_id(*e) == *st.bound_target) url = json_str_or(*e, "url");
  if (is_blank_url(url) && holds_no_page(st)) (void)render_html_into_tab(st);
  bind_tab_session(st);
  return ok_status();
}

Status switch_to_tab(ScannerState& st, const std::string& target_id) {
  if (!target_exists(st.port, target_id)) return Error::msg("that tab is no longer open");
  st.bound_target = target_id;
  if (!target_id.empty()) {
    auto sid = attach_target(st.session, target_id);
    if (sid.ok()) (void)cdp_call(st.session, "Page.bringToFront", Json::object(), *sid, 5.0);
  }
  bind_tab_session(st);
  return ok_status();
}

Result<std::string> resolve_tab_number(ScannerState& st, int64_t n) {
  if (n < 1) return Error::msg(format("tab numbers start at [1] - there is no tab [{}]", n));
  if (static_cast<uint64_t>(n - 1) >= st.listed_tab_ids.size())
    return Error::msg(format("no tab [{}] - the tab list has {} tab(s)", n, st.listed_tab_ids.size()));
  const std::string& id = st.listed_tab_ids[static_cast<size_t>(n - 1)];
  if (target_exists(st.port, id)) return id;
  return Error::msg(format(
      "tab [{}] has been closed since that list was made - read the fresh <all_tabs> in the next input before "
      "acting on a tab",
      n));
}

std::vector<Json> visible_tabs(ScannerState& st) {
  std::vector<Json> tabs = list_targets(st.port);
  if (st.single_tab) {
    std::string want = st.bound_target.value_or("");
    std::erase_if(tabs, [&](const Json& e) { return tab_id(e) != want; });
  }
  return tabs;
}

std::string tab_line(uint64_t n, const Json& entry, bool current) {
  std::string url = json_str_or(entry, "url");
  std::string out = format("[{}] {}", n, url.empty() ? std::string("about:blank") : url);
  if (current) out += " (current)";
  std::string title = json_str_or(entry, "title");
  if (!title.empty()) out += format(" - {}", title);
  return out;
}

std::vector<Json> pick_items_by_id(const std::vector<std::string>& ids, const std::vector<Json>& entries) {
  std::vector<Json> out;
  for (const auto& id : ids) {
    for (const auto& e : entries) {
      if (tab_id(e) == id) {
        out.push_back(e);
        break;
      }
    }
  }
  return out;
}

std::string render_all_tabs(ScannerState& st) {
  std::string bound_id = st.bound_target.value_or("");
  std::vector<Json> tabs = visible_tabs(st);
  std::vector<std::string> ids;
  for (const auto& e : tabs) {
    std::string id = tab_id(e);
    if (!id.empty()) ids.push_back(std::move(id));
  }
  std::unordered_set<std::string> present(ids.begin(), ids.end());
  std::erase_if(st.tab_order, [&](const std::string& id) { return !present.count(id); });
  std::unordered_set<std::string> known(st.tab_order.begin(), st.tab_order.end());
  for (const auto& id : ids)
    if (known.insert(id).second) st.tab_order.push_back(id);
  std::vector<Json> ordered = pick_items_by_id(st.tab_order, tabs);
  st.listed_tab_ids.clear();
  for (const auto& e : ordered) st.listed_tab_ids.push_back(tab_id(e));
  if (ordered.empty()) return "";
  if (st.single_tab) return tab_line(1, ordered.front(), true);
  std::string out;
  for (size_t i = 0; i < ordered.size(); ++i) {
    if (i) out += '\n';
    out += tab_line(i + 1, ordered[i], tab_id(ordered[i]) == bound_id);
  }
  return out;
}

}  // namespace qv
