// Date and time fields, which ignore typed text: the text read in the
// field's own format and set as a user's edit sets it.
#include "controller/input/parts.hpp"

#include "controller/input/date_field_js.hpp"
#include "controller/input/types.hpp"
#include "core/fmt.hpp"

namespace qv {
namespace {

static_assert(kDateFieldJs.find("$OWN_FORMATS") != std::string_view::npos);

// Sets a date or time field in its own format (date_field.js).
const std::string& date_field_function() {
  static const std::string fn = with_text_input_types(kDateFieldJs);
  return fn;
}

}  // namespace

Status settle_date_field(NodeScope& scope, const PageNode& field, const std::string& text, std::string_view who) {
  auto answer = call_on(scope, field, date_field_function(), {{Json(text)}});
  if (!answer.ok() || !answer->is_object()) return ok_status();
  if (json_get(*answer, "refused") != nullptr) return Error::msg(refusal_text(who, *answer));
  const Json* ok = json_get(*answer, "ok");
  if (ok == nullptr || !ok->is_boolean() || ok->get<bool>()) return ok_status();
  return Error::msg(format("the {} field {} did not take the value {} - give it as {}", json_str_or(*answer, "type"),
                           who, quoted_text(text), json_str_or(*answer, "format")));
}

}  // namespace qv
