#include "core/json_surrogates.hpp"

#include <cstdint>
#include <cstring>
#include <string>

namespace qv {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of the \u escape at text[i] (the backslash), or -1 when
// none stands there.
int32_t escape_unit(const char* text, size_t size, size_t i) {
  if (i + 6 > size || text[i] != '\\' || text[i + 1] != 'u') return -1;
  int32_t unit = 0;
  for (size_t k = i + 2; k < i + 6; ++k) {
    const int d = hex_digit(text[k]);
    if (d < 0) return -1;
    unit = unit * 16 + d;
  }
  return unit;
}

bool is_high(int32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low(int32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

bool mend_lone_surrogate_escapes(char* text, size_t size) {
  bool changed = false;
  size_t i = 0;
  while (i < size) {
    const void* hit = std::memchr(text + i, '\\', size - i);
    if (!hit) break;
    i = static_cast<size_t>(static_cast<const char*>(hit) - text);
    const int32_t unit = escape_unit(text, size, i);
    if (unit < 0) {
      i += 2;  // another escape, whatever it is
      continue;
    }
    if (is_high(unit) && is_low(escape_unit(text, size, i + 6))) {
      i += 12;
      continue;
    }
    // A low unit reaching this point had no high unit before it, because a paired low unit is
    // skipped above. Only the four hex digits are overwritten.
    if (is_high(unit) || is_low(unit)) {
      std::memcpy(text + i + 2, "fffd", 4);
      changed = true;
    }
    i += 6;
  }
  return changed;
}

Result<Json> parse_json_mending_surrogates(std::string_view text) {
  auto parsed = parse_json_saturating(text);
  if (parsed.ok()) return parsed;
  std::string mended(text);
  // If nothing was mended, a second parse would fail the same way, so the first error is kept.
  if (!mend_lone_surrogate_escapes(mended.data(), mended.size())) return parsed;
  auto again = parse_json_saturating(mended);
  // If the mended text still fails, the error reported is the one about the text as received.
  return again.ok() ? again : parsed;
}

}  // namespace qv
