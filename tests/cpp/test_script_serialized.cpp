// The browser's serialized form of [result, notes] read into plain data.
#include <gtest/gtest.h>

#include <string>

#include "controller/script_text.hpp"
#include "core/json.hpp"

namespace qv {
namespace {

std::string read(const std::string& result, const std::string& notes = "[]") {
  Json pair = Json::parse(R"({"type":"array","value":[)" + result + R"(,{"type":"object","value":)" + notes + "}]}");
  auto data = read_serialized_result(pair);
  return data ? to_json_compact(*data) : std::string("none");
}

TEST(ScriptSerialized, KindsToData) {
  struct Case {
    const char* result;
    const char* notes;
    const char* want;
  };
  const Case cases[] = {
      {R"({"type":"number","value":42})", "[]", "42"},
      {R"({"type":"number","value":"NaN"})", "[]", "null"},
      {R"({"type":"number","value":"-0"})", "[]", "0"},
      {R"({"type":"bigint","value":"5"})", "[]", R"("5")"},
      {R"({"type":"undefined"})", "[]", "null"},
      {R"({"type":"array","value":[{"type":"string","value":"a"},{"type":"null"}]})", "[]", R"(["a",null])"},
      {R"({"type":"object","value":[["b",{"type":"boolean","value":true}],["a",{"type":"number","value":1}]]})", "[]",
       R"({"b":true,"a":1})"},
      // Map keys that read alike, or are no plain value, keep every entry as pairs.
      {R"({"type":"map","value":[["k",{"type":"number","value":1}],[{"type":"number","value":2},{"type":"null"}]]})",
       "[]", R"({"k":1,"2":null})"},
      {R"({"type":"map","value":[[{"type":"number","value":1},{"type":"string","value":"a"}],)"
       R"(["1",{"type":"string","value":"b"}]]})",
       "[]", R"([[1,"a"],["1","b"]])"},
      {R"({"type":"map","value":[[{"type":"object","value":[]},{"type":"string","value":"a"}]]})", "[]",
       R"([[{},"a"]])"},
      {R"({"type":"set","value":[{"type":"number","value":1}]})", "[]", "[1]"},
      {R"({"type":"date","value":"1970-01-01T00:00:00.000Z"})", "[]", R"("1970-01-01T00:00:00.000Z")"},
      {R"({"type":"date","value":"Invalid Date"})", "[]", "null"},
      {R"({"type":"regexp","value":{"pattern":"a","flags":"g"}})", "[]", "{}"},
      {R"({"type":"window","value":{"context":"X"}})", "[]", R"("<Window> is not data")"},
      // What the serialized form leaves out comes from the notes, by path.
      {R"({"type":"array","value":[{"type":"function"},{"type":"symbol"},{"type":"error"}]})",
       R"([["t\u00011:0",{"type":"string","value":"<function f> is not data"}],)"
       R"J(["t\u00011:1",{"type":"string","value":"Symbol(s)"}],["e\u00011:2",{"type":"string","value":"Error: boom"}]])J",
       R"J(["<function f> is not data","Symbol(s)","Error: boom"])J"},
      {R"({"type":"array","value":[{"type":"function"},{"type":"symbol"},{"type":"error"},{"type":"promise"}]})", "[]",
       R"J(["<function anonymous> is not data","Symbol()","Error",{}])J"},
      // A proxy or a typed array is left to the page function.
      {R"({"type":"array","value":[{"type":"proxy"}]})", "[]", "none"},
      {R"({"type":"object","value":[["t",{"type":"typedarray"}]]})", "[]", "none"},
      {R"({"type":"node","value":{"nodeType":1,"localName":"div","attributes":{"id":"m"}}})", "[]",
       R"("<div#m> is not data - map it to text/attributes first")"},
      {R"({"type":"platformobject"})", R"([["j",{"type":"object","value":[["x",{"type":"number","value":1}]]}]])",
       R"({"x":1})"},
      // An object seen again on its own branch is circular; elsewhere it is read again.
      {R"({"type":"array","value":[{"type":"object","weakLocalObjectReference":1,"value":[["self",)"
       R"({"type":"object","weakLocalObjectReference":1}]]},{"type":"object","weakLocalObjectReference":1}]})",
       "[]", R"([{"self":"<circular>"},{"self":"<circular>"}])"},
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.result, c.notes), c.want) << c.result;
}

TEST(ScriptSerialized, DepthAndShape) {
  // Nine arrays down is too deep; what lies at that depth without members stays.
  std::string nested = R"({"type":"array"})";
  for (int i = 0; i < 9; ++i) nested = R"({"type":"array","value":[)" + nested + "]}";
  EXPECT_EQ(read(nested), "[[[[[[[[[\"<nested too deep>\"]]]]]]]]]");
  EXPECT_EQ(read_serialized_result(Json::parse(R"({"type":"number","value":0})")), std::nullopt);
}

}  // namespace
}  // namespace qv
