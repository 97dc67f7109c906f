// run_script: the model's JavaScript in a listed tab, as an expression or a
// body of statements, bounded in time, its result turned into plain data.
#include <optional>

#include "browser/own_worlds.hpp"
#include "browser/page_scripts.hpp"
#include "browser/tabs.hpp"
#include "controller/actions.hpp"
#include "controller/browser_ops.hpp"
#include "controller/script/awaits.hpp"
#include "controller/script/text.hpp"
#include "core/fmt.hpp"
#include "core/text.hpp"

namespace qv {
namespace {

constexpr const char* kScriptObjects = "quorvel-script";

// A failed exchange with the browser told without the name of the command:
// "M: text" gives the text, "M -> {error}" the error's message.
Error plain_failure(const CdpError& err) {
  if (err.interrupted) return err.to_error();
  if (err.timed_out) return Error::msg("the page did not answer in time");
  const std::string& t = err.text;
  const size_t arrow = t.find(" -> ");
  const size_t colon = t.find(": ");
  const size_t dot = t.find('.');
  if (dot == std::string::npos || dot == 0) return err.to_error();
  if (arrow != std::string::npos && (colon == std::string::npos || arrow < colon) && dot < arrow) {
    auto parsed = parse_json(t.substr(arrow + 4));
    if (parsed.ok()) {
      if (const Json* m = json_get(*parsed, "message"); m && m->is_string() && !m->get<std::string>().empty()) {
        return Error::msg(format("the browser refused the script: {}", m->get<std::string>()));
      }
    }
    return Error::msg("the browser refused the script");
  }
  if (colon != std::string::npos && dot < colon && t.find(' ') == colon + 1) return Error::msg(t.substr(colon + 2));
  return err.to_error();
}

// Whether a window still open is joined to the tab by openings and can
// reach its document: one opened by a link or a form, or by an earlier
// document of the tab, or the one that opened it, which its document's own
// holder never counted. Said so where the browser does not answer.
bool reached_by_opened(CdpSession& s, const std::string& sid) {
  std::string self;
  for (const auto& [target, id] : s.attached_sessions)
    if (id == sid) self = target;
  auto targets = session_call_text(s, sid, "Target.getTargets", Json::object(), 5.0);
  return self.empty() || !targets.ok() || opened_windows_reach(*targets, self);
}

// The reply that carries the result as plain data: the page reads the result
// once into a bounded copy, which the browser serializes. A result that
// cannot be read at all is a null one with a note, never an error: the
// script did run.
Result<Json> read_result(CdpSession& s, const std::string& sid, const std::string& object_id) {
  Json opts = Json::object();
  opts["serialization"] = "deep";
  opts["maxDepth"] = kScriptWalkDepth;
  Json extra = Json::object();
  extra["maxNodeDepth"] = 0;
  extra["includeShadowTree"] = "none";
  opts["additionalParameters"] = std::move(extra);
  Json walk = Json::object();
  walk["objectId"] = object_id;
  walk["functionDeclaration"] = result_walk_function();
  // A document that began before its holder was offered is read as one
  // that has none.
  walk["arguments"] = result_walk_arguments(own_builtins_kept(s, sid) ? own_builtins_name() : std::string(),
                                            own_builtins_key(), reached_by_opened(s, sid));
  walk["serializationOptions"] = std::move(opts);
  auto walked = cdp_call(s, "Runtime.callFunctionOn", walk, sid, 15.0);
  if (!walked.ok()) {
    if (walked.error().interrupted) return walked.error().to_error();
    // A getter that never returns: stop it, and say the result was not read.
    if (walked.error().timed_out) (void)cdp_call(s, "Runtime.terminateExecution", Json::object(), sid, 5.0);
    return unread_result();
  }
  if (json_get(*walked, "exceptionDetails")) return unread_result();
  const Json* result = json_get(*walked, "result");
  const Json* serialized = result ? json_get(*result, "deepSerializedValue") : nullptr;
  if (!serialized) return unread_result();
  SerializedRead read = read_serialized_result(*serialized);
  if (!read.error.empty()) return unread_result();
  return walked_reply(std::move(read));
}

// The probe compiles the code in a world of the tab's own (its main frame
// has the tab's id), where Function is the engine's and no page policy
// forbids compiling, so the page's replacements and its content policy do not
// decide between an expression and statements. The world is kept from call
// to call and made anew when the tab has navigated since.
constexpr const char* kProbeWorld = "quorvel-probe";

CdpResult<Json> probe_in_own_world(CdpSession& s, const std::string& sid, const std::string& target,
                                   const std::string& probe_text) {
  Json probe = Json::object();
  probe["expression"] = probe_text;
  probe["returnByValue"] = true;
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::optional<int64_t> world = attempt == 0 ? kept_world(sid, target, kProbeWorld) : std::nullopt;
    if (!world) {
      Json p = Json::object();
      p["frameId"] = target;
      p["worldName"] = kProbeWorld;
      auto made = cdp_call(s, "Page.createIsolatedWorld", p, sid, 5.0);
      if (!made.ok()) break;
      const Json* id = json_get(*made, "executionContextId");
      if (!id || !id->is_number_integer()) break;
      world = id->get<int64_t>();
      keep_world(sid, target, kProbeWorld, *world);
    }
    Json in_world = probe;
    in_world["contextId"] = *world;
    auto probed = cdp_call(s, "Runtime.evaluate", in_world, sid, 5.0);
    if (probed.ok()) return std::move(*probed);
    if (probed.error().interrupted || probed.error().timed_out) return probed.error();
    forget_world(sid, target, kProbeWorld, *world);
  }
  // No world of its own to be had: the page's world, as a last resort.
  return cdp_call(s, "Runtime.evaluate", probe, sid, 5.0);
}

}  // namespace

