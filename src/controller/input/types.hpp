// The input types that take text, and what each takes: the one list the
// page functions' type lists are built from.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace qv {

// Which of the input types that take text a list holds.
enum class TextInputTypes : uint8_t {
  All,        // every one (a field of such a type is a text field)
  Typed,      // those typed text goes into as it is keyed (the boxes of a row)
  Limited,    // those a length limit holds
  OwnFormat,  // the date and time types, set in a format of their own
};

// The types of `which` as a JSON array of strings in the table's order.
const std::string& text_input_types_json(TextInputTypes which);

// The date and time types with the format each is given in, as a JSON
// object ({"date":"YYYY-MM-DD",…}).
const std::string& own_formats_json();

// The argument `types` the input action's page functions take first: the
// lists of text_input_types_json, {"all", "typed", "limited",
// "own_format"}, and "formats", own_formats_json's object.
const Json& text_input_types_arg();

}  // namespace qv
