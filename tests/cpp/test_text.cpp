/*
 * Checks the core text and base64 helpers against fixed tables. UTF-8 decoding replaces bad bytes,
 * and white space is tested by Unicode property. Lowering comes in Unicode and ASCII forms,
 * alongside character counts and cuts. Strict number parsing, fixed-point formatting and
 * saturating arithmetic are covered, as are affix tests, replace_all and strict base64. Most tests
 * loop over a case table, with the input streamed into the failure message.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/base64.hpp"
#include "core/text.hpp"

namespace qv {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(Utf8, NextDecodesAndReplacesLikePython) {
  // Each invalid sequence becomes one U+FFFD covering its maximal invalid
  // prefix; the byte that breaks a sequence starts the next character.
  struct Case { std::string bytes; std::vector<char32_t> cps; };
  const Case cases[] = {
      {"a\xC3\xA9", {'a', 0xE9}},
      {"\xE2\x82\xAC\xF0\x9F\x98\x80", {0x20AC, 0x1F600}},
      {"\xFF", {0xFFFD}},
      {"\xC0\xAF", {0xFFFD, 0xFFFD}},          // overlong lead byte
      {"\xE2\x82", {0xFFFD}},                  // truncated at the end
      {"\xE2\x82" "a", {0xFFFD, 'a'}},
      {"\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},  // surrogate
      {"\xF4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},  // above U+10FFFF
      {"\xF0\x9F\x98", {0xFFFD}},
      {"\x80\xBF", {0xFFFD, 0xFFFD}},
      {"\xEF\xBF\xBD", {0xFFFD}},
  };
  for (const auto& c : cases) {
    std::vector<char32_t> got;
    // utf8_next moves i itself; the loop depends on it advancing at least one byte each call.
    for (size_t i = 0; i < c.bytes.size();) got.push_back(utf8_next(c.bytes, i));
    EXPECT_EQ(got, c.cps) << c.bytes;
  }
}

TEST(Utf8, LossyValidAndAppend) {
  struct Case { std::string in; std::string lossy; bool valid; };
  const Case cases[] = {
      {"", "", true},
      {"plain \xC3\xA9", "plain \xC3\xA9", true},
      {"\xEF\xBF\xBD", "\xEF\xBF\xBD", true},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b", false},
      {"\xE2\x82" "a", "\xEF\xBF\xBD" "a", false},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_lossy(c.in), c.lossy);
    EXPECT_EQ(is_valid_utf8(c.in), c.valid);
  }
  std::string out;
  // A surrogate and a value past U+10FFFF are each written as the three bytes of U+FFFD.
  for (char32_t cp : {char32_t{'A'}, char32_t{0xE9}, char32_t{0x20AC}, char32_t{0x1F600}, char32_t{0xD800},
                      char32_t{0x110000}}) {
    append_utf8(out, cp);
  }
  EXPECT_EQ(out, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(WhiteSpace, PropertySet) {
  // 0x85 and 0xA0 count as spaces. 0x180E, 0x200B, 0xFEFF and 0x1C to 0x1F do not.
  const char32_t spaces[] = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x2005,
                             0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (char32_t c : spaces) EXPECT_TRUE(is_unicode_space(c)) << std::hex << uint32_t(c);
  const char32_t others[] = {0x00, 0x08, 0x0E, 0x1C, 0x1F, 0x21, 0x84, 0x180E, 0x200B, 0x2060, 0xFEFF, 0x1FFF};
  for (char32_t c : others) EXPECT_FALSE(is_unicode_space(c)) << std::hex << uint32_t(c);
}

TEST(WhiteSpace, TrimSplitCollapse) {
  const std::string nbsp = "\xC2\xA0", ideo = "\xE3\x80\x80", zwsp = "\xE2\x80\x8B", nel = "\xC2\x85";
  struct Case { std::string in; std::string trimmed, start, end; std::vector<std::string> parts; std::string collapsed; };
  const Case cases[] = {
      {"", "", "", "", {}, ""},
      {" \t\n", "", "", "", {}, ""},
      {"  a  b ", "a  b", "a  b ", "  a  b", {"a", "b"}, "a b"},
      {nbsp + "x" + ideo + "y" + nel, "x" + ideo + "y", "x" + ideo + "y" + nel, nbsp + "x" + ideo + "y", {"x", "y"}, "x y"},
      // A zero-width space is not white space.
      {zwsp + "a" + zwsp, zwsp + "a" + zwsp, zwsp + "a" + zwsp, zwsp + "a" + zwsp, {zwsp + "a" + zwsp}, zwsp + "a" + zwsp},
      // A character ending in the bytes of a space's tail is not trimmed.
      {"a\xC3\xA0", "a\xC3\xA0", "a\xC3\xA0", "a\xC3\xA0", {"a\xC3\xA0"}, "a\xC3\xA0"},
      {"\xFF \xFF", "\xFF \xFF", "\xFF \xFF", "\xFF \xFF", {"\xFF", "\xFF"}, "\xFF \xFF"},
  };
  // Every case is checked against all five functions at once.
  for (const auto& c : cases) {
    EXPECT_EQ(trim_ws(c.in), c.trimmed);
    EXPECT_EQ(trim_ws_start(c.in), c.start);
    EXPECT_EQ(trim_ws_end(c.in), c.end);
    std::vector<std::string> parts;
    for (auto p : split_ws(c.in)) parts.emplace_back(p);
    EXPECT_EQ(parts, c.parts);
    EXPECT_EQ(collapse_ws(c.in), c.collapsed);
  }
}

TEST(Case, Lowering) {
  struct Case { std::string in, unicode, ascii; };
  // Unicode lowering maps İ to two code points and ignores context, so a final Σ still becomes σ.
  // ASCII lowering changes only A to Z.
  const Case cases[] = {
      {"Hello, World", "hello, world", "hello, world"},
      {"\xC3\x80\xC3\x89", "\xC3\xA0\xC3\xA9", "\xC3\x80\xC3\x89"},                 // ÀÉ
      {"\xC4\xB0", "i\xCC\x87", "\xC4\xB0"},                                         // İ -> i + combining dot
      {"\xCE\x91\xCE\xA3", "\xCE\xB1\xCF\x83", "\xCE\x91\xCE\xA3"},                  // ΑΣ -> ασ, no final sigma
      {"\xE2\x84\xAA", "k", "\xE2\x84\xAA"},                                         // Kelvin sign
      {"\xE1\xBA\x9E", "\xC3\x9F", "\xE1\xBA\x9E"},                                  // ẞ -> ß
      {"\xD0\x81\xD0\x96", "\xD1\x91\xD0\xB6", "\xD0\x81\xD0\x96"},                  // ЁЖ
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8", "\xF0\x90\x90\x80"},                  // Deseret
      {"A\xFF" "B", "a\xFF" "b", "a\xFF" "b"},                                       // invalid bytes kept
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_lower_unicode(c.in), c.unicode) << c.in;
    EXPECT_EQ(to_lower_ascii(c.in), c.ascii) << c.in;
  }
}

TEST(Chars, CountAndTruncate) {
  const std::string five = "a\xC3\xA9xyz";  // second character takes two bytes
  EXPECT_EQ(char_count(five), 5u);
  EXPECT_EQ(truncate_chars(five, 2), "a\xC3\xA9");
  EXPECT_EQ(truncate_chars(five, 2).size(), 3u);
  EXPECT_EQ(truncate_chars(five, 0), "");
  EXPECT_EQ(truncate_chars(five, 99), five);
  EXPECT_EQ(truncate_chars("\xF0\x9F\x98\x80\xF0\x9F\x98\x81", 1), "\xF0\x9F\x98\x80");
  EXPECT_EQ(truncate_chars("", 3), "");
  // Invalid bytes count one each.
  EXPECT_EQ(char_count("\xE2\x82" "a"), 3u);
  // Invalid bytes count one each, so a one-character cut keeps only the first byte of the broken
  // sequence.
  EXPECT_EQ(truncate_chars("\xE2\x82" "a", 1), "\xE2");
}

TEST(Numbers, StrictFloat) {
  struct Good { const char* text; double value; };
  // Signs, a bare leading or trailing dot, and inf or infinity in any case are accepted. Overflow
  // gives infinity and underflow gives zero. 1.7976931348623159e308 rounds up past the largest
  // double to infinity.
  const Good good[] = {
      {"0", 0.0}, {"1", 1.0}, {"-2.5", -2.5}, {"+3", 3.0}, {"1.", 1.0}, {".5", 0.5}, {"-.5", -0.5},
      {"1e3", 1000.0}, {"1E+3", 1000.0}, {"2.5e-1", 0.25}, {"007", 7.0}, {"0.1", 0.1},
      {"inf", kInf}, {"-Infinity", -kInf}, {"+INF", kInf}, {"iNfInItY", kInf},
      {"1e400", kInf}, {"-1e400", -kInf}, {"1e-400", 0.0}, {"0e999999999999", 0.0},
      {"0.000000000000000000001e330", kInf}, {"100000e-330", 0.0}, {"5e-324", 5e-324}, {"1.7976931348623159e308", kInf}, {"0.0000001e-317", 0.0}, {"123456789012345678901234567890", 1.2345678901234568e29},
  };
  for (const auto& g : good) {
    auto v = parse_float_strict(g.text);
    ASSERT_TRUE(v.has_value()) << g.text;
    EXPECT_EQ(*v, g.value) << g.text;
  }
  for (const char* t : {"nan", "NaN", "-nan", "NAN"}) {
    auto v = parse_float_strict(t);
    ASSERT_TRUE(v.has_value()) << t;
    EXPECT_TRUE(std::isnan(*v)) << t;
  }
  // The sign of negative zero is kept.
  EXPECT_TRUE(std::signbit(*parse_float_strict("-0")));
  // White space inside or around the number is refused, as are hex, underscores, a suffix, a
  // doubled sign and a non-ASCII lead.
  const char* bad[] = {"", "+", "-", ".", "e5", "1e", "1e+", "1.5.2", "1,5", " 1", "1 ", "1 000", "1_000",
                       "0x10", "1f", "infinit", "infinityy", "nan1", "--1", "+-1", "1e5.5", "\xC2\xA0" "1",
                       "\xD9\xA1"};
  for (const char* t : bad) EXPECT_FALSE(parse_float_strict(t).has_value()) << t;
}

TEST(Numbers, StrictInt) {
  struct Case { const char* text; std::optional<int64_t> value; };
  // Out-of-range values saturate to the int64 limits instead of failing. A decimal point or
  // exponent is refused.
  const Case cases[] = {
      {"0", 0}, {"42", 42}, {"-42", -42}, {"+7", 7}, {"0042", 42},
      {"9223372036854775807", INT64_MAX}, {"9223372036854775808", INT64_MAX}, {"99999999999999999999999", INT64_MAX},
      {"-9223372036854775808", INT64_MIN}, {"-9223372036854775809", INT64_MIN}, {"-99999999999999999999999", INT64_MIN},
      {"", std::nullopt}, {"-", std::nullopt}, {"1.0", std::nullopt}, {" 1", std::nullopt}, {"1e3", std::nullopt},
      {"0x1", std::nullopt}, {"1_0", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_int_strict(c.text), c.value) << c.text;
}

TEST(Numbers, FixedRoundsExactBinaryValueHalfToEven) {
  struct Case { double d; int decimals; const char* text; };
  // The stored binary value decides the rounding. 0.35 and 0.15 sit just below their halves and
  // round down, while 0.05 sits just above and rounds up. True ties such as 0.25, 2.5 and 3.5 go
  // to even. Negative decimals act as 0.
  const Case cases[] = {
      {0.25, 1, "0.2"}, {0.75, 1, "0.8"}, {0.35, 1, "0.3"}, {0.05, 1, "0.1"}, {0.15, 1, "0.1"},
      {2.5, 1, "2.5"}, {2.5, 0, "2"}, {3.5, 0, "4"}, {-0.0, 1, "-0.0"}, {-0.04, 1, "-0.0"},
      {0.0, 1, "0.0"}, {1234.5678, 2, "1234.57"}, {1e20, 1, "100000000000000000000.0"}, {1.0, 3, "1.000"},
      {std::nan(""), 1, "NaN"}, {kInf, 1, "inf"}, {-kInf, 2, "-inf"}, {2.0, -1, "2"},
  };
  for (const auto& c : cases) EXPECT_EQ(fixed(c.d, c.decimals), c.text) << c.d << " " << c.decimals;
  // The largest double has 309 integer digits, plus the point and one decimal, giving 311.
  EXPECT_EQ(fixed(1.7976931348623157e308, 1).size(), 311u);
}

TEST(Numbers, Saturation) {
  const double nan = std::nan("");
  // NaN gives 0, and conversion truncates toward zero, so -2.9 gives -2. 2^63 saturates to
  // INT64_MAX.
  EXPECT_EQ(sat_i64(nan), 0);
  EXPECT_EQ(sat_i64(1e300), INT64_MAX);
  EXPECT_EQ(sat_i64(-1e300), INT64_MIN);
  EXPECT_EQ(sat_i64(9223372036854775808.0), INT64_MAX);
  EXPECT_EQ(sat_i64(-9223372036854775808.0), INT64_MIN);
  EXPECT_EQ(sat_i64(-2.9), -2);
  EXPECT_EQ(sat_i64(kInf), INT64_MAX);
  EXPECT_EQ(sat_u64(nan), 0u);
  // A negative value gives 0 for the unsigned form.
  EXPECT_EQ(sat_u64(-5.0), 0u);
  EXPECT_EQ(sat_u64(1e30), UINT64_MAX);
  EXPECT_EQ(sat_u64(7.9), 7u);
  EXPECT_EQ(sat_i32(nan), 0);
  EXPECT_EQ(sat_i32(3e9), INT32_MAX);
  EXPECT_EQ(sat_i32(-3e9), INT32_MIN);
  EXPECT_EQ(sat_i32(-7.5), -7);
  EXPECT_EQ(sat_add(INT64_MAX, 1), INT64_MAX);
  EXPECT_EQ(sat_add(INT64_MIN, -1), INT64_MIN);
  EXPECT_EQ(sat_add(2, -3), -1);
  EXPECT_EQ(sat_mul(INT64_MAX, 2), INT64_MAX);
  // Negating INT64_MIN overflows, so the product saturates to INT64_MAX.
  EXPECT_EQ(sat_mul(INT64_MIN, -1), INT64_MAX);
  EXPECT_EQ(sat_mul(INT64_MIN, 2), INT64_MIN);
  EXPECT_EQ(sat_mul(-3, 4), -12);
  EXPECT_EQ(sat_add_u(UINT64_MAX, 1), UINT64_MAX);
  EXPECT_EQ(sat_add_u(1, 2), 3u);
}

TEST(Strings, AffixesAndReplace) {
  EXPECT_TRUE(starts_with("abc", "ab"));
  EXPECT_TRUE(starts_with("abc", ""));
  EXPECT_FALSE(starts_with("a", "ab"));
  EXPECT_TRUE(ends_with("abc", "bc"));
  EXPECT_FALSE(ends_with("c", "bc"));
  EXPECT_EQ(replace_all("a.b.c", ".", "::"), "a::b::c");
  // Matches are taken left to right without overlap, so "aaa" gives "ba". An empty needle leaves
  // the text unchanged.
  EXPECT_EQ(replace_all("aaa", "aa", "b"), "ba");
  EXPECT_EQ(replace_all("abc", "", "x"), "abc");
  EXPECT_EQ(replace_all("", "a", "x"), "");
}

TEST(Base64, EncodeAndDecode) {
  struct Case { std::string raw, text; };
  const Case cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\xFF\xFE\x00\x3E\x3F", 5), "//4APj8="},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64_encode(c.raw), c.text);
    auto back = base64_decode(c.text);
    ASSERT_TRUE(back.ok()) << c.text;
    EXPECT_EQ(*back, c.raw);
  }
  std::string out = "x";
  // The encoding is appended after the existing text.
  append_base64(out, "foo");
  EXPECT_EQ(out, "xZm9v");
}

TEST(Base64, DecodeIsStrict) {
  // Padding is required, and no letters may follow it. White space, URL-safe letters and non-ASCII
  // bytes are all refused.
  const char* bad[] = {"Zg", "Zg=", "Zm9", "Zg==Zg==", "Z===", "====", "Zm9v\n", " Zm9v", "Zm 9v",
                       "Zm-v", "Zm_v", "Zm9v=", "Zg=a", "Zm9v\xC3\xA9" "AA"};
  for (const char* t : bad) EXPECT_FALSE(base64_decode(t).ok()) << t;
}

}  // namespace
}  // namespace qv
