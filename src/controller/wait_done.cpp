// wait reports its length (the router sleeps it); done hides the cursor and
// reports the summary.
#include <cmath>

#include "browser/page_scripts.hpp"
#include "controller/actions.hpp"
#include "core/fmt.hpp"
#include "core/text.hpp"

namespace qv {

// Reads the length from the action's value, falling back to one second when the value is empty or
// does not parse, then clamps it to 0 through 30 seconds; "45" gives 30 and "-2" gives 0.
Json wait_action(const Json& action) {
  std::string text = text_if_truthy(get_field_cloned(action, "value"));
  if (text.empty()) text = "1.0";
  double secs = parse_float_strict(trim_ws(text)).value_or(1.0);
  if (secs < 0) secs = 0;
  if (secs > 30) secs = 30;
  Json r = Json::object();
  r["status"] = "success";
  r["tool"] = "wait";
  // A NaN parse passes both clamps because its comparisons are false, so it is reported as a null
  // duration.
  r["duration"] = std::isnan(secs) ? Json() : Json(secs);
  r["message"] = format("waiting {}s", full_float_text(secs));
  return r;
}

Json done_action(ActionContext& ctx, const Json& action) {
  (void)ctx.locked([](ScannerState& st) -> Status {
    if (st.cursor_enabled) evaluate_detached(st, kCursorHideExpr);
    return ok_status();
  });
  std::string summary(trim_ws(text_if_truthy(get_field_cloned(action, "value"))));
  if (summary.empty()) summary = "Task completed";
  Json r = Json::object();
  r["status"] = "success";
  r["action"] = "done";
  r["tool"] = "done";
  r["summary"] = summary;
  return r;
}

}  // namespace qv
