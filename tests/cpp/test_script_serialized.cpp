// The browser's serialized form of the page walk's answer read into plain
// data: each record by the browser's kind of its object, every reading of
// the page's that the kind contradicts refused, and every malformed form
// answered with an error text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controller/script/text.hpp"
#include "core/json.hpp"

namespace qv {
namespace {

Json S(const std::string& s) { return Json{{"type", "string"}, {"value", s}}; }
Json N(double n) { return Json{{"type", "number"}, {"value", n}}; }
Json I(int64_t n) { return Json{{"type", "number"}, {"value", n}}; }
Json B(bool b) { return Json{{"type", "boolean"}, {"value", b}}; }
Json Nul() { return Json{{"type", "null"}}; }
Json Arr(std::vector<Json> items) { return Json{{"type", "array"}, {"value", std::move(items)}}; }
Json Kind(const std::string& k) { return Json{{"type", k}}; }
// An object the page made without a prototype, its members numbered.
Json Numbered(const std::vector<Json>& items) {
  Json pairs = Json::array();
  for (size_t i = 0; i < items.size(); ++i) pairs.push_back(Json::array({std::to_string(i), items[i]}));
  return Json{{"type", "object"}, {"value", std::move(pairs)}};
}

Json answer(const std::vector<Json>& records, const std::vector<Json>& kinds, const Json& root, bool cut = false) {
  return Arr({Numbered(records), Arr({Numbered(kinds)}), root, B(cut)});
}

std::string data_of(const Json& form) {
  SerializedRead r = read_serialized_result(form);
  if (!r.error.empty()) return "error";
  return to_json_compact(r.data) + (r.cut ? " cut" : "") + (r.skipped ? " skipped " + std::to_string(r.skipped) : "");
}

Json rec(std::vector<Json> items) { return Numbered(items); }
Json list(const std::string& how, int64_t length, std::vector<Json> elements) {
  std::vector<Json> items = {S(how), I(length)};
  for (auto& e : elements) items.push_back(std::move(e));
  return rec(std::move(items));
}

TEST(ScriptSerialized, TokensToData) {
  EXPECT_EQ(data_of(answer({}, {}, I(42))), "42");
  EXPECT_EQ(data_of(answer({}, {}, S("sab"))), R"("ab")");
  EXPECT_EQ(data_of(answer({}, {}, S("u"))), "null");
  EXPECT_EQ(data_of(answer({}, {}, S("x<function f> is not data"))), R"("<function f> is not data")");
  EXPECT_EQ(data_of(answer({}, {}, S("ySymbol(t)"))), R"x("Symbol(t)")x");
  EXPECT_EQ(data_of(answer({}, {}, Json{{"type", "number"}, {"value", "-0"}})), "0");
  EXPECT_EQ(data_of(answer({}, {}, Json{{"type", "number"}, {"value", "NaN"}})), "null");
  EXPECT_EQ(data_of(answer({}, {}, S("z5:abc"))), R"("abc" skipped 5)");
  EXPECT_EQ(data_of(answer({}, {}, I(1), true)), "1 cut");
}

// One record read by the browser's kind of its object: what the page read
// against what the browser sees.
TEST(ScriptSerialized, EachRecordByItsKind) {
  const Json pairs = rec({S("o"), S("b"), B(true), S("a"), I(1), S("n"), Nul()});
  const Json dated = Json{{"type", "date"}, {"value", "2001-01-01T00:00:00.000Z"}};
  const Json node = Json{{"type", "node"}, {"value", {{"localName", "p"}, {"attributes", {{"id", "x"}}}}}};
  struct Case {
    const char* name;
    Json record;
    Json kind;
    const char* want;
  };
  const Case cases[] = {
      {"object by its members", pairs, Kind("object"), R"({"b":true,"a":1,"n":null})"},
      {"a key met again keeps its place", rec({S("o"), S("k"), I(1), S("j"), I(2), S("k"), I(3)}), Kind("object"),
       R"({"k":3,"j":2})"},
      {"platform object by its members", pairs, Kind("platformobject"), R"({"b":true,"a":1,"n":null})"},
      {"proxy by its members", pairs, Kind("proxy"), R"({"b":true,"a":1,"n":null})"},
      {"array", list("a", 2, {S("sa"), I(1)}), Kind("array"), R"(["a",1])"},
      {"array read in part", list("a", 4294967295, {S("u"), S("u")}), Kind("array"), "[null,null] cut"},
      {"proxy of an array", list("a", 1, {I(1)}), Kind("proxy"), "[1]"},
      {"typed array", list("t", 3, {I(1), I(2), I(44)}), Kind("typedarray"), "[1,2,44]"},
      {"node list", list("i", 1, {S("x<li> is not data")}), Kind("nodelist"), R"(["<li> is not data"])"},
      {"collection", list("i", 0, {}), Kind("htmlcollection"), "[]"},
      {"list with an item function", list("i", 2, {S("sx"), S("sy")}), Kind("platformobject"), R"(["x","y"])"},
      {"arguments", list("g", 2, {I(1), S("sa")}), Kind("object"), R"([1,"a"])"},
      {"object with a length", rec({S("o"), S("name"), S("sr.pdf"), S("length"), I(30000)}), Kind("object"),
       R"({"name":"r.pdf","length":30000})"},
      {"object with its toJSON", rec({S("j"), S("smine")}), Kind("object"), R"("mine")"},
      {"date by the browser's text", rec({S("j"), S("sforged")}), dated, R"("2001-01-01T00:00:00.000Z")"},
      {"date the page left without its toJSON", rec({S("o")}), dated, R"("2001-01-01T00:00:00.000Z")"},
      {"invalid date", rec({S("o")}), Json{{"type", "date"}, {"value", "Invalid Date"}}, "null"},
      {"error by its text", rec({S("E"), S("TypeError: bad"), S("o")}), Kind("error"), R"("TypeError: bad")"},
      {"error without its text", rec({S("o")}), Kind("error"), R"("Error")"},
      {"object with a name and a message", rec({S("E"), S("n: m"), S("o"), S("k"), I(1)}), Kind("object"),
       R"({"k":1})"},
      {"set by its entries", rec({S("M"), I(2), I(1), I(2), S("o")}), Kind("set"), "[1,2]"},
      {"object with a size by its members", rec({S("M"), I(1), I(7), S("o"), S("size"), I(1)}), Kind("object"),
       R"({"size":1})"},
      {"object with a size and its toJSON", rec({S("M"), I(0), S("j"), S("smine")}), Kind("object"), R"("mine")"},
      {"regexp", rec({S("o")}), Kind("regexp"), "{}"},
      {"window", rec({S("o"), S("a"), I(1)}), Kind("window"), R"("<Window> is not data")"},
      {"node by the browser", rec({S("o")}), node, R"("<p#x> is not data - map it to text/attributes first")"},
      {"node by the name it gives", rec({S("N"), S("<HTMLParagraphElement#x> is"), S("o")}), node,
       R"("<HTMLParagraphElement#x> is")"},
      {"object that looks like a node", rec({S("N"), S("<X> is"), S("o"), S("k"), I(1)}), Kind("object"),
       R"({"k":1})"},
      {"unreadable", rec({S("f"), S("x<unreadable: nope>")}), Kind("object"), R"("<unreadable: nope>")"},
      // The page's reading where the browser sees otherwise.
      {"array read by its members", pairs, Kind("array"), "error"},
      {"object read as an array", list("a", 1, {I(1)}), Kind("object"), "error"},
      {"typed array read by its members", pairs, Kind("typedarray"), "error"},
      {"object read as a typed array", list("t", 1, {I(1)}), Kind("object"), "error"},
      {"node list read by its members", pairs, Kind("nodelist"), "error"},
      {"map not read by its entries", pairs, Kind("map"), "error"},
      {"set not read by its entries", rec({S("j"), I(1)}), Kind("set"), "error"},
      {"list whose length was not its own", list("t", -1, {}), Kind("typedarray"), "error"},
      {"list longer than its length", list("a", 1, {I(1), I(2)}), Kind("array"), "error"},
      {"no how", rec({}), Kind("object"), "error"},
      {"unknown how", rec({S("q")}), Kind("object"), "error"},
      {"member without a value", rec({S("o"), S("k")}), Kind("object"), "error"},
      {"member key not a text", rec({S("o"), I(1), I(2)}), Kind("object"), "error"},
      {"toJSON without its token", rec({S("j")}), Kind("object"), "error"},
      {"entries beyond the record", rec({S("M"), I(3), I(1), S("o")}), Kind("set"), "error"},
      {"entries without their count", rec({S("M"), S("s1"), S("o")}), Kind("set"), "error"},
      {"error text not a text", rec({S("E"), I(1), S("o")}), Kind("error"), "error"},
      {"mark alone", rec({S("E"), S("t")}), Kind("error"), "error"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(data_of(answer({c.record}, {c.kind}, S("r0"))), c.want) << c.name;
  }
}

TEST(ScriptSerialized, MapsNameTheirMembersByTheirKeys) {
  auto pair = [](Json k, Json v) { return list("a", 2, {std::move(k), std::move(v)}); };
  const Json map = rec({S("M"), I(2), S("r1"), S("r2"), S("o")});
  const std::vector<Json> kinds = {Kind("map"), Kind("array"), Kind("array")};
  EXPECT_EQ(data_of(answer({map, pair(S("sk"), I(1)), pair(I(2), S("u"))}, kinds, S("r0"))), R"({"k":1,"2":null})");
  // Keys that read alike, or that are no plain value, keep every entry.
  EXPECT_EQ(data_of(answer({map, pair(I(1), S("sa")), pair(S("s1"), S("sb"))}, kinds, S("r0"))),
            R"([[1,"a"],["1","b"]])");
  EXPECT_EQ(data_of(answer({map, pair(S("r3"), S("sa")), pair(S("sk"), S("sb")), rec({S("o")})},
                           {Kind("map"), Kind("array"), Kind("array"), Kind("object")}, S("r0"))),
            R"([[{},"a"],["k","b"]])");
  // The budget ran out inside an entry: the entries before it, cut.
  const Json cut_map = rec({S("M"), I(2), S("r1"), S("r2")});
  EXPECT_EQ(data_of(answer({cut_map, pair(S("sk"), I(1)), list("a", 2, {S("sl")})}, kinds, S("r0"), true)),
            R"({"k":1} cut)");
  // An entry that is no pair.
  EXPECT_EQ(data_of(answer({map, pair(S("sk"), I(1)), rec({S("o")})}, {Kind("map"), Kind("array"), Kind("object")},
                           S("r0"))),
            "error");
}

TEST(ScriptSerialized, ManyMembersKeepTheirOrderAndTheLastOfAKey) {
  std::vector<Json> items = {S("o")};
  std::string want = "{";
  for (int i = 0; i < 40000; ++i) {
    items.push_back(S("k" + std::to_string(i)));
    items.push_back(I(i));
    want += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
  }
  items.push_back(S("k1"));
  items.push_back(S("slast"));
  want += "}";
  want.replace(want.find("\"k1\":1,"), 7, "\"k1\":\"last\",");
  EXPECT_EQ(data_of(answer({rec(items)}, {Kind("object")}, S("r0"))), want);
}

TEST(ScriptSerialized, MalformedFormsAnswerWithAnErrorText) {
  // A chain of records each holding the next, far deeper than a page walk.
  std::vector<Json> chain, chain_kinds;
  for (int i = 0; i < 5000; ++i) {
    chain.push_back(rec({S("o"), S("a"), S("r" + std::to_string(i + 1))}));
    chain_kinds.push_back(Kind("object"));
  }
  // Many references to one record (a bomb of shared references).
  std::vector<Json> many = {S("o")};
  for (int i = 0; i < 1000; ++i) many.insert(many.end(), {S("k" + std::to_string(i)), S("r1")});
  Json misnumbered = rec({S("o")});
  misnumbered["value"][0][0] = "1";
  struct Case {
    const char* name;
    Json form;
  };
  const Case cases[] = {
      {"not an array", N(0)},
      {"no value", Json{{"type", "array"}}},
      {"wrong length", Arr({Numbered({}), Arr({Numbered({})}), I(1)})},
      {"records an array", Arr({Arr({}), Arr({Numbered({})}), I(1), B(false)})},
      {"records not numbered", Arr({misnumbered, Arr({Numbered({Kind("object")})}), S("r0"), B(false)})},
      {"kinds not wrapped", Arr({Numbered({}), Numbered({}), I(1), B(false)})},
      {"cut not a truth value", Arr({Numbered({}), Arr({Numbered({})}), I(1), S("no")})},
      {"a string", Json("text")},
      {"null", Json()},
      {"unknown token", answer({}, {}, S("q"))},
      {"empty token", answer({}, {}, S(""))},
      {"token of unknown type", answer({}, {}, Json{{"type", "bigint"}, {"value", "5"}})},
      {"token without a type", answer({}, {}, Json{{"value", 5}})},
      {"boolean without value", answer({}, {}, Json{{"type", "boolean"}})},
      {"boolean of a number", answer({}, {}, Json{{"type", "boolean"}, {"value", 1}})},
      {"number of an object", answer({}, {}, Json{{"type", "number"}, {"value", Json::object()}})},
      {"long text without length", answer({}, {}, S("zabc"))},
      {"reference to no record", answer({}, {}, S("r0"))},
      {"reference without number", answer({rec({S("o")})}, {Kind("object")}, S("rx"))},
      {"reference too long", answer({rec({S("o")})}, {Kind("object")}, S("r99999999999999999999999"))},
      {"record without kind", answer({rec({S("o")})}, {}, S("r0"))},
      {"kind of no type", answer({rec({S("o")})}, {Json::object()}, S("r0"))},
      {"record not an object", answer({I(5)}, {Kind("object")}, S("r0"))},
      {"cyclic reference", answer({rec({S("o"), S("self"), S("r0")})}, {Kind("object")}, S("r0"))},
      {"shared references", answer({rec(many), rec({S("o")})}, {Kind("object"), Kind("object")}, S("r0"))},
      {"nested too deep", answer(chain, chain_kinds, S("r0"))},
  };
  for (const Case& c : cases) {
    SerializedRead r;
    EXPECT_NO_THROW(r = read_serialized_result(c.form)) << c.name;
    EXPECT_FALSE(r.error.empty()) << c.name << ": " << to_json_compact(r.data);
    EXPECT_TRUE(r.data.is_null()) << c.name;
  }
}

TEST(ScriptSerialized, ACutAnswerSaysSoAndAKnownRestIsCounted) {
  Json reply = walked_reply(SerializedRead{Json::array({1, 2}), true, 0, ""});
  ScriptData d = build_script_result(reply, 2);
  EXPECT_EQ(d.result, "[1,2]");
  EXPECT_EQ(d.message,
            "ran in tab [2] - result cut at 5 characters (the rest was too large to read): return less - pick fields, "
            "slice text, or page through it");
  reply = walked_reply(SerializedRead{Json("abc"), false, 40000, ""});
  d = build_script_result(reply, 1);
  EXPECT_EQ(d.result, "abc");
  EXPECT_EQ(d.message,
            "ran in tab [1] - result cut at 30000 characters (10003 more dropped): return less - pick fields, slice "
            "text, or page through it");
}

}  // namespace
}  // namespace qv
