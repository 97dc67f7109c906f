// run_script: the model's JavaScript in a listed tab, as an expression or a
// body of statements, bounded in time, its result turned into plain data.
#include "browser/tabs.hpp"
#include "controller/actions.hpp"
#include "controller/browser_ops.hpp"
#include "controller/script_text.hpp"
#include "core/fmt.hpp"
#include "core/text.hpp"

namespace qv {

// The tab number is resolved through resolve_tab_number. On success the result carries the number
// as "id", with the converted result and a message. An exception thrown by the script becomes an
// Error naming the tab.
Result<Json> run_script_in_tab(ActionContext& ctx, const Json& id, const Json& value) {
  auto n = json_to_i64(id);
  if (!n) return Error::msg(format("'{}' is not a valid tab number", json_value_to_text(id)));
  // A null value gives empty code, which is rejected next. Any other value is used as its text.
  const std::string code = value.is_null() ? std::string() : json_value_to_text(value);
  if (trim_ws(code).empty()) return Error::msg("run_script needs JavaScript in `value`");
  auto reply = ctx.locked([&](ScannerState& st) -> Result<Json> {
    auto target = resolve_tab_number(st, *n);
    if (!target.ok()) return std::move(target).error();
    auto sid_r = attach_target(st.session, *target);
    if (!sid_r.ok()) return sid_r.error().to_error();
    const std::string sid = *sid_r;
    CdpSession& s = st.session;
    const std::string normalised = normalise_code(code);
    // The expression form is probed first. If the probe reports exceptionDetails, statement_form
    // is built from the code as given, not from the normalised text.
    const std::string expression = expression_form(normalised);
    Json probe = Json::object();
    probe["expression"] = probe_expression(expression);
    probe["returnByValue"] = true;
    auto probed = session_call_text(s, sid, "Runtime.evaluate", probe, 5.0);
    if (!probed.ok()) return std::move(probed).error();
    const std::string form = json_get(*probed, "exceptionDetails") ? statement_form(code) : expression;
    // The browser awaits the outcome and bounds the work itself, so nothing
    // here leans on built-ins the page may have replaced.
    Json run = Json::object();
    // The result comes back as a remote object rather than by value, so objects can be converted
    // by a separate call. awaitPromise makes a returned promise settle before the reply.
    run["expression"] = awaited_expression(form);
    run["returnByValue"] = false;
    run["awaitPromise"] = true;
    run["userGesture"] = true;
    run["timeout"] = kScriptSeconds * 1000;
    auto ran = cdp_call(s, "Runtime.evaluate", run, sid, kScriptRunSeconds);
    if (!ran.ok()) {
      const CdpError& err = ran.error();
      // A timeout while the session still answers within kScriptReplySeconds - kScriptRunSeconds
      // means the script's outcome never settles. Otherwise an internal error or a timeout stops
      // the running script and reports an endless loop.
      if (err.interrupted) return err.to_error();
      const bool stopped = err.text.find("Internal error") != std::string::npos;
      if (err.timed_out && session_answers(s, sid, kScriptReplySeconds - kScriptRunSeconds)) {
        return Error::msg(never_settles_text(*n));
      }
      if (stopped || err.timed_out || err.text.find("timed out") != std::string::npos) {
        (void)cdp_call(s, "Runtime.terminateExecution", Json::object(), sid, 5.0);
        return Error::msg(endless_loop_text());
      }
      return err.to_error();
    }
    // A thrown exception goes back unchanged and is turned into the script error below.
    if (json_get(*ran, "exceptionDetails")) return std::move(*ran);
    const Json* result = json_get(*ran, "result");
    const Json* object_id = result ? json_get(*result, "objectId") : nullptr;
    // Values without an objectId need no conversion and are returned as they are.
    if (!object_id || !object_id->is_string()) return std::move(*ran);
    Json conv = Json::object();
    conv["objectId"] = *object_id;
    conv["functionDeclaration"] = result_conversion_function();
    conv["returnByValue"] = true;
    // The object is turned into plain data by result_conversion_function and returned by value.
    // The remote handle is then released, and a failed release is ignored.
    auto converted = session_call_text(s, sid, "Runtime.callFunctionOn", conv, 15.0);
    if (!converted.ok()) return std::move(converted).error();
    Json release = Json::object();
    release["objectId"] = *object_id;
    (void)cdp_call(s, "Runtime.releaseObject", release, sid, 5.0);
    return std::move(*converted);
  });
  if (!reply.ok()) return reply.error();
  if (auto thrown = exception_details_text(*reply)) {
    return Error::msg(format("script error in tab [{}]: {}", *n, *thrown));
  }
  ScriptData data = build_script_result(*reply, *n);
  Json r = Json::object();
  r["status"] = "success";
  r["tool"] = "run_script";
  r["id"] = *n;
  r["result"] = std::move(data.result);
  r["message"] = std::move(data.message);
  return r;
}

}  // namespace qv
