// The browser's serialized form of the page walk's answer read into plain
// data, and every malformed form answered with an error text.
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

// A record: [length, elements, entries, error, has toJSON, toJSON, failure,
// is an array] then its tokens.
struct Rec {
  Json length = Nul();
  std::vector<Json> elements;
  std::optional<std::vector<Json>> entries;
  Json error = Nul();
  Json json;  // the toJSON token when set
  Json failure = Nul();
  bool is_array = false;
  std::vector<std::pair<std::string, Json>> members;

  Json form() const {
    std::vector<Json> items = {length,
                               I(static_cast<int64_t>(elements.size())),
                               I(entries ? static_cast<int64_t>(entries->size()) : -1),
                               error,
                               B(!json.is_null()),
                               json.is_null() ? Nul() : json,
                               failure,
                               B(is_array)};
    for (const Json& e : elements) items.push_back(e);
    if (entries)
      for (const Json& e : *entries) items.push_back(e);
    for (const auto& [k, v] : members) {
      items.push_back(S(k));
      items.push_back(v);
    }
    return Arr(items);
  }
};

Json answer(const std::vector<Json>& records, const std::vector<Json>& kinds, const Json& root, bool cut = false) {
  return Arr({Arr(records), Arr({Arr(kinds)}), root, B(cut)});
}

std::string data_of(const Json& form) {
  SerializedRead r = read_serialized_result(form);
  if (!r.error.empty()) return "error: " + r.error;
  return to_json_compact(r.data) + (r.cut ? " cut" : "") + (r.skipped ? " skipped " + std::to_string(r.skipped) : "");
}

TEST(ScriptSerialized, TokensAndKindsToData) {
  EXPECT_EQ(data_of(answer({}, {}, I(42))), "42");
  EXPECT_EQ(data_of(answer({}, {}, S("sab"))), R"("ab")");
  EXPECT_EQ(data_of(answer({}, {}, S("u"))), "null");
  EXPECT_EQ(data_of(answer({}, {}, S("x<function f> is not data"))), R"("<function f> is not data")");
  EXPECT_EQ(data_of(answer({}, {}, Json{{"type", "number"}, {"value", "-0"}})), "0");
  EXPECT_EQ(data_of(answer({}, {}, S("z5:abc"))), R"("abc" skipped 5)");
  Rec obj;
  obj.members = {{"b", B(true)}, {"a", I(1)}, {"n", Nul()}};
  EXPECT_EQ(data_of(answer({obj.form()}, {Kind("object")}, S("r0"))), R"({"b":true,"a":1,"n":null})");
  Rec list;
  list.length = I(2);
  list.elements = {S("sa"), S("r1")};
  list.is_array = true;
  Rec inner;
  inner.members = {{"k", N(1.5)}};
  EXPECT_EQ(data_of(answer({list.form(), inner.form()}, {Kind("array"), Kind("object")}, S("r0"))),
            R"(["a",{"k":1.5}])");
  // A Map names its members by the keys' text, unless two read alike or one
  // is no plain value: then [key, value] pairs keep every entry.
  auto pair = [](Json k, Json v) {
    Rec r;
    r.length = I(2);
    r.elements = {std::move(k), std::move(v)};
    return r.form();
  };
  Rec m;
  m.entries = std::vector<Json>{S("r1"), S("r2")};
  EXPECT_EQ(data_of(answer({m.form(), pair(S("sk"), I(1)), pair(I(2), S("u"))},
                           {Kind("map"), Kind("array"), Kind("array")}, S("r0"))),
            R"({"k":1,"2":null})");
  EXPECT_EQ(data_of(answer({m.form(), pair(I(1), S("sa")), pair(S("s1"), S("sb"))},
                           {Kind("map"), Kind("array"), Kind("array")}, S("r0"))),
            R"([[1,"a"],["1","b"]])");
  Rec set;
  set.entries = std::vector<Json>{I(1), I(2)};
  EXPECT_EQ(data_of(answer({set.form()}, {Kind("set")}, S("r0"))), "[1,2]");
  Rec err;
  err.error = Json{{"type", "string"}, {"value", "TypeError: bad"}};
  EXPECT_EQ(data_of(answer({err.form()}, {Kind("error")}, S("r0"))), R"("TypeError: bad")");
  Rec date;
  date.json = S("s1970-01-01T00:00:00.000Z");
  EXPECT_EQ(data_of(answer({date.form()}, {Kind("date")}, S("r0"))), R"("1970-01-01T00:00:00.000Z")");
  Json dated = Kind("date");
  dated["value"] = "2001-01-01T00:00:00.000Z";
  EXPECT_EQ(data_of(answer({date.form()}, {dated}, S("r0"))), R"("2001-01-01T00:00:00.000Z")");
  dated["value"] = "Invalid Date";
  EXPECT_EQ(data_of(answer({date.form()}, {dated}, S("r0"))), "null");
  EXPECT_EQ(data_of(answer({Rec{}.form()}, {Kind("window")}, S("r0"))), R"("<Window> is not data")");
  Rec failed;
  failed.failure = S("x<unreadable: nope>");
  EXPECT_EQ(data_of(answer({failed.form()}, {Kind("object")}, S("r0"))), R"("<unreadable: nope>")");
  // A typed array's or a proxy's members name the elements read.
  Rec typed;
  typed.length = I(2);
  typed.elements = {I(1), I(2)};
  typed.members = {{"0", S("e0")}, {"1", S("e1")}};
  EXPECT_EQ(data_of(answer({typed.form()}, {Kind("typedarray")}, S("r0"))), R"({"0":1,"1":2})");
  // A list read in part: what was left is counted as the members read took.
  Rec holes;
  holes.length = I(4294967295);
  holes.is_array = true;
  for (int i = 0; i < 3; ++i) holes.elements.push_back(S("u"));
  EXPECT_EQ(data_of(answer({holes.form()}, {Kind("array")}, S("r0"))),
            "[null,null,null] skipped " + std::to_string((4294967295ULL - 3) * 5));
  EXPECT_EQ(data_of(answer({}, {}, I(1), true)), "1 cut");
}

