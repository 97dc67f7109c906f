// After a page-changing action: wait until the document has been quiet for a
// moment (or a cap passed), so the next scan does not catch it mid-reaction.
#include <utility>

#include "browser/devtools_http.hpp"
#include "browser/page_scripts.hpp"
#include "controller/actions.hpp"
#include "controller/settle_js.hpp"
#include "core/text.hpp"

namespace qv {
namespace {

constexpr double kSettleCallSeconds = 1.5;

}  // namespace

std::string page_settle_script() {
  std::string s = replace_all(kSettleJs, "__QUIET__", std::to_string(kSettleQuietMs));
  return replace_all(s, "__CAP__", std::to_string(kSettleCapMs));
}

bool is_page_changing(const Json& result) {
  if (json_str_or(result, "status") != "success") return false;
  const Json* tool = json_get(result, "tool");
  if (!tool || !tool->is_string()) return false;
  const std::string& t = tool->get_ref<const std::string&>();
  return t == "click" || t == "input" || t == "scroll" || t == "keyboard" || t == "hold_click" || t == "run_script";
}

void wait_for_page_settle(ActionContext& ctx, Json& result) {
  if (std::exchange(ctx.settled, false)) return;
  if (!is_page_changing(result)) return;
  if (ctx.stop_event) {
    auto set = ctx.stop_event->is_set();
    if (!set.ok()) {
      ctx.stop_event->discard_failure();
    } else if (*set) {
      return;
    }
  }
  const std::string script = page_settle_script();
  bool closed = false;
  (void)ctx.locked([&](ScannerState& st) -> Status {
    st.action_ran = true;
    if (!st.bound_target || st.bound_target->empty()) return ok_status();
    if (auto sid = attach_target(st.session, *st.bound_target); sid.ok()) {
      Json p = Json::object();
      p["expression"] = script;
      p["awaitPromise"] = true;
      p["returnByValue"] = true;
      if (cdp_call(st.session, "Runtime.evaluate", p, *sid, kSettleCallSeconds).ok()) return ok_status();
    }
    // The page closed its own tab (a handler of the press going down, or of
    // the click): the browser told of a closed session, and the tab is gone.
    closed = !st.session.closed_sessions.empty() && !target_exists(st.port, *st.bound_target);
    return ok_status();
  });
  const std::string tool = json_str_or(result, "tool");
  if (closed && (tool == "click" || tool == "hold_click")) {
    Json r = Json::object();
    r["status"] = "error";
    r["tool"] = tool;
    r["message"] = std::string(kTabClosedText);
    result = std::move(r);
  }
}

}  // namespace qv
