// The JSON value shared by every subsystem, and its exact text forms.
// Objects keep insertion order; numbers keep their kind (unsigned, signed
// for negatives only, float). nlohmann's own writer is never used for output.
#pragma once
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace qv {

using Json = nlohmann::ordered_json;

inline constexpr int kMaxJsonDepth = 128;

// Standard grammar, white space around the value allowed, at most 128
// nesting levels. Integers too large for 64 bits become floats. On failure
// the error message describes the position/cause (kind Message).
Result<Json> parse_json(std::string_view text);

// The same reader for replies of outside services, where one absurd number
// should not lose the rest: a number beyond the range of a double reads as
// the largest double of its sign instead of failing the whole text.
Result<Json> parse_json_saturating(std::string_view text);

// Compact JSON: no white space; raw UTF-8; floats in shortest round-trip
// layout ("1.0", "1e+16", "1e-6"); non-finite floats as null.
std::string to_json_compact(const Json& v);
void append_json_compact(std::string& out, const Json& v);
// Two-space indentation, ": " between key and value, no trailing newline.
std::string to_json_pretty(const Json& v);
// Display text: None/True/False, numbers as JSON, strings raw, containers compact.
std::string json_value_to_text(const Json& v);
// Compact JSON of an array holding the given items.
std::string json_array_text(const std::vector<Json>& items);
// JSON string literal of a text (quotes included), escaped as the writers do.
std::string json_quote(std::string_view s);
void append_json_string(std::string& out, std::string_view s);
// A double in the writers' layout (shared by the display text).
std::string float_text(double d);

// Truthiness: null false; bool itself; number non-zero (NaN true);
// string/array/object non-empty.
bool json_truthy(const Json& v);
// A message's content as plain text (see the conversation record).
std::string content_text(const Json& content);

// Convenience accessors that never throw.
const Json* json_get(const Json& obj, std::string_view key);  // null if absent / not object
std::string json_str_or(const Json& obj, std::string_view key, std::string_view dflt = "");

}  // namespace qv