TEST(ScriptSerialized, ManyMembersKeepTheirOrderAndTheLastOfAKey) {
  Rec obj;
  std::string want = "{";
  for (int i = 0; i < 40000; ++i) {
    obj.members.emplace_back("k" + std::to_string(i), I(i));
    want += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
  }
  obj.members.emplace_back("k1", S("slast"));
  want += "}";
  want.replace(want.find("\"k1\":1,"), 7, "\"k1\":\"last\",");
  EXPECT_EQ(data_of(answer({obj.form()}, {Kind("object")}, S("r0"))), want);
}

TEST(ScriptSerialized, MalformedFormsAnswerWithAnErrorText) {
  auto rec_of = [](std::vector<Json> items) { return Arr(std::move(items)); };
  const Json head_ok[] = {Nul(), I(0), I(-1), Nul(), B(false), Nul(), Nul(), B(false)};
  std::vector<Json> head(std::begin(head_ok), std::end(head_ok));
  auto with = [&](size_t at, Json v) {
    std::vector<Json> h = head;
    h[at] = std::move(v);
    return h;
  };
  auto plus = [](std::vector<Json> h, std::vector<Json> more) {
    for (auto& m : more) h.push_back(std::move(m));
    return h;
  };
  // A chain of records each holding the next, far deeper than a page walk.
  std::vector<Json> chain, chain_kinds;
  for (int i = 0; i < 5000; ++i) {
    chain.push_back(rec_of(plus(head, {S("a"), S("r" + std::to_string(i + 1))})));
    chain_kinds.push_back(Kind("object"));
  }
  // Many references to one record (a bomb of shared references).
  std::vector<Json> many = head;
  for (int i = 0; i < 1000; ++i) many.insert(many.end(), {S("k" + std::to_string(i)), S("r1")});
  struct Case {
    const char* name;
    Json form;
  };
  const Case cases[] = {
      {"not an array", N(0)},
      {"no value", Json{{"type", "array"}}},
      {"wrong length", Arr({Arr({}), Arr({Arr({})}), I(1)})},
      {"records not an array", Arr({I(1), Arr({Arr({})}), I(1), B(false)})},
      {"kinds not wrapped", Arr({Arr({}), Arr({}), I(1), B(false)})},
      {"cut not a truth value", Arr({Arr({}), Arr({Arr({})}), I(1), S("no")})},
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
      {"reference without number", answer({rec_of(head)}, {Kind("object")}, S("rx"))},
      {"reference too long", answer({rec_of(head)}, {Kind("object")}, S("r99999999999999999999999"))},
      {"record without kind", answer({rec_of(head)}, {}, S("r0"))},
      {"kind of no type", answer({rec_of(head)}, {Json::object()}, S("r0"))},
      {"record too short", answer({rec_of({Nul()})}, {Kind("object")}, S("r0"))},
      {"record not an array", answer({I(5)}, {Kind("object")}, S("r0"))},
      {"elements beyond the record", answer({rec_of(with(1, I(3)))}, {Kind("array")}, S("r0"))},
      {"negative elements", answer({rec_of(with(1, I(-1)))}, {Kind("array")}, S("r0"))},
      {"elements of a text", answer({rec_of(with(1, S("s1")))}, {Kind("array")}, S("r0"))},
      {"entries beyond the record", answer({rec_of(with(2, I(2)))}, {Kind("set")}, S("r0"))},
      {"length of a text", answer({rec_of(with(0, S("s1")))}, {Kind("array")}, S("r0"))},
      {"odd members", answer({rec_of(plus(head, {S("a")}))}, {Kind("object")}, S("r0"))},
      {"member key not a text", answer({rec_of(plus(head, {I(1), I(2)}))}, {Kind("object")}, S("r0"))},
      {"member naming no element", answer({rec_of(plus(head, {S("a"), S("e0")}))}, {Kind("object")}, S("r0"))},
      {"cyclic reference", answer({rec_of(plus(head, {S("self"), S("r0")}))}, {Kind("object")}, S("r0"))},
      {"shared references", answer({rec_of(many), rec_of(head)}, {Kind("object"), Kind("object")}, S("r0"))},
      {"nested too deep", answer(chain, chain_kinds, S("r0"))},
      {"map entry not a reference", answer({rec_of(plus(with(2, I(1)), {I(1)}))}, {Kind("map")}, S("r0"))},
      {"map entry too short",
       answer({rec_of(plus(with(2, I(1)), {S("r1")})), rec_of(head)}, {Kind("map"), Kind("array")}, S("r0"))},
      {"map entry used twice",
       answer({rec_of(plus(with(2, I(2)), {S("r1"), S("r1")})), rec_of(plus(with(1, I(2)), {S("sk"), I(1)}))},
              {Kind("map"), Kind("array")}, S("r0"))},
      {"map key malformed",
       answer({rec_of(plus(with(2, I(1)), {S("r1")})),
               rec_of(plus(with(1, I(2)), {Json{{"type", "boolean"}, {"value", "x"}}, I(1)}))},
              {Kind("map"), Kind("array")}, S("r0"))},
  };
  for (const Case& c : cases) {
    SerializedRead r;
    EXPECT_NO_THROW(r = read_serialized_result(c.form)) << c.name;
    EXPECT_FALSE(r.error.empty()) << c.name << ": " << to_json_compact(r.data);
    EXPECT_TRUE(r.data.is_null()) << c.name;
  }
}

TEST(ScriptSerialized, AnAnswerThatWasCutSaysSo) {
  // The budget ran out inside a map's entry: the entries before it, cut.
  Rec m;
  m.entries = std::vector<Json>{S("r1"), S("r2")};
  Rec whole;
  whole.length = I(2);
  whole.elements = {S("sk"), I(1)};
  Rec half;
  half.length = I(2);
  half.elements = {S("sl")};
  EXPECT_EQ(data_of(answer({m.form(), whole.form(), half.form()}, {Kind("map"), Kind("array"), Kind("array")},
                           S("r0"), true)),
            R"({"k":1} cut)");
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
