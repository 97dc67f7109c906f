// What the script benchmarks measure the action against: the same script
// sent straight on the bound tab's session as the action sends it, the
// parser probe and the evaluation raced against an in-page timer; with
// `convert`, the result then read back by the page's own conversion into
// JSON text and released.
#pragma once
#include <string>

#include "browser/scanner_state.hpp"
#include "controller/browser_ops.hpp"
#include "controller/script/text.hpp"

namespace qvbench {

inline qv::Status script_by_hand(const qv::ScannerHandle& h, const std::string& code, bool convert) {
  const std::string expression = qv::expression_form(qv::normalise_code(code));
  const std::string raced = "Promise.race([" + expression +
                            ", new Promise((_, reject) => setTimeout(() => reject(new Error('too slow')), 10000))])";
  return qv::with_state(h, [&](qv::ScannerState& st) -> qv::Status {
    auto sid = qv::bound_session(st);
    if (!sid.ok()) return std::move(sid).error();
    qv::Json probe = qv::Json::object();
    probe["expression"] = qv::probe_expression(expression);
    probe["returnByValue"] = true;
    QV_TRY(qv::session_call_text(st.session, *sid, "Runtime.evaluate", probe, 5.0));
    qv::Json run = qv::Json::object();
    run["expression"] = raced;
    run["returnByValue"] = false;
    run["awaitPromise"] = true;
    run["userGesture"] = true;
    run["timeout"] = 10000;
    auto ran = qv::session_call_text(st.session, *sid, "Runtime.evaluate", run, 15.0);
    if (!ran.ok()) return std::move(ran).error();
    if (!convert) return qv::ok_status();
    const qv::Json id = (*ran)["result"]["objectId"];
    qv::Json conv = qv::Json::object();
    conv["objectId"] = id;
    conv["functionDeclaration"] = qv::result_conversion_function();
    conv["returnByValue"] = true;
    QV_TRY(qv::session_call_text(st.session, *sid, "Runtime.callFunctionOn", conv, 15.0));
    qv::Json release = qv::Json::object();
    release["objectId"] = id;
    QV_TRY(qv::session_call_text(st.session, *sid, "Runtime.releaseObject", release, 5.0));
    return qv::ok_status();
  });
}

}  // namespace qvbench
