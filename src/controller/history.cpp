// navigate_tab: back, forward or reload in the bound tab, through the
// browser's own session history.
#include <limits>

#include "browser/page_scripts.hpp"
#include "browser/tabs.hpp"
#include "controller/actions.hpp"
#include "controller/browser_ops.hpp"
#include "core/fmt.hpp"
#include "core/text.hpp"

namespace qv {
namespace {

// Only JSON integers are accepted, so 2.0 is refused. An unsigned value above the int64 maximum is
// refused rather than wrapped.
std::optional<int64_t> strict_i64(const Json* v) {
  if (!v || !v->is_number_integer()) return std::nullopt;
  if (v->is_number_unsigned()) {
    uint64_t u = v->get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(u);
  }
  return v->get<int64_t>();
}

}  // namespace

Result<Json> navigate_tab_action(ActionContext& ctx, const Json& action) {
  const Json value = get_field_cloned(action, "value");
  // The move is trimmed and lower-cased, so " Back " becomes "back". A null value gives "", which
  // is refused below.
  const std::string move = value.is_null() ? std::string() : to_lower_unicode(trim_ws(json_value_to_text(value)));
  if (move != "back" && move != "forward" && move != "reload") {
    return Error::msg(
        format("'{}' is not a tab move — use one of {}", json_value_to_text(value), "back, forward, reload"));
  }
  // The URL is read in its own locked call. An empty URL is labelled "the current tab" in the
  // messages.
  auto url = ctx.locked([](ScannerState& st) -> Result<std::string> { return read_current_url(st); });
  if (!url.ok()) return url.error();
  const std::string label = url->empty() ? std::string("the current tab") : *url;
  bool loading = false;
  // Reading the history and navigating happen in one locked call, so both use the same bound
  // session.
  QV_TRY(ctx.locked([&](ScannerState& st) -> Status {
    // A page stuck in a script never gives way to the next document.
    (void)revive_unresponsive_tab(st);
    auto sid = bound_session(st);
    if (!sid.ok()) return std::move(sid).error();
    CdpSession& s = st.session;
    if (move == "reload") {
      (void)purge_events(s, "Page.loadEventFired", *sid);
      QV_TRY(session_call_text(s, *sid, "Page.reload", Json::object(), 10.0));
      wait_for_load(s, *sid);
      loading = bound_page_loading(st);
      return ok_status();
    }
    auto history = session_call_text(s, *sid, "Page.getNavigationHistory", Json::object(), 5.0);
    if (!history.ok()) return std::move(history).error();
    auto current = strict_i64(json_get(*history, "currentIndex"));
    const Json* entries = json_get(*history, "entries");
    if (!current || !entries || !entries->is_array()) return Error::msg("could not read the tab's history");
    const bool back = move == "back";
    // sat_add keeps the step from overflowing. With currentIndex 0, going back gives -1, which is
    // refused as the start of the history.
    const int64_t target = sat_add(*current, back ? -1 : 1);
    if (target < 0 || target >= static_cast<int64_t>(entries->size())) {
      return Error::msg(format("no page to go {} to - this tab is at the {} of its history", back ? "back" : "forward",
                               back ? "start" : "end"));
    }
    auto entry_id = strict_i64(json_get((*entries)[static_cast<size_t>(target)], "id"));
    if (!entry_id) return Error::msg("history entry has no id");
    // Earlier navigation events are forgotten before the move, so the wait below depends on this
    // navigation's events.
    forget_navigation_events(s, *sid);
    Json p = Json::object();
    p["entryId"] = *entry_id;
    QV_TRY(session_call_text(s, *sid, "Page.navigateToHistoryEntry", p, 10.0));
    // A move within the document or back to a cached page fires no load event.
    (void)wait_for_page_shown(s, *sid, kLoadWaitSeconds);
    loading = bound_page_loading(st);
    return ok_status();
  }));
  Json r = Json::object();
  r["status"] = "success";
  r["tool"] = "navigate_tab";
  r["value"] = move;
  r["url"] = label;
  // Back and forward tell the model to re-read the tree, because its element ids belong to the
  // page it left.
  r["message"] = with_loading_note(move == "reload" ? format("reloaded {}", label)
                                                    : format("went {} from {}. The tab is on a different page now — "
                                                             "read the new element_tree before acting.",
                                                             move, label),
                                   loading);
  return r;
}

}  // namespace qv
