/*
 * Provides UTF-8 decoding and encoding, Unicode white-space trimming and splitting, table-driven
 * lower-casing, character counting, strict number parsing, saturating conversions and small string
 * helpers. Nearly everything rests on utf8_next, which decodes one code point and returns U+FFFD
 * for invalid bytes. Callers use is_real_fffd to tell a literal U+FFFD from a decoding failure, so
 * invalid bytes can be kept, replaced or counted one per byte. The white-space helpers walk
 * forward with space_len_at or backward with space_len_before, and the trim and split functions
 * return views into their input.
 */
#include "core/text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/unicode_tables.hpp"

namespace qv {

// ---------------------------------------------------------------- UTF-8

char32_t utf8_next(std::string_view s, size_t& i) {
  // Precondition: i < s.size(). Each call advances i by at least one byte, so the caller's loops
  // always end.
  const size_t n = s.size();
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  size_t len;
  // lo and hi narrow the second byte to reject overlong forms, surrogates and values past
  // U+10FFFF. After E0 it must be A0..BF, after ED 80..9F, after F0 90..BF, and after F4 80..8F.
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  char32_t cp;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    // C0, C1, F5..FF and stray continuation bytes 80..BF are each taken as one invalid byte.
    ++i;
    return 0xFFFD;
  }
  // Consume the maximal valid prefix; a bad byte is not part of this sequence.
  size_t k = i + 1;
  for (size_t m = 1; m < len; ++m, ++k) {
    if (k >= n) {
      // A sequence cut off by the end of the text consumes its remaining bytes.
      i = k;
      return 0xFFFD;
    }
    unsigned char b = byte(k);
    unsigned char l = m == 1 ? lo : 0x80, h = m == 1 ? hi : 0xBF;
    if (b < l || b > h) {
      // The bad byte is left unconsumed. For E2 41, i stops at 41, so the next call decodes 'A'.
      i = k;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  i = k;
  return cp;
}

void append_utf8(std::string& out, char32_t cp) {
  // Surrogates and values past U+10FFFF have no UTF-8 form, so they are written as U+FFFD.
  if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
  if (cp > 0x10FFFF) cp = 0xFFFD;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    // For example, U+20AC is written as E2 82 AC.
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

namespace {

// True when the U+FFFD that utf8_next returned for s[start, end) was
// written in the text rather than standing for invalid bytes.
inline bool is_real_fffd(std::string_view s, size_t start, size_t end) {
  // Only the three bytes EF BF BD are the literal character. An invalid run either has a different
  // length or ends before its bad byte.
  return end - start == 3 && static_cast<unsigned char>(s[start]) == 0xEF &&
         static_cast<unsigned char>(s[start + 1]) == 0xBF &&
         static_cast<unsigned char>(s[start + 2]) == 0xBD;
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t start = i;
    // ASCII is skipped above, so utf8_next is only called at lead bytes.
    if (utf8_next(s, i) == 0xFFFD && !is_real_fffd(s, start, i)) return false;
  }
  return true;
}

std::string utf8_lossy(std::string_view s) {
  // Valid input is copied as is, so the common case costs one scan and one copy.
  if (is_valid_utf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  size_t i = 0;
  while (i < s.size()) {
    size_t start = i;
    char32_t cp = utf8_next(s, i);
    if (cp == 0xFFFD && !is_real_fffd(s, start, i)) {
      // Each maximal invalid prefix becomes one U+FFFD. E2 82 41 gives EF BF BD followed by 'A'.
      out.append("\xEF\xBF\xBD");
    } else {
      // Valid characters, including a literal U+FFFD, are copied byte for byte rather than
      // re-encoded.
      out.append(s.data() + start, i - start);
    }
  }
  return out;
}

// ---------------------------------------------------------------- white space

bool is_unicode_space(char32_t c) {
  // In ASCII the white space is tab, LF, VT, FF, CR and space.
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  if (c < 0x85) return false;
  switch (c) {
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

namespace {

// Length of the white-space character at s[i], or 0 when there is none.
inline size_t space_len_at(std::string_view s, size_t i) {
  unsigned char b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return (b == 0x20 || (b >= 0x09 && b <= 0x0D)) ? 1 : 0;
  // Every non-ASCII space in is_unicode_space starts with C2 (U+0085, U+00A0), E1 (U+1680), E2
  // (U+2000..U+205F) or E3 (U+3000). Other lead bytes are rejected without decoding.
  if (b != 0xC2 && b != 0xE1 && b != 0xE2 && b != 0xE3) return 0;
  size_t j = i;
  char32_t cp = utf8_next(s, j);
  return is_unicode_space(cp) ? j - i : 0;
}

// Length of the white-space character that ends at s[end), or 0.
inline size_t space_len_before(std::string_view s, size_t end) {
  unsigned char b = static_cast<unsigned char>(s[end - 1]);
  if (b < 0x80) return (b == 0x20 || (b >= 0x09 && b <= 0x0D)) ? 1 : 0;
  // White space beyond ASCII is two or three bytes long.
  for (size_t len = 2; len <= 3 && len <= end; ++len) {
    size_t start = end - len;
    size_t j = start;
    char32_t cp = utf8_next(s, j);
    if (j == end) return is_unicode_space(cp) ? len : 0;
  }
  return 0;
}

}  // namespace

std::string_view trim_ws_start(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    size_t l = space_len_at(s, i);
    if (!l) break;
    i += l;
  }
  return s.substr(i);
}

std::string_view trim_ws_end(std::string_view s) {
  size_t end = s.size();
  while (end > 0) {
    size_t l = space_len_before(s, end);
    if (!l) break;
    end -= l;
  }
  return s.substr(0, end);
}

std::string_view trim_ws(std::string_view s) { return trim_ws_end(trim_ws_start(s)); }

std::vector<std::string_view> split_ws(std::string_view s) {
  std::vector<std::string_view> parts;
  // word holds the start of the current word, or npos while between words.
  size_t i = 0, word = std::string_view::npos;
  while (i < s.size()) {
    size_t l = space_len_at(s, i);
    if (l) {
      if (word != std::string_view::npos) {
        parts.push_back(s.substr(word, i - word));
        word = std::string_view::npos;
      }
      i += l;
      continue;
    }
    if (word == std::string_view::npos) word = i;
    // Non-space characters are stepped over whole, so a word never ends inside a multi-byte
    // character.
    size_t j = i;
    (void)utf8_next(s, j);
    i = j;
  }
  // The last word has no following space to close it.
  if (word != std::string_view::npos) parts.push_back(s.substr(word));
  return parts;
}

std::string collapse_ws(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::string_view part : split_ws(s)) {
    if (!out.empty()) out.push_back(' ');
    out.append(part);
  }
  return out;
}

// ---------------------------------------------------------------- case

namespace {

// Lower case of one code point; multi-code-point mappings come back as text.
char32_t lower_cp(char32_t cp, const char** multi) {
  using namespace unicode;
  *multi = nullptr;
  // Mappings that produce text are searched linearly before the runs, and are returned as UTF-8
  // with cp unchanged.
  for (size_t k = 0; k < kLowerMultiCount; ++k) {
    if (kLowerMulti[k].cp == cp) {
      *multi = kLowerMulti[k].utf8;
      return cp;
    }
  }
  const LowerRun* begin = kLowerRuns;
  const LowerRun* end = kLowerRuns + kLowerRunCount;
  // Finds the last run whose first code point is at most cp. A run covers first, first+stride, and
  // so on for count entries, each shifted by delta.
  const LowerRun* it = std::upper_bound(begin, end, cp, [](char32_t c, const LowerRun& r) { return c < r.first; });
  if (it == begin) return cp;
  --it;
  uint32_t off = cp - it->first;
  // cp must lie on the run's stride and within its count. With first 0x100, stride 2 and count 24,
  // cp 0x102 has off 2 and index 1 and maps, while 0x101 has off 1 and stays unchanged.
  if (off % it->stride != 0 || off / it->stride >= it->count) return cp;
  return static_cast<char32_t>(static_cast<int64_t>(cp) + it->delta);
}

}  // namespace

std::string to_lower_unicode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      // In the ASCII fast path only A..Z change.
      out.push_back(static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b));
      ++i;
      continue;
    }
    size_t start = i;
    char32_t cp = utf8_next(s, i);
    if (cp == 0xFFFD && !is_real_fffd(s, start, i)) {
      out.append(s.data() + start, i - start);  // invalid bytes pass through
      continue;
    }
    const char* multi = nullptr;
    char32_t low = lower_cp(cp, &multi);
    if (multi) {
      out.append(multi);
    } else if (low == cp) {
      // Characters without a lower case are copied as their original bytes.
      out.append(s.data() + start, i - start);
    } else {
      append_utf8(out, low);
    }
  }
  return out;
}