Result<Json> run_script_in_tab(ActionContext& ctx, const Json& id, const Json& value) {
  auto n = json_to_i64(id);
  if (!n) return Error::msg(format("'{}' is not a valid tab number", json_value_to_text(id)));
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
    const std::string expression = expression_form(normalised);
    auto probed = probe_in_own_world(s, sid, *target, probe_expression(expression));
    if (!probed.ok()) return plain_failure(probed.error());
    std::string form = expression;
    if (json_get(*probed, "exceptionDetails")) {
      form = statement_form(code);
      if (!may_await(code)) {
        // A body that compiles as a plain function's runs in one.
        auto plain = probe_in_own_world(s, sid, *target, plain_probe_expression(code));
        if (!plain.ok()) return plain_failure(plain.error());
        if (!json_get(*plain, "exceptionDetails")) form = plain_statement_form(code);
      }
    }
    // The browser awaits the outcome and bounds the work itself, so nothing
    // here leans on built-ins the page may have replaced.
    Json run = Json::object();
    const std::string holder = own_builtins_kept(s, sid) ? own_builtins_name() : std::string();
    run["expression"] = awaited_expression(form, holder, own_builtins_key());
    run["objectGroup"] = kScriptObjects;
    run["returnByValue"] = false;
    run["awaitPromise"] = true;
    run["userGesture"] = true;
    run["timeout"] = kScriptSeconds * 1000;
    auto ran = cdp_call(s, "Runtime.evaluate", run, sid, kScriptRunSeconds);
    if (!ran.ok()) {
      const CdpError& err = ran.error();
      if (err.interrupted) return err.to_error();
      const bool stopped = err.text.find("Internal error") != std::string::npos;
      if (err.timed_out && session_answers(s, sid, kScriptReplySeconds - kScriptRunSeconds)) {
        return Error::msg(never_settles_text(*n));
      }
      if (stopped || err.timed_out || err.text.find("timed out") != std::string::npos) {
        (void)cdp_call(s, "Runtime.terminateExecution", Json::object(), sid, 5.0);
        return Error::msg(endless_loop_text());
      }
      return plain_failure(err);
    }
    Json release = Json::object();
    release["objectGroup"] = kScriptObjects;
    if (json_get(*ran, "exceptionDetails")) {
      (void)cdp_call(s, "Runtime.releaseObjectGroup", release, sid, 5.0);
      return std::move(*ran);
    }
    if (!holder.empty()) {
      // The outcome, out of its box.
      const Json* box = json_get(*ran, "result");
      const Json* box_id = box ? json_get(*box, "objectId") : nullptr;
      Json unbox = Json::object();
      unbox["objectId"] = box_id && box_id->is_string() ? *box_id : Json("");
      unbox["functionDeclaration"] = kUnboxFunction;
      unbox["objectGroup"] = kScriptObjects;
      unbox["returnByValue"] = false;
      auto unboxed = cdp_call(s, "Runtime.callFunctionOn", unbox, sid, 5.0);
      if (!unboxed.ok() || json_get(*unboxed, "exceptionDetails")) {
        (void)cdp_call(s, "Runtime.releaseObjectGroup", release, sid, 5.0);
        if (!unboxed.ok() && unboxed.error().interrupted) return unboxed.error().to_error();
        return unread_result();
      }
      ran = std::move(unboxed);
    }
    const Json* result = json_get(*ran, "result");
    const Json* object_id = result ? json_get(*result, "objectId") : nullptr;
    if (!object_id || !object_id->is_string()) return std::move(*ran);
    std::string id = object_id->get<std::string>();
    // A proxy is read through its target, which the browser names, so that
    // none of its handler's traps runs for the reading.
    bool proxy = false;
    auto subtype_of = [](const Json& remote) {
      const Json* t = json_get(remote, "subtype");
      return t && t->is_string() ? t->get<std::string>() : std::string();
    };
    std::string subtype = subtype_of(*result);
    for (int level = 0; subtype == "proxy"; ++level) {
      // A proxy of a proxy of ...: as deep as a result is read, no deeper.
      std::optional<CdpResult<Json>> props;
      const Json* target = nullptr;
      if (level <= 8) {
        Json p = Json::object();
        p["objectId"] = id;
        p["ownProperties"] = true;
        props = cdp_call(s, "Runtime.getProperties", p, sid, 5.0);
        if (props->ok()) target = proxy_target(**props);
      }
      if (!target) {
        (void)cdp_call(s, "Runtime.releaseObjectGroup", release, sid, 5.0);
        if (props && !props->ok() && props->error().interrupted) return props->error().to_error();
        return unread_result();
      }
      proxy = true;
      id = json_get(*target, "objectId")->get<std::string>();
      subtype = subtype_of(*target);
    }
    auto converted = read_result(s, sid, id);
    (void)cdp_call(s, "Runtime.releaseObjectGroup", release, sid, 5.0);
    if (converted.ok() && proxy) (*converted)["proxy"] = true;
    return converted;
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
