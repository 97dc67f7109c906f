/*
 * Tests the JSON layer from both directions: reading text with the plain and saturating parsers,
 * and writing values as compact, pretty or display text. The helpers `parsed`, `nested_arrays` and
 * `nested_objects` build the inputs. The writer tests check that `float_text`, `shortest_double`,
 * `json_quote` and the compact writer agree with each other case by case. The reader tests pin the
 * number kinds, key order, duplicate keys, the nesting limit and the error kind and message. The
 * rest covers mending lone surrogate escapes in place, truthiness and the lookup helpers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/fmt.hpp"
#include "core/json.hpp"
#include "core/json_surrogates.hpp"

namespace qv {
namespace {

// Parses the text and records a test failure carrying the parser's own message when it fails. It
// then returns a default Json, so the calling test goes on instead of dereferencing a failed
// result.
Json parsed(std::string_view text) {
  auto r = parse_json(text);
  EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.error().message);
  return r.ok() ? *r : Json();
}

// Builds `levels` opening brackets followed by as many closing ones, so 3 gives "[[[]]]", an array
// nested exactly 3 deep.
std::string nested_arrays(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// Wraps the value 1 in `levels` objects, each under the key "k", so 2 gives {"k":{"k":1}}.
std::string nested_objects(int levels) {
  std::string s;
  for (int i = 0; i < levels; ++i) s += "{\"k\":";
  s += "1";
  s += std::string(levels, '}');
  return s;
}

// Whole numbers print bare, floats keep ".0", and null/true/false read None/True/False. A string
// is unquoted at the top but quoted inside a container. -9223372036854775809 is one below the
// int64 minimum, so it becomes a double shown as -9.223372036854776e+18.
TEST(JsonText, DisplayTextOfParsedValues) {
  struct Case { const char* json; const char* text; };
  const Case cases[] = {
      {"3", "3"}, {"3.0", "3.0"}, {"-0.0", "-0.0"}, {"1e21", "1e+21"}, {"0.000001", "1e-6"},
      {"0.00001", "0.00001"}, {"5e0", "5.0"}, {"null", "None"}, {"true", "True"}, {"false", "False"},
      {"\"a\\\"b\"", "a\"b"}, {"{\"k\": \"\\u00e9\"}", "{\"k\":\"\xC3\xA9\"}"},
      {"[1, 2.5, \"x\"]", "[1,2.5,\"x\"]"}, {"-7", "-7"},
      {"18446744073709551615", "18446744073709551615"}, {"-9223372036854775808", "-9223372036854775808"},
      {"12345678901234567890123", "1.2345678901234568e+22"}, {"-9223372036854775809", "-9.223372036854776e+18"},
  };
  for (const auto& c : cases) EXPECT_EQ(json_value_to_text(parsed(c.json)), c.text) << c.json;
}

// Each case must come out the same from all three writers. Values from 1e16 up and from 1e-6 down
// take an exponent, and those between stay plain with ".0" when whole. 9007199254740993 has no
// double of its own and is stored as 9007199254740992.
TEST(JsonText, FloatLayout) {
  struct Case { double d; const char* text; };
  const Case cases[] = {
      {0.0, "0.0"}, {-0.0, "-0.0"}, {1.0, "1.0"}, {100.0, "100.0"}, {1e15, "1000000000000000.0"},
      {12.5, "12.5"}, {0.001, "0.001"}, {1e-5, "0.00001"}, {1e16, "1e+16"}, {1.5e20, "1.5e+20"},
      {1e-6, "1e-6"}, {1.2345e-7, "1.2345e-7"}, {0.1, "0.1"}, {-2.5, "-2.5"},
      {123456789012345.6, "123456789012345.6"}, {9007199254740993.0, "9007199254740992.0"},
      {1.7976931348623157e308, "1.7976931348623157e+308"}, {5e-324, "5e-324"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(float_text(c.d), c.text);
    EXPECT_EQ(shortest_double(c.d), c.text);
    EXPECT_EQ(to_json_compact(Json(c.d)), c.text);
  }
  // Non-finite values are not JSON numbers: the writers give null, the
  // filler gives readable words.
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  // NaN and both infinities have no JSON number form, so the compact writer puts null in their
  // place.
  EXPECT_EQ(to_json_compact(Json::array({nan, inf, -inf})), "[null,null,null]");
  EXPECT_EQ(shortest_double(nan), "NaN");
  EXPECT_EQ(shortest_double(-inf), "-inf");
  // The `{}` filler in format lays out doubles the same way: 1.0 keeps its ".0" and 1e-7 takes an
  // exponent.
  EXPECT_EQ(format("{} and {}", 1.0, 1e-7), "1.0 and 1e-7");
}

TEST(JsonText, StringEscapes) {
  struct Case { std::string raw; std::string json; };
  const Case cases[] = {
      {"a\"b", "\"a\\\"b\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"a/b", "\"a/b\""},
      {std::string("\x01", 1), "\"\\u0001\""},
      {std::string("\0", 1), "\"\\u0000\""},
      {"\x1f\x7f", "\"\\u001f\x7f\""},
      {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
      {"\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},
      // Invalid UTF-8 never reaches the output: each bad sequence becomes U+FFFD.
      {"a\xFF" "b\xE2\x82", "\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_quote(c.raw), c.json);
    EXPECT_EQ(to_json_compact(Json(c.raw)), c.json);
    EXPECT_EQ(json_value_to_text(Json(c.raw)), c.raw);
  }
  // Keys are escaped the same way.
  Json obj = Json::object();
  // A key holding a quote and a line break must come out escaped as \" and \n, just like a string
  // value.
  obj["k\"\n"] = 1;
  EXPECT_EQ(to_json_compact(obj), "{\"k\\\"\\n\":1}");
}

// Pretty layout indents two spaces per level, writes ": " after keys and keeps empty containers on
// one line. The leading "x" proves that `append_json_compact` adds to the end of the string rather
// than replacing it.
TEST(JsonText, CompactAndPrettyLayout) {
  struct Case { const char* json; const char* compact; const char* pretty; };
  const Case cases[] = {
      {"{}", "{}", "{}"},
      {"[]", "[]", "[]"},
      {"{\"a\": []}", "{\"a\":[]}", "{\n  \"a\": []\n}"},
      {"{\"a\": [1, 2]}", "{\"a\":[1,2]}", "{\n  \"a\": [\n    1,\n    2\n  ]\n}"},
      {"{\"a\":1,\"b\":[true,null]}", "{\"a\":1,\"b\":[true,null]}",
       "{\n  \"a\": 1,\n  \"b\": [\n    true,\n    null\n  ]\n}"},
      {"[{}, {\"x\": {\"y\": \"z\"}}]", "[{},{\"x\":{\"y\":\"z\"}}]",
       "[\n  {},\n  {\n    \"x\": {\n      \"y\": \"z\"\n    }\n  }\n]"},
      {"\"s\"", "\"s\"", "\"s\""},
  };
  for (const auto& c : cases) {
    Json v = parsed(c.json);
    EXPECT_EQ(to_json_compact(v), c.compact);
    EXPECT_EQ(to_json_pretty(v), c.pretty);
    std::string appended = "x";
    append_json_compact(appended, v);
    EXPECT_EQ(appended, std::string("x") + c.compact);
  }
}

// Joins the given values into one compact array; an empty list gives "[]".
TEST(JsonText, ArrayText) {
  EXPECT_EQ(json_array_text({}), "[]");
  EXPECT_EQ(json_array_text({Json("a"), Json(1u), Json::object()}), "[\"a\",1,{}]");
}

// An array yields the "text" of its first element whose "type" is exactly "text", or "" when that
// field is missing or not a string; a later element is not tried. An array with no such element
// ("Text" does not match) falls back to compact JSON.
TEST(JsonText, ContentText) {
  struct Case { const char* json; const char* text; };
  const Case cases[] = {
      {"null", ""},
      {"\"plain\"", "plain"},
      {"[]", "[]"},
      {"[{\"type\": \"image_url\"}, {\"type\": \"text\", \"text\": \"hi\"}, {\"type\": \"text\", \"text\": \"x\"}]", "hi"},
      {"[{\"type\": \"text\"}]", ""},
      {"[{\"type\": \"text\", \"text\": 5}, {\"type\": \"text\", \"text\": \"later\"}]", ""},
      {"[{\"type\": \"image_url\"}]", "[{\"type\":\"image_url\"}]"},
      {"[\"text\", {\"type\": \"Text\", \"text\": \"no\"}]", "[\"text\",{\"type\":\"Text\",\"text\":\"no\"}]"},
      {"false", "False"},
      {"2.0", "2.0"},
      {"{\"a\": null}", "{\"a\":null}"},
  };
  for (const auto& c : cases) EXPECT_EQ(content_text(parsed(c.json)), c.text) << c.json;
}

// Null, false, any zero including -0.0, and empty strings, arrays and objects are false. NaN, a
// single space and containers holding only null are true.
TEST(JsonValue, Truthiness) {
  struct Case { Json v; bool truthy; };
  const Case cases[] = {
      {Json(nullptr), false}, {Json(false), false}, {Json(true), true}, {Json(0u), false},
      {Json(int64_t{-1}), true}, {Json(0.0), false}, {Json(-0.0), false}, {Json(0.5), true},
      {Json(std::numeric_limits<double>::quiet_NaN()), true}, {Json(""), false}, {Json(" "), true},
      {Json::array(), false}, {Json::array({nullptr}), true}, {Json::object(), false},
      {Json::object({{"a", nullptr}}), true},
  };
  for (const auto& c : cases) EXPECT_EQ(json_truthy(c.v), c.truthy) << to_json_compact(c.v);
}

// Keys keep their input order. "5" is unsigned, "-5" signed, and "5.0" and "5e0" are floats. An
// integer past 64 bits becomes the float 1e+20, and "-0" reads as unsigned zero written "0".
TEST(JsonRead, NumberKindsAndOrder) {
  Json v = parsed(" {\"z\": 5, \"a\": -5, \"m\": 5.0, \"e\": 5e0, \"big\": 99999999999999999999, \"zero\": -0} \n");
  ASSERT_TRUE(v.is_object());
  EXPECT_EQ(to_json_compact(v), "{\"z\":5,\"a\":-5,\"m\":5.0,\"e\":5.0,\"big\":1e+20,\"zero\":0}");
  EXPECT_TRUE(v["z"].is_number_unsigned());
  EXPECT_TRUE(v["a"].is_number_integer() && !v["a"].is_number_unsigned());
  EXPECT_TRUE(v["m"].is_number_float());
  EXPECT_TRUE(v["e"].is_number_float());
  EXPECT_TRUE(v["big"].is_number_float());
  EXPECT_TRUE(v["zero"].is_number_unsigned());
}

TEST(JsonRead, DuplicateKeysKeepLastValue) {
  // The repeated key "a" keeps its first position, ahead of "b", but takes the last value, 3.
  EXPECT_EQ(to_json_compact(parsed("{\"a\":1,\"b\":2,\"a\":3}")), "{\"a\":3,\"b\":2}");
  // Large objects take another path for the same rule.
  std::string big = "{";
  for (int i = 0; i < 40; ++i) big += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  big += "\"k7\":\"last\"}";
  Json v = parsed(big);
  EXPECT_EQ(v.size(), 40u);
  EXPECT_EQ(v["k7"], "last");
  EXPECT_EQ(v.begin().key(), "k0");
}

// Exactly kMaxJsonDepth levels parse and one more fails, for arrays and objects alike; 100000
// levels also fail.
TEST(JsonRead, NestingLimit) {
  EXPECT_TRUE(parse_json(nested_arrays(kMaxJsonDepth)).ok());
  EXPECT_TRUE(parse_json(nested_objects(kMaxJsonDepth)).ok());
  EXPECT_FALSE(parse_json(nested_arrays(kMaxJsonDepth + 1)).ok());
  EXPECT_FALSE(parse_json(nested_objects(kMaxJsonDepth + 1)).ok());
  EXPECT_FALSE(parse_json(nested_arrays(100000)).ok());
  // A number beyond 64 bits takes the second reader; the limit holds there too.
  std::string deep_big = std::string(kMaxJsonDepth + 1, '[') + "1e999999" + std::string(kMaxJsonDepth + 1, ']');
  EXPECT_FALSE(parse_json(deep_big).ok());
  deep_big = std::string(kMaxJsonDepth + 1, '[') + "123456789012345678901234" + std::string(kMaxJsonDepth + 1, ']');
  EXPECT_FALSE(parse_json(deep_big).ok());
  std::string ok_big = std::string(kMaxJsonDepth, '[') + "123456789012345678901234" + std::string(kMaxJsonDepth, ']');
  EXPECT_TRUE(parse_json(ok_big).ok());
}

// Among the rejects are trailing commas or text, leading zeros or '+', lone surrogate escapes, raw
// control bytes, invalid UTF-8, NaN, 1e400 and comments. Each failure must be ErrKind::Message
// with a non-empty message.
TEST(JsonRead, RejectsInvalidText) {
  const std::string cases[] = {
      "", " ", "{", "[1,]", "{\"a\":1,}", "01", "1 2", "nul", "'a'", "{a:1}", "[1] x",
      "\"\\ud800\"", "\"\\udc00\"", "\"\\x41\"", std::string("\"\x01\""), "\"a\xFF\"", "\"\xE2\x82\"",
      "NaN", "Infinity", "1e400", "+1", ".5", "1.", "// c\n1",
  };
  for (const auto& text : cases) {
    auto r = parse_json(text);
    EXPECT_FALSE(r.ok()) << text;
    if (!r.ok()) {
      EXPECT_EQ(r.error().kind, ErrKind::Message);
      EXPECT_FALSE(r.error().message.empty());
    }
  }
}

TEST(JsonRead, SaturatingReaderKeepsTextWithHugeNumbers) {
  // Overflowing numbers clamp to plus or minus the largest double and underflow goes to 0.0. The
  // same text inside a string stays untouched, 2 stays an integer and the 24-digit value becomes a
  // double.
  auto r = parse_json_saturating(R"({"a":1e999,"s":"1e999 \" -2E+400","b":[-2E+400,1e-999,2,12345678901234567890123]})");
  ASSERT_TRUE(r.ok()) << r.error().message;
  const Json& v = *r;
  EXPECT_EQ(v["a"].get<double>(), std::numeric_limits<double>::max());
  EXPECT_EQ(v["s"], "1e999 \" -2E+400");
  EXPECT_EQ(v["b"][0].get<double>(), -std::numeric_limits<double>::max());
  EXPECT_EQ(v["b"][1].get<double>(), 0.0);
  EXPECT_EQ(v["b"][2], 2);
  EXPECT_EQ(v["b"][3].get<double>(), 12345678901234567890123.0);
  // Anything else wrong keeps the plain reader's text.
  auto bad = parse_json_saturating("[1e999,]");
  // A syntax error alongside a huge number must give the same message as the plain reader.
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message, parse_json("[1e999,]").error().message);
  EXPECT_EQ(parse_json_saturating("[1,]").error().message, parse_json("[1,]").error().message);
}

TEST(JsonRead, StringsAndEscapes) {
  Json v = parsed("[\"\\u00e9\\ud83d\\ude00\\n\\/\", \"\\u0000x\", \"\xC3\xA9\"]");
  EXPECT_EQ(v[0], "\xC3\xA9\xF0\x9F\x98\x80\n/");
  EXPECT_EQ(v[1].get_ref<const std::string&>(), std::string("\0x", 2));
  EXPECT_EQ(v[2], "\xC3\xA9");
}

TEST(JsonRead, LoneSurrogateEscapesAreMendedInPlace) {
  struct Case {
    const char* in;
    const char* out;  // nullptr: unchanged
  } cases[] = {
      {R"(["a\ud800b"])", R"(["a\ufffdb"])"},
      {R"(["\uDC00"])", R"(["\ufffd"])"},
      {R"(["\ud83d\ude00"])", nullptr},                       // a pair
      {R"(["\ud83d\ud83d\ude00"])", R"(["\ufffd\ud83d\ude00"])"},  // a high half, then a pair
      {R"(["\ude00\ud83d"])", R"(["\ufffd\ufffd"])"},           // the wrong order
      {R"(["\ud83d\n\ude00"])", R"(["\ufffd\n\ufffd"])"},
      {R"(["\\ud800"])", nullptr},                              // an escaped backslash, then text
      {R"(["\\\ud800"])", R"(["\\\ufffd"])"},
      {R"(["\u00e9\"","\ud8"])", nullptr},                     // short escapes are left to the reader
      {R"(["end\ud800)", R"(["end\ufffd)"},
      {"\\ud80", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    std::string text = c.in;
    EXPECT_EQ(mend_lone_surrogate_escapes(text.data(), text.size()), c.out != nullptr) << c.in;
    EXPECT_EQ(text, c.out ? c.out : c.in) << c.in;
  }
  std::string mended = R"({"s":"cut \ud83d message"})";
  // Once mended, the text parses, and the lone high half becomes U+FFFD, the bytes EF BF BD.
  ASSERT_TRUE(mend_lone_surrogate_escapes(mended.data(), mended.size()));
  EXPECT_EQ(parsed(mended)["s"], "cut \xEF\xBF\xBD message");
}

// Writing the parsed value back must reproduce the input byte for byte, including key order, -0.0,
// 1e+300 and the largest uint64.
TEST(JsonRead, RoundTripThroughCompact) {
  const char* texts[] = {
      "{\"nodes\":[{\"id\":\"1\",\"x\":0.1,\"y\":-3,\"n\":null,\"f\":false,\"s\":\"\\\"q\\\"\"}],\"u\":18446744073709551615}",
      "[1e-7,1.0,1e+300,-0.0,[],{}]",
  };
  for (const char* t : texts) EXPECT_EQ(to_json_compact(parsed(t)), t);
}

// `json_get` gives a pointer to the member, or nullptr when the key is missing or the value is not
// an object. `json_str_or` falls back to its default when the member is missing, is not a string
// or the value is not an object.
TEST(JsonAccess, GetAndStrOr) {
  Json v = parsed("{\"a\":\"x\",\"b\":2}");
  ASSERT_NE(json_get(v, "b"), nullptr);
  EXPECT_EQ(*json_get(v, "b"), 2);
  EXPECT_EQ(json_get(v, "c"), nullptr);
  EXPECT_EQ(json_get(Json::array({1}), "a"), nullptr);
  EXPECT_EQ(json_str_or(v, "a"), "x");
  EXPECT_EQ(json_str_or(v, "b", "d"), "d");
  EXPECT_EQ(json_str_or(Json(nullptr), "a", "d"), "d");
}

}  // namespace
}  // namespace qv
