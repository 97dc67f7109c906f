// route_actions: one step's actions in order, with the stop event, the
// failure rule, the sleep of a non-final wait and the page-settle wait; and
// the DevTools housekeeping around every action.
#include <algorithm>

#include "browser/cdp_session.hpp"
#include "controller/action_args.hpp"
#include "controller/actions.hpp"
#include "core/fmt.hpp"
#include "core/interrupt.hpp"
#include "core/text.hpp"

namespace qv {
namespace {

// Limits handed to drain_events. The larger one runs before an action, whose queue is then
// cleared; the smaller one runs after it.
constexpr size_t kDrainBefore = 20000;
constexpr size_t kDrainAfter = 256;
// Longest single sleep in sleep_wait, so a stop event set during a wait is noticed within about a
// quarter second. For example, a wait of 0.6 sleeps 0.25, 0.25 and then 0.1.
constexpr double kStopSlice = 0.25;

// An action with no "type" gives null, so stopped and not_run entries still carry a "tool" field.
Json type_of(const Json& action) {
  const Json* t = json_get(action, "type");
  return t ? *t : Json();
}

Json route_result(const char* status, Json tool, std::string message) {
  Json r = Json::object();
  r["status"] = status;
  r["tool"] = std::move(tool);
  r["message"] = std::move(message);
  return r;
}

bool is_success(const Json& result) { return json_str_or(result, "status") == "success"; }

// Sleeps a non-final wait in slices, watching the stop event.
Status sleep_wait(ActionContext& ctx, const Json& result) {
  const Json* d = json_get(result, "duration");
  if (!d || !d->is_number()) return ok_status();
  // A negative duration is clamped to 0, so no sleep happens. A missing or non-numeric duration
  // returns at once.
  double remaining = std::max(d->get<double>(), 0.0);
  while (remaining > 0) {
    if (interrupted()) return interrupted_error();
    if (ctx.stop_event) {
      auto set = ctx.stop_event->is_set();
      if (!set.ok()) return std::move(set).error();
      if (*set) break;
    }
    double slice = std::min(remaining, kStopSlice);
    ctx.sleep_released(slice);
    remaining -= slice;
  }
  return ok_status();
}

}  // namespace

// Example: the message "Clicked. " with the notices "Tab closed" and "Dialog shown." becomes
// "Clicked. Note: Tab closed. Dialog shown." If there are no notices, or the result is not an
// object, the result is left untouched.
void add_notices(Json& result, const std::vector<std::string>& notices) {
  if (notices.empty() || !result.is_object()) return;
  // Each note ends its sentence before the next begins.
  std::string joined;
  for (const auto& n : notices) {
    if (!joined.empty()) {
      const char last = joined.back();
      if (last != '.' && last != '!' && last != '?') joined.push_back('.');
      joined.push_back(' ');
    }
    joined += n;
  }
  const Json* m = json_get(result, "message");
  std::string msg = (m && m->is_string()) ? std::string(trim_ws(m->get<std::string>())) : std::string();
  result["message"] = msg.empty() ? joined : format("{} Note: {}", msg, joined);
}

// Drains and discards whatever the session queued before this action and resets action_ran, so
// what is read afterwards belongs to this action.
Result<Json> run_action_locked(ActionContext& ctx, const Json& action) {
  (void)ctx.locked([](ScannerState& st) -> Status {
    drain_events(st.session, kDrainBefore);
    st.session.event_queue.clear();
    st.action_ran = false;
    return ok_status();
  });
  Result<Json> out = execute_action(ctx, action);
  if (!out.ok()) return out;
  // Notices about a page go with an action on that page: the tab a script
  // ran in, the bound tab for every other action.
  std::optional<int64_t> script_tab;
  // A run_script id is a 1-based index into listed_tab_ids, so id 2 reads listed_tab_ids[1]. An
  // out-of-range id falls back to the bound tab. With neither, no page is asked for notices.
  if (action_type_text(action) == "run_script") script_tab = json_to_i64(get_field_cloned(action, "id"));
  auto notices = ctx.locked([&](ScannerState& st) -> Result<std::vector<std::string>> {
    drain_events(st.session, kDrainAfter);
    std::vector<std::string> pages;
    if (script_tab && *script_tab >= 1 && static_cast<uint64_t>(*script_tab) <= st.listed_tab_ids.size())
      pages.push_back(st.listed_tab_ids[static_cast<size_t>(*script_tab - 1)]);
    else if (st.bound_target)
      pages.push_back(*st.bound_target);
    return take_notices_for(st.session, pages);
  });
  // If notices cannot be collected, the action's result is still returned, just without them.
  if (notices.ok()) add_notices(*out, *notices);
  return out;
}

// An object, or an array of one, runs alone and returns its own result unwrapped. Two or more
// actions give a "multiple" step. Anything else gives a "multiple" step with no results and the
// status "success".
Result<Json> route_actions(ActionContext& ctx, const Json& actions) {
  const Json* single = nullptr;
  if (actions.is_object()) {
    single = &actions;
  } else if (actions.is_array() && actions.size() == 1) {
    single = &actions[0];
  }
  if (single) {
    Result<Json> r = run_action_locked(ctx, *single);
    if (!r.ok()) return r;
    wait_for_page_settle(ctx, *r);
    return r;
  }
  Json results = Json::array();
  if (actions.is_array() && actions.size() >= 2) {
    std::optional<std::pair<size_t, Json>> failed;  // position, tool of the failed result
    for (size_t i = 0; i < actions.size(); ++i) {
      const Json& action = actions[i];
      // Nothing more goes to the page once the host asked to stop waiting.
      if (interrupted()) return interrupted_error();
      if (ctx.stop_event) {
        auto set = ctx.stop_event->is_set();
        if (!set.ok()) return std::move(set).error();
        if (*set) {
          results.push_back(route_result("stopped", type_of(action), "stopped by user"));
          continue;
        }
      }
      // After the first failure, each later action is recorded as not_run and names the failed one
      // by its 1-based position.
      if (failed) {
        results.push_back(route_result(
            "not_run", type_of(action),
            format("not run - stopped by the failure of action {} ({}). The page may have changed, so re-read the "
                   "latest element_tree before retrying.",
                   failed->first, json_value_to_text(failed->second))));
        continue;
      }
      Result<Json> r = run_action_locked(ctx, action);
      // An Error from the action ends the whole step. A result whose status is not "success" is
      // kept, and it stops the later actions.
      if (!r.ok()) return r;
      Json result = std::move(*r);
      const Json* tool = json_get(result, "tool");
      // A successful wait sleeps only when another action follows it, and it never gets the
      // page-settle wait.
      if (is_success(result) && tool && tool->is_string() && tool->get<std::string>() == "wait") {
        if (i + 1 < actions.size()) QV_TRY(sleep_wait(ctx, result));
      } else {
        wait_for_page_settle(ctx, result);
      }
      // Looked up again because result was handed to wait_for_page_settle in the meantime.
      tool = json_get(result, "tool");
      if (!is_success(result)) failed.emplace(i + 1, tool ? *tool : Json());
      results.push_back(std::move(result));
    }
  }
  // "stopped" wins and ends the scan. Otherwise any non-success result, not_run included, makes
  // the status "error". For example, [success, not_run] gives "error".
  const char* status = "success";
  for (const auto& r : results) {
    if (json_str_or(r, "status") == "stopped") {
      status = "stopped";
      break;
    }
    if (!is_success(r)) status = "error";
  }
  Json step = Json::object();
  step["status"] = status;
  step["action"] = "multiple";
  step["results"] = std::move(results);
  return step;
}

}  // namespace qv
