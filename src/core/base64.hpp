// Standard base64 (RFC 4648 alphabet, '=' padding).
#pragma once
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace qv {

std::string base64_encode(std::string_view bytes);
void append_base64(std::string& out, std::string_view bytes);
// Strict: standard alphabet only, padded to a multiple of four, no white
// space; anything else is an error. Unused bits of the last group are
// ignored, as most decoders do.
Result<std::string> base64_decode(std::string_view text);

}  // namespace qv