std::string to_lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

// ---------------------------------------------------------------- counting

namespace {

// Advances over one character; an invalid byte counts as one character.
inline void next_char(std::string_view s, size_t& i) {
  if (static_cast<unsigned char>(s[i]) < 0x80) {
    ++i;
    return;
  }
  size_t start = i;
  char32_t cp = utf8_next(s, i);
  // An invalid sequence counts as one character per byte, so E2 82 41 counts as three characters,
  // not two.
  if (cp == 0xFFFD && !is_real_fffd(s, start, i)) i = start + 1;
}

}  // namespace

size_t char_count(std::string_view s) {
  size_t count = 0, i = 0;
  while (i < s.size()) {
    next_char(s, i);
    ++count;
  }
  return count;
}

std::string truncate_chars(std::string_view s, size_t n) {
  size_t i = 0, count = 0;
  while (i < s.size() && count < n) {
    next_char(s, i);
    ++count;
  }
  // Cuts only at the character boundaries that next_char defines. An n at or above the count
  // returns the whole text.
  return std::string(s.substr(0, i));
}

// ---------------------------------------------------------------- numbers

namespace {

bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != b[i]) return false;
  }
  return true;
}

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Accepts an optional sign, then inf, infinity or nan in any letter case, or a decimal mantissa
// with an optional exponent. Spaces, hex and trailing text are refused. Values out of range become
// 0 or infinity of their sign instead of failing.
std::optional<double> parse_float_strict(std::string_view s) {
  if (s.empty()) return std::nullopt;
  bool neg = false;
  std::string_view body = s;
  if (body.front() == '+' || body.front() == '-') {
    neg = body.front() == '-';
    body.remove_prefix(1);
  }
  if (iequals_ascii(body, "inf") || iequals_ascii(body, "infinity")) {
    return neg ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  if (iequals_ascii(body, "nan")) {
    double nan = std::numeric_limits<double>::quiet_NaN();
    // Negating NaN sets its sign bit, so "-nan" keeps the sign.
    return neg ? -nan : nan;
  }
  // digits [ '.' digits ] | '.' digits, then [ e [sign] digits ]
  size_t i = 0;
  size_t int_digits = 0, frac_digits = 0;
  while (i < body.size() && is_digit(body[i])) ++i, ++int_digits;
  size_t mant_end = i;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && is_digit(body[i])) ++i, ++frac_digits;
    mant_end = i;
  }
  // "." and "e5" have no mantissa digits and are refused.
  if (int_digits + frac_digits == 0) return std::nullopt;
  long long exp_val = 0;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    bool eneg = false;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) eneg = body[i++] == '-';
    size_t edigits = 0;
    while (i < body.size() && is_digit(body[i])) {
      // Accumulation stops once exp_val reaches 10^8, so a long digit string cannot overflow it.
      // The value only feeds the overflow or underflow choice below.
      if (exp_val < 100000000) exp_val = exp_val * 10 + (body[i] - '0');
      ++i, ++edigits;
    }
    if (edigits == 0) return std::nullopt;
    if (eneg) exp_val = -exp_val;
  }
  if (i != body.size()) return std::nullopt;
  double value = 0;
  auto res = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
  if (res.ec == std::errc::result_out_of_range) {
    // Decide between overflow and underflow from the position of the first
    // significant digit.
    std::string_view mant = body.substr(0, mant_end);
    long long pos = 0;  // decimal exponent of the first significant digit, plus one
    bool found = false;
    long long int_len = static_cast<long long>(int_digits);
    for (size_t k = 0, digit_index = 0; k < mant.size(); ++k) {
      if (mant[k] == '.') continue;
      if (mant[k] != '0') {
        // pos is the decimal exponent of the first nonzero digit plus one. In "0.005", int_len is
        // 1 and the 5 has digit index 3, so pos is -2. Then 0.005e-400 gives pos + exp = -402,
        // which means underflow to 0.
        pos = int_len - static_cast<long long>(digit_index);
        found = true;
        break;
      }
      ++digit_index;
    }
    if (!found || pos + exp_val <= 0) {
      value = 0.0;
    } else {
      // For example, "12e400" gives pos 2 and 402 > 0, so it overflows to infinity.
      value = std::numeric_limits<double>::infinity();
    }
  } else if (res.ec != std::errc() || res.ptr != body.data() + body.size()) {
    return std::nullopt;
  }
  return neg ? -value : value;
}

