// new_tab, switch_tab, close_tab and update_tab: the browser's tabs, named by
// the numbers of the last <all_tabs> listing.
#include "browser/devtools_http.hpp"
#include "browser/page_scripts.hpp"
#include "browser/tabs.hpp"
#include "controller/actions.hpp"
#include "controller/browser_ops.hpp"
#include "core/fmt.hpp"
#include "core/interrupt.hpp"
#include "core/text.hpp"

namespace qv {
namespace {

Result<int64_t> tab_number(ActionContext& ctx, const Json& id) {
  auto n = json_to_i64(id);
  if (!n) return Error::msg(format("'{}' is not a valid tab number", json_value_to_text(id)));
  QV_TRY(tab_by_number(ctx, *n));
  return *n;
}

// A renderer lost under the navigation costs the tab, not the navigation:
// the tab is re-created as a scan re-creates it, and the address loaded
// again. The browser may hand the new tab the process just lost, still being
// torn down, so a second loss gets one more try; a page that crashes its
// renderer each time fails the third. Each try after a loss waits a little
// longer first, so the lost process is gone before the next one is given.
Status navigate_bound(ScannerState& st, const std::string& url) {
  using namespace std::chrono_literals;
  for (int tries = 3, lost = 0;;) {
    if (lost > 0 && !sleep_interruptible(lost * 300ms)) return interrupted_error();
    auto sid = bound_session(st);
    if (!sid.ok()) return std::move(sid).error();
    auto r = navigate(st.session, *sid, url);
    if (--tries == 0) return std::move(r).to_result();
    // Also after a navigation that committed: its page died while loading.
    auto recreated = recreate_if_crashed(st);
    if (!recreated.ok()) return std::move(recreated).error();
    if (!*recreated) return std::move(r).to_result();
    ++lost;
  }
}

Json tab_result(const char* tool, const char* key, Json value, std::string message) {
  Json r = Json::object();
  r["status"] = "success";
  r["tool"] = tool;
  r[key] = std::move(value);
  r["message"] = std::move(message);
  return r;
}

}  // namespace

std::string normalise_url(const Json& value) {
  if (value.is_null()) return {};
  std::string t(trim_ws(json_value_to_text(value)));
  if (!t.empty() && t.find("://") == std::string::npos) return "https://" + t;
  return t;
}

Status tab_by_number(ActionContext& ctx, int64_t n) {
  return ctx.locked([&](ScannerState& st) -> Status {
    const int64_t count = static_cast<int64_t>(st.listed_tab_ids.size());
    if (count == 0 || (n >= 1 && n <= count)) return ok_status();
    return Error::msg(format(
        "no tab [{}] — <all_tabs> lists {} tab(s), 1-{}. Use the [n] from <all_tabs>, not an [id] from <element_tree>.",
        n, count, count));
  });
}

Result<Json> new_tab_action(ActionContext& ctx, const Json& action) {
  const std::string url = normalise_url(get_field_cloned(action, "value"));
  bool loading = false;
  QV_TRY(ctx.locked([&](ScannerState& st) -> Status {
    auto id = open_tab(st.port);
    if (!id.ok()) return std::move(id).error();
    QV_TRY(switch_to_tab(st, *id));
    st.all_tabs_text = render_all_tabs(st);
    if (url.empty()) {
      auto painted = render_html_into_tab(st);
      if (!painted.ok()) return std::move(painted).error();
      return ok_status();
    }
    QV_TRY(navigate_bound(st, url));
    loading = bound_page_loading(st);
    return ok_status();
  }));
  return tab_result("new_tab", "url", url,
                    with_loading_note(format("opened a new tab on {}", url.empty() ? "a blank page" : url), loading));
}

Result<Json> switch_tab_action(ActionContext& ctx, const Json& action) {
  auto n = tab_number(ctx, get_field_cloned(action, "id"));
  if (!n.ok()) return n.error();
  QV_TRY(ctx.locked([&](ScannerState& st) -> Status {
    auto target = resolve_tab_number(st, *n);
    if (!target.ok()) return std::move(target).error();
    QV_TRY(switch_to_tab(st, *target));
    auto sid = bound_session(st);
    if (!sid.ok()) return std::move(sid).error();
    if (st.session.navigating_sessions.count(*sid)) wait_for_load(st.session, *sid);
    return ok_status();
  }));
  return tab_result("switch_tab", "id", *n, format("switched to tab [{}]", *n));
}

Result<Json> close_tab_action(ActionContext& ctx, const Json& action) {
  auto n = tab_number(ctx, get_field_cloned(action, "id"));
  if (!n.ok()) return n.error();
  QV_TRY(ctx.locked([&](ScannerState& st) -> Status {
    auto target = resolve_tab_number(st, *n);
    if (!target.ok()) return std::move(target).error();
    const std::string closed = *target;
    if (visible_tabs(st).size() < 2) return Error::msg("cannot close the last tab - navigate it instead");
    const bool was_bound = st.bound_target && *st.bound_target == closed;
    auto gone = close_target(st.port, closed);
    if (!gone.ok()) return std::move(gone).error();
    if (!*gone) return Error::msg("tab did not close");
    st.session.attached_sessions.erase(closed);
    if (was_bound) {
      const std::vector<std::string> listed = st.listed_tab_ids;
      const size_t count = listed.size();
      std::optional<std::string> pick;
      auto usable = [&](const std::string& id) { return id != closed && target_exists(st.port, id); };
      // After the closed tab, then before it going backwards, then any page.
      for (size_t i = static_cast<size_t>(*n); i < count && !pick; ++i) {
        if (usable(listed[i])) pick = listed[i];
      }
      for (size_t i = std::min(static_cast<size_t>(*n - 1), count); i >= 1 && !pick; --i) {
        if (usable(listed[i - 1])) pick = listed[i - 1];
      }
      if (!pick) {
        for (const auto& e : list_targets(st.port)) {
          std::string id = tab_id(e);
          if (!id.empty() && id != closed) {
            pick = id;
            break;
          }
        }
      }
      if (pick) QV_TRY(switch_to_tab(st, *pick));
    }
    st.all_tabs_text = render_all_tabs(st);
    return ok_status();
  }));
  return tab_result("close_tab", "id", *n,
                    format("closed tab [{}]. The remaining tabs are re-numbered — read the fresh <all_tabs> in the "
                           "next input before any other tab action.",
                           *n));
}

Result<Json> update_tab_action(ActionContext& ctx, const Json& action) {
  const std::string url = normalise_url(get_field_cloned(action, "value"));
  if (url.empty()) return Error::msg("update_tab needs a url in `value`");
  bool loading = false;
  QV_TRY(ctx.locked([&](ScannerState& st) -> Status {
    // A page stuck in a script never gives way to the new document.
    (void)revive_unresponsive_tab(st);
    QV_TRY(navigate_bound(st, url));
    loading = bound_page_loading(st);
    return ok_status();
  }));
  return tab_result("update_tab", "url", url,
                    with_loading_note(format("navigated the current tab to {}", url), loading));
}

}  // namespace qv
