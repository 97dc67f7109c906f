// execute_action: the type text, the mapping copy, the single-tab refusal
// and the dispatch to the handler of the action's type.
#include <functional>
#include <unordered_map>

#include "controller/actions.hpp"
#include "controller/press/pointer.hpp"
#include "core/fmt.hpp"
#include "core/text.hpp"

namespace qv {
namespace {

using Handler = std::function<Result<Json>(ActionContext&, const Json& action, const Json& mapping)>;

// The table is built once, on the first call, as a function-local static. It is keyed by the
// trimmed type text. Each entry adapts a handler to one signature, and handlers that return a
// plain Json are wrapped into a Result.
const std::unordered_map<std::string, Handler>& handlers() {
  static const std::unordered_map<std::string, Handler> table = {
      {"wait", [](ActionContext&, const Json& a, const Json&) -> Result<Json> { return wait_action(a); }},
      {"done", [](ActionContext& c, const Json& a, const Json&) -> Result<Json> { return done_action(c, a); }},
      {"scratchpad",
       [](ActionContext& c, const Json& a, const Json&) -> Result<Json> { return scratchpad_action(c, a); }},
      {"todo_list",
       [](ActionContext& c, const Json& a, const Json&) -> Result<Json> { return todo_list_action(c, a); }},
      {"update_todo",
       [](ActionContext& c, const Json& a, const Json&) -> Result<Json> { return update_todo_action(c, a); }},
      {"new_tab", [](ActionContext& c, const Json& a, const Json&) { return new_tab_action(c, a); }},
      {"switch_tab", [](ActionContext& c, const Json& a, const Json&) { return switch_tab_action(c, a); }},
      {"close_tab", [](ActionContext& c, const Json& a, const Json&) { return close_tab_action(c, a); }},
      {"update_tab", [](ActionContext& c, const Json& a, const Json&) { return update_tab_action(c, a); }},
      {"navigate_tab", [](ActionContext& c, const Json& a, const Json&) { return navigate_tab_action(c, a); }},
      {"run_script",
       [](ActionContext& c, const Json& a, const Json&) {
         // run_script reads only id and value and gets no element mapping.
         return run_script_in_tab(c, get_field_cloned(a, "id"), get_field_cloned(a, "value"));
       }},
      {"click",
       [](ActionContext& c, const Json& a, const Json& m) {
         // Only click, hold_click, input and scroll use the mapping copy passed in by
         // execute_action.
         return click_element(c, m, get_field_cloned(a, "id"), get_field_cloned(a, "times"));
       }},
      {"hold_click",
       [](ActionContext& c, const Json& a, const Json& m) {
         return hold_click_element(c, m, get_field_cloned(a, "id"), get_field_cloned(a, "time"));
       }},
      {"input",
       [](ActionContext& c, const Json& a, const Json& m) {
         return type_into_element(c, m, get_field_cloned(a, "id"), get_field_cloned(a, "value"),
                                  get_field_cloned(a, "enter"));
       }},
      {"keyboard", [](ActionContext& c, const Json& a, const Json&) { return press_key_combo(c, get_field_cloned(a, "value")); }},
      {"scroll", [](ActionContext& c, const Json& a, const Json& m) { return scroll_action(c, m, a); }},
  };
  return table;
}

}  // namespace

std::string action_type_text(const Json& action) {
  // A missing or falsy type gives "", which matches no table entry and so becomes an error result.
  return std::string(trim_ws(text_if_truthy(get_field_cloned(action, "type"))));
}

Json error_result(std::string_view tool, std::string_view message) {
  Json r = Json::object();
  r["status"] = "error";
  r["tool"] = std::string(tool);
  r["message"] = std::string(message);
  return r;
}

Result<Json> execute_action(ActionContext& ctx, const Json& action) {
  const std::string type = action_type_text(action);
  // The mapping is copied once, before dispatch, so a set_element_mapping during the handler does
  // not change what the handler sees.
  const Json mapping = ctx.mapping_copy();
  // In single-tab mode the tab tools are refused with an error result rather than a failure, so
  // the step goes on.
  if (ctx.single_tab && (type == "new_tab" || type == "switch_tab" || type == "close_tab")) {
    return error_result(type,
                        "this session drives a single dedicated tab - there are no tab tools here. Navigate the "
                        "current tab with `update_tab` (url) or `navigate_tab` (back/forward/reload) instead.");
  }
  const auto& table = handlers();
  auto it = table.find(type);
  // An unknown type is answered as an error result, such as "no handler for action 'fly'", not as
  // a failure.
  if (it == table.end()) return error_result(type, format("no handler for action '{}'", type));
  Result<Json> out = it->second(ctx, action, mapping);
  // A press knows what it changed itself (after_press); a key, typing, a
  // scroll or a script may change any item.
  if (type == "input" || type == "keyboard" || type == "scroll" || type == "run_script") acted_on_page(ctx);
  // Only Message errors are wrapped into error results. Errors of any other kind are returned as
  // they are and end the step.
  if (!out.ok() && out.error().kind == ErrKind::Message) return error_result(type, out.error().message);
  return out;
}

}  // namespace qv