// Takes only digits after an optional sign. Values beyond int64 clamp to its minimum or maximum
// instead of failing.
std::optional<int64_t> parse_int_strict(std::string_view s) {
  if (s.empty()) return std::nullopt;
  bool neg = false;
  if (s.front() == '+' || s.front() == '-') {
    neg = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  uint64_t mag = 0;
  bool over = false;
  for (char c : s) {
    if (!is_digit(c)) return std::nullopt;
    if (!over) {
      // Past this bound the next digit could wrap uint64, so overflow is flagged and later digits
      // are only validated.
      if (mag > (std::numeric_limits<uint64_t>::max() - 9) / 10) over = true;
      else mag = mag * 10 + static_cast<uint64_t>(c - '0');
    }
  }
  const uint64_t max_pos = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (neg) {
    if (over || mag > max_pos + 1) return std::numeric_limits<int64_t>::min();
    // 2^63 has no positive int64 counterpart, so the minimum is returned directly rather than
    // negated.
    if (mag == max_pos + 1) return std::numeric_limits<int64_t>::min();
    return -static_cast<int64_t>(mag);
  }
  if (over || mag > max_pos) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(mag);
}

std::string fixed(double d, int decimals) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  // Decimals are clamped to 0..1100, so a negative count acts as 0.
  decimals = std::clamp(decimals, 0, 1100);
  // glibc's printf rounds the exact binary value, ties to even.
  char buf[512];
  int len = std::snprintf(buf, sizeof buf, "%.*f", decimals, d);
  if (len < 0) return "NaN";
  // A result longer than the stack buffer is formatted again into a string sized from the first
  // call's length. The extra byte holds the terminator that snprintf writes.
  if (static_cast<size_t>(len) < sizeof buf) return std::string(buf, static_cast<size_t>(len));
  std::string out(static_cast<size_t>(len) + 1, '\0');
  std::snprintf(out.data(), out.size(), "%.*f", decimals, d);
  out.resize(static_cast<size_t>(len));
  return out;
}

