// The action executor, the step router and the handlers of the sixteen
// actions. A handler gives its whole result, an error text (ErrKind::Message,
// wrapped into {"status": "error", "tool", "message"}) or a failure of any
// other kind, which ends the step and reaches the caller.
#pragma once
#include <string>
#include <string_view>

#include "controller/action_args.hpp"
#include "controller/action_context.hpp"
#include "controller/keys.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace qv {

// ---- routing and the executor ----
Result<Json> route_actions(ActionContext& ctx, const Json& actions);
Result<Json> run_action_locked(ActionContext& ctx, const Json& action);
Result<Json> execute_action(ActionContext& ctx, const Json& action);
// The trimmed display text of a truthy "type", else "".
std::string action_type_text(const Json& action);
Json error_result(std::string_view tool, std::string_view message);
// Appends the page notices to a result's message (" Note: ...").
void add_notices(Json& result, const std::vector<std::string>& notices);

// ---- page-settle wait ----
inline constexpr int kSettleQuietMs = 80;
inline constexpr int kSettleCapMs = 600;
std::string page_settle_script();
bool is_page_changing(const Json& result);
// A press (click, hold) whose page closed its tab meanwhile is answered as
// a key's that closes its tab: the tab was closed.
void wait_for_page_settle(ActionContext& ctx, Json& result);

// ---- handlers that touch no page ----
Json wait_action(const Json& action);
Json done_action(ActionContext& ctx, const Json& action);
Json scratchpad_action(ActionContext& ctx, const Json& action);
bool append_numbered_line(const ActionContext& ctx, std::string_view text);
Json todo_list_action(ActionContext& ctx, const Json& action);
Json update_todo_action(ActionContext& ctx, const Json& action);
std::string number_todo_lines(std::string_view line, int64_t& counter);

// ---- tab actions ----
std::string normalise_url(const Json& value);
Status tab_by_number(ActionContext& ctx, int64_t n);
Result<Json> new_tab_action(ActionContext& ctx, const Json& action);
Result<Json> switch_tab_action(ActionContext& ctx, const Json& action);
Result<Json> close_tab_action(ActionContext& ctx, const Json& action);
Result<Json> update_tab_action(ActionContext& ctx, const Json& action);
Result<Json> navigate_tab_action(ActionContext& ctx, const Json& action);

// ---- script ----
Result<Json> run_script_in_tab(ActionContext& ctx, const Json& id, const Json& value);

// ---- pointer, text and keys ----
Result<Json> click_element(ActionContext& ctx, const Json& mapping, const Json& id, const Json& times);
Result<Json> hold_click_element(ActionContext& ctx, const Json& mapping, const Json& id, const Json& time);
Result<Json> type_into_element(ActionContext& ctx, const Json& mapping, const Json& id, const Json& value,
                               const Json& enter);
Result<Json> press_key_combo(ActionContext& ctx, const Json& value);
Result<Json> scroll_action(ActionContext& ctx, const Json& mapping, const Json& action);

}  // namespace qv
