// Standard base64 (RFC 4648 alphabet, '=' padding).
#pragma once
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace qv {

std::string base64_encode(std::string_view bytes);
void append_base64(std::string& out, std::string_view bytes);
// Strict: standard alphabet only, padded to a multiple of four, no white
// space, and the unused bits of the last symbol zero. So a text it accepts
// is the encoding of its result, character for character. Errors:
// "Invalid symbol {byte}, offset {i}." (the first one; data after the first
// "=" is reported as that "="), "Invalid input length: {symbols}",
// "Invalid padding", "Invalid last symbol {byte}, offset {i}.".
Result<std::string> base64_decode(std::string_view text);

}  // namespace qv
