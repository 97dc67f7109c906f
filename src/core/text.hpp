// Text helpers: Unicode white space, lower-casing, counting and cutting in
// scalar values, lossy UTF-8, strict number parsing, fixed-point formatting,
// saturating conversions. All pure; safe on any thread.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// Decode one UTF-8 scalar at s[i]; advances i. Invalid bytes give U+FFFD and
// advance by the maximal invalid subpart (WHATWG/Python "replace" behaviour).
char32_t utf8_next(std::string_view s, size_t& i);
void append_utf8(std::string& out, char32_t cp);
bool is_valid_utf8(std::string_view s);
// Invalid sequences replaced by U+FFFD.
std::string utf8_lossy(std::string_view s);

// Unicode White_Space property.
bool is_unicode_space(char32_t c);
std::string_view trim_ws(std::string_view s);        // both ends
std::string_view trim_ws_start(std::string_view s);
std::string_view trim_ws_end(std::string_view s);
std::vector<std::string_view> split_ws(std::string_view s);  // no empty parts
// Runs of white space folded to one ASCII space, ends trimmed.
std::string collapse_ws(std::string_view s);

// Full Unicode lower-casing (special cases included, e.g. U+0130 -> "i̇").
std::string to_lower_unicode(std::string_view s);
std::string to_lower_ascii(std::string_view s);

// The value 0-9 of a Unicode decimal digit (category Nd), or -1.
int decimal_digit_value(char32_t c);

// Number of Unicode scalar values (invalid bytes count one each).
size_t char_count(std::string_view s);
// The first n scalar values; never splits a character.
std::string truncate_chars(std::string_view s, size_t n);

// Strict decimal float: optional sign, digits with at most one point (at
// least one digit), optional exponent; or inf/infinity/nan in any case.
// No surrounding or inner white space, no underscores, no hex.
std::optional<double> parse_float_strict(std::string_view s);
// Strict decimal integer: optional sign then digits only; saturates at the
// signed 64-bit limits for longer digit strings.
std::optional<int64_t> parse_int_strict(std::string_view s);

// Fixed-point with `decimals` digits after the point, rounding the exact
// binary value half to even ("{:.1}" style). Non-finite: "inf", "-inf", "NaN".
std::string fixed(double d, int decimals);

// Saturating conversions: NaN -> 0, out of range -> the nearest limit.
int64_t sat_i64(double d);
uint64_t sat_u64(double d);
int32_t sat_i32(double d);
int64_t sat_add(int64_t a, int64_t b);
int64_t sat_mul(int64_t a, int64_t b);
uint64_t sat_add_u(uint64_t a, uint64_t b);

bool starts_with(std::string_view s, std::string_view p);
bool ends_with(std::string_view s, std::string_view p);
std::string replace_all(std::string_view s, std::string_view from, std::string_view to);

}  // namespace qv
