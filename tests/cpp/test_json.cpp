#include <gtest/gtest.h>

#include <string>

#include "core/fmt.hpp"
#include "core/json.hpp"

namespace qv {
namespace {

Json parsed(std::string_view text) {
  auto r = parse_json(text);
  EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.error().message);
  return r.ok() ? *r : Json();
}

TEST(JsonText, DisplayTextOfParsedValues) {
  struct Case { const char* json; const char* text; };
  const Case cases[] = {
      {"3", "3"}, {"3.0", "3.0"}, {"-0.0", "-0.0"}, {"1e21", "1e+21"}, {"0.000001", "1e-6"},
      {"0.00001", "0.00001"}, {"null", "None"}, {"true", "True"}, {"false", "False"},
      {"\"a\\\"b\"", "a\"b"}, {"{\"k\": \"\\u00e9\"}", "{\"k\":\"\xC3\xA9\"}"},
      {"[1, 2.5, \"x\"]", "[1,2.5,\"x\"]"}, {"-7", "-7"}, {"18446744073709551615", "18446744073709551615"},
      {"12345678901234567890123", "1.2345678901234568e+22"},
  };
  for (const auto& c : cases) EXPECT_EQ(json_value_to_text(parsed(c.json)), c.text) << c.json;
}

}  // namespace
}  // namespace qv
