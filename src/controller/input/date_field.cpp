// Date and time fields, which ignore typed text: the text read in the
// field's own format and set as a user's edit sets it; and date and time
// values drawn as segments, read together.
#include "controller/input/parts.hpp"

#include "controller/input/date_field_js.hpp"
#include "controller/input/date_segments_js.hpp"
#include "controller/input/types.hpp"
#include "core/fmt.hpp"

namespace qv {

Status settle_date_field(NodeScope& scope, const PageNode& field, const std::string& text, std::string_view who) {
  auto answer = call_on(scope, field, kDateFieldJs, {{text_input_types_arg()}, {Json(text)}});
  if (!answer.ok() || !answer->is_object()) return ok_status();
  if (json_get(*answer, "refused") != nullptr) return Error::msg(refusal_text(who, *answer));
  const Json* ok = json_get(*answer, "ok");
  if (ok == nullptr || !ok->is_boolean() || ok->get<bool>()) return ok_status();
  return Error::msg(format("the {} field {} did not take the value {} - give it as {}", json_str_or(*answer, "type"),
                           who, quoted_text(text), json_str_or(*answer, "format")));
}

std::optional<std::string> segments_text(NodeScope& scope, const PageNode& taker) {
  auto answer = call_on(scope, taker, kDateSegmentsJs);
  if (!answer.ok() || !answer->is_string()) return std::nullopt;
  return answer->get<std::string>();
}

}  // namespace qv