// ---------------------------------------------------------------- saturation

int64_t sat_i64(double d) {
  // NaN gives 0. Other values truncate toward zero and clamp to the int64 range.
  if (std::isnan(d)) return 0;
  // 2^63 is exactly representable; anything at or above it saturates.
  if (d >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  // -2^63 itself is representable and goes through the cast.
  if (d < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(d);
}

uint64_t sat_u64(double d) {
  // NaN, zero and negative values give 0.
  if (std::isnan(d) || d <= 0) return 0;
  // 2^64 is exact as a double, and anything at or above it clamps.
  if (d >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(d);
}

int32_t sat_i32(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (d <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(d);
}

int64_t sat_add(int64_t a, int64_t b) {
  int64_t r;
  // Overflow needs both operands to have the same sign, so b's sign picks the bound.
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  return r;
}

int64_t sat_mul(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_mul_overflow(a, b, &r)) {
    // Operands of opposite sign overflow toward the negative bound, and operands of the same sign
    // toward the positive one.
    return ((a < 0) != (b < 0)) ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  }
  return r;
}

uint64_t sat_add_u(uint64_t a, uint64_t b) {
  uint64_t r;
  if (__builtin_add_overflow(a, b, &r)) return std::numeric_limits<uint64_t>::max();
  return r;
}

// ---------------------------------------------------------------- misc

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

bool ends_with(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
  // An empty pattern would match everywhere, so the text is returned unchanged.
  if (from.empty()) return std::string(s);
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  while (true) {
    size_t hit = s.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(s.data() + pos, hit - pos);
    out.append(to);
    // Searching resumes after the match, so matches never overlap and replaced text is not
    // rescanned: replace_all("aaa", "aa", "b") gives "ba".
    pos = hit + from.size();
  }
  out.append(s.data() + pos, s.size() - pos);
  return out;
}

namespace {
// First code points of the runs of ten Unicode decimal digits (category Nd).
constexpr char32_t kDigitZeros[] = {
    0x30,    0x660,   0x6f0,   0x7c0,   0x966,   0x9e6,   0xa66,   0xae6,   0xb66,   0xbe6,
    0xc66,   0xce6,   0xd66,   0xde6,   0xe50,   0xed0,   0xf20,   0x1040,  0x1090,  0x17e0,
    0x1810,  0x1946,  0x19d0,  0x1a80,  0x1a90,  0x1b50,  0x1bb0,  0x1c40,  0x1c50,  0xa620,
    0xa8d0,  0xa900,  0xa9d0,  0xa9f0,  0xaa50,  0xabf0,  0xff10,  0x104a0, 0x10d30, 0x11066,
    0x110f0, 0x11136, 0x111d0, 0x112f0, 0x11450, 0x114d0, 0x11650, 0x116c0, 0x11730, 0x118e0,
    0x11950, 0x11c50, 0x11d50, 0x11da0, 0x11f50, 0x16a60, 0x16ac0, 0x16b50, 0x1d7ce, 0x1d7d8,
    0x1d7e2, 0x1d7ec, 0x1d7f6, 0x1e140, 0x1e2f0, 0x1e4f0, 0x1e950, 0x1fbf0};

}  // namespace

int decimal_digit_value(char32_t c) {
  // upper_bound finds the first run start above c, and the run just before it is the only one c
  // can belong to. c = 0x669 gives 0x669 - 0x660 = 9, while 0x66A gives 10 and therefore -1.
  auto it = std::upper_bound(std::begin(kDigitZeros), std::end(kDigitZeros), c);
  // Code points below 0x30 have no run before them.
  if (it == std::begin(kDigitZeros)) return -1;
  const char32_t d = c - *(it - 1);
  return d < 10 ? static_cast<int>(d) : -1;
}

}  // namespace qv
