// Shared pieces of the action handlers: argument readers, number texts and
// the element lookups over the action's copy of the element mapping.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "browser/page_scripts.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace qv {

// The member of an object (a copy), null when missing or not an object.
Json get_field_cloned(const Json& action, std::string_view key);
// Display text of a truthy value, "" otherwise.
std::string text_if_truthy(const Json& v);
// Integer reading of an argument (see the handlers): ints, floats
// (truncated, saturated, NaN 0), bools, strict decimal texts.
std::optional<int64_t> json_to_i64(const Json& v);
// Shortest round-trip decimal written out without exponent, ".0" added when
// it has no point; "inf", "-inf", "NaN".
std::string full_float_text(double d);
// Numbers equal by their double value, arrays element-wise, else strict.
bool json_equal_numbers(const Json& a, const Json& b);

// Rect (x, y, width, height in CSS px) comes with the page scripts.

// An element number of the mapping, or the error text for the model.
Result<int64_t> resolve_element_id(const Json& mapping, const Json& id);
Result<Rect> element_rect(const Json& mapping, int64_t number);
// "(name|role|tag)" of the entry, or "".
std::string element_label(const Json& mapping, int64_t number);
// "[n] (label)", or "[n]" for an element with an empty label: how results
// and errors name an element.
std::string element_who(const Json& mapping, int64_t number);
// The refusal of [1] by the element-taking actions.
std::string page_id_refusal(std::string_view type);

// A float that is not finite becomes null.
Json json_coord(double d);
double rect_centre_x(const Rect& r);
double rect_centre_y(const Rect& r);

}  // namespace qv
