// The browser's serialized form of the page walk's answer read into plain
// data: each marked object written by the browser's kind of it, every
// reading of the page's that the kind contradicts refused, and every
// malformed form answered with an error text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controller/script/text.hpp"
#include "core/json.hpp"

namespace qv {
namespace {

Json S(const std::string& s) { return Json{{"type", "string"}, {"value", s}}; }
Json I(int64_t n) { return Json{{"type", "number"}, {"value", n}}; }
Json B(bool b) { return Json{{"type", "boolean"}, {"value", b}}; }
Json Arr(std::vector<Json> items) { return Json{{"type", "array"}, {"value", std::move(items)}}; }
Json Kind(const std::string& k) { return Json{{"type", k}}; }
// An object the page made without a prototype, its members numbered.
Json Numbered(const std::vector<Json>& items) {
  // Each member becomes a two-element array of its position as text and the value, so item i sits
  // under key std::to_string(i). The misnumbered case later rewrites key "0" to "1" to break this
  // pairing.
  Json pairs = Json::array();
  for (size_t i = 0; i < items.size(); ++i) pairs.push_back(Json::array({std::to_string(i), items[i]}));
  return Json{{"type", "object"}, {"value", std::move(pairs)}};
}

// Builds the seven-slot answer read_serialized_result reads: text, numbered readings, numbered
// kinds wrapped in a one-element array, cut flag, rest, unread and proxies. A mark "@N" in the
// text refers to reading N, which is checked against kind N. The malformed-form cases drop or
// retype these slots one at a time.
Json answer(const std::string& text, const std::vector<Json>& readings, const std::vector<Json>& kinds,
            bool cut = false, int64_t rest = 0, int64_t unread = 0, int64_t proxies = 0) {
  return Arr({S(text), Numbered(readings), Arr({Numbered(kinds)}), B(cut), I(rest), I(unread), I(proxies)});
}

// Flattens a SerializedRead into one string a test can compare. Any non-empty error text becomes
// just "error". Otherwise the result is the compact JSON of the data, then " cut" if the cut flag
// is set, then " skipped N" when skipped is non-zero. Rest 5 in the answer shows up as " skipped
// 5".
std::string data_of(const Json& form) {
  SerializedRead r = read_serialized_result(form);
  if (!r.error.empty()) return "error";
  return to_json_compact(r.data) + (r.cut ? " cut" : "") + (r.skipped ? " skipped " + std::to_string(r.skipped) : "");
}

// A list's reading as the page packs it into one text.
Json list(const std::string& how, int64_t length, int64_t read, const std::string& text) {
  // Packs the how letter, the list's length, the count read and the text into one string. For
  // example, list("a", 2, 2, "[1,2]") gives "a2,2,[1,2]". Length and count read are kept apart: a
  // length above the count gives a cut result, and a count above the length is refused.
  return S(how + std::to_string(length) + "," + std::to_string(read) + "," + text);
}
Json object(const std::string& text, std::vector<std::pair<std::string, std::string>> others = {}) {
  // The reading starts with "o" and the page's own text. It is followed by name/text pairs; the
  // cases show node, error, set and map kinds taking the texts under N, E, S and P.
  std::vector<Json> items = {S("o"), S(text)};
  for (auto& [k, t] : others) {
    items.push_back(S(k));
    items.push_back(S(t));
  }
  return Numbered(items);
}

TEST(ScriptSerialized, TextWithoutMarksIsTheData) {
  EXPECT_EQ(data_of(answer(R"({"a":[1,"x@1",{"b":null}],"c":true})", {}, {})), R"({"a":[1,"x@1",{"b":null}],"c":true})");
  EXPECT_EQ(data_of(answer(R"("a\"@0")", {}, {})), R"("a\"@0")");
  // The rest count rides along with parsed data instead of cutting it.
  EXPECT_EQ(data_of(answer(R"({"s":"xx","n":1})", {}, {}, false, 5)), R"({"s":"xx","n":1} skipped 5)");
  // Cut: the text as it was read, never parsed.
  EXPECT_EQ(data_of(answer(R"([1,2,)", {}, {}, true)), R"("[1,2," cut)");
  // A trailing comma is not JSON, so an uncut text that fails to parse is an error, not a string.
  EXPECT_EQ(data_of(answer(R"({"a":1,})", {}, {})), "error");
}

// One marked object written by the browser's kind of it: what the page read
// against what the browser sees.
TEST(ScriptSerialized, EachMarkByItsKind) {
  // The browser's own text for a date wins over whatever the page read, as the "forged" case
  // shows.
  const Json dated = Json{{"type", "date"}, {"value", "2001-01-01T00:00:00.000Z"}};
  const Json node = Json{{"type", "node"}, {"value", {{"localName", "p"}, {"attributes", {{"id", "x"}}}}}};
  // One reading carries every alternative text, so each kind shows which one the reader picks. An
  // object takes its own {"k":1}, a node takes N, an error E, a set S and a map P, and a proxy
  // takes none.
  const Json members = object(R"({"k":1})", {{"N", R"("<P#x> is")"}, {"E", R"("E: m")"}, {"S", "[1]"}, {"P", "{}"}});
  struct Case {
    const char* name;
    Json reading;
    Json kind;
    const char* want;
  };
  // Read in part: a length of 4294967295 against 2 read makes the result the raw text, marked cut.
  // A regexp gives {} and a window a fixed note whatever the page read. An invalid date gives
  // null.
  const Case cases[] = {
      {"array", list("a", 2, 2, R"(["a",1])"), Kind("array"), R"(["a",1])"},
      {"array read in part", list("a", 4294967295, 2, "[null,null"), Kind("array"), R"("[null,null" cut)"},
      // A proxy the page could not tell answered by its traps: not read.
      {"proxy of an array", list("a", 1, 1, "[1]"), Kind("proxy"), R"("<unreadable: a proxy>")"},
      {"typed array", list("t", 3, 3, "[1,2,44]"), Kind("typedarray"), "[1,2,44]"},
      {"node list", list("i", 1, 1, R"(["<li>"])"), Kind("nodelist"), R"(["<li>"])"},
      {"collection", list("i", 0, 0, "[]"), Kind("htmlcollection"), "[]"},
      {"list with an item function", list("i", 2, 2, R"(["x","y"])"), Kind("platformobject"), R"(["x","y"])"},
      {"arguments", list("g", 2, 2, R"([1,"a"])"), Kind("object"), R"([1,"a"])"},
      {"object by its members", members, Kind("object"), R"({"k":1})"},
      {"proxy by its members", members, Kind("proxy"), R"("<unreadable: a proxy>")"},
      {"node by the name it gives", members, node, R"("<P#x> is")"},
      {"node by the browser", object("{}"), node, R"("<p#x> is not data - map it to text/attributes first")"},
      {"error by its text", members, Kind("error"), R"("E: m")"},
      {"error without its text", object("{}"), Kind("error"), R"("Error")"},
      {"set by its entries", members, Kind("set"), "[1]"},
      {"map by its entries", members, Kind("map"), "{}"},
      {"date by the browser's text", object(R"("forged")"), dated, R"("2001-01-01T00:00:00.000Z")"},
      {"date the browser gives no text", object(R"("own")"), Kind("date"), R"("own")"},
      {"invalid date", object("{}"), Json{{"type", "date"}, {"value", "Invalid Date"}}, "null"},
      {"regexp", object(R"({"k":1})"), Kind("regexp"), "{}"},
      {"window", object(R"({"k":1})"), Kind("window"), R"("<Window> is not data")"},
      // The page's reading where the browser sees otherwise.
      {"array read by its members", members, Kind("array"), "error"},
      {"object read as an array", list("a", 1, 1, "[1]"), Kind("object"), "error"},
      {"typed array read by its members", members, Kind("typedarray"), "error"},
      {"object read as a typed array", list("t", 1, 1, "[1]"), Kind("object"), "error"},
      {"node list read by its members", members, Kind("nodelist"), "error"},
      {"map not read by its entries", object("{}"), Kind("map"), "error"},
      {"set not read by its entries", object("{}"), Kind("set"), "error"},
      {"list whose length was not its own", list("t", -1, 0, "[]"), Kind("typedarray"), "error"},
      {"list longer than its length", list("a", 1, 2, "[1,2]"), Kind("array"), "error"},
      {"no how", Numbered({}), Kind("object"), "error"},
      {"unknown how", Numbered({S("q"), S("{}")}), Kind("object"), "error"},
      {"list without its text", Numbered({S("a"), I(1), I(1)}), Kind("array"), "error"},
      {"reading without its text", Numbered({S("o")}), Kind("object"), "error"},
      {"mark without its text", Numbered({S("o"), S("{}"), S("N")}), Kind("node"), "error"},
      {"other text not a text", Numbered({S("o"), S("{}"), S("N"), I(1)}), Kind("node"), "error"},
  };
  // Each case is the only reading and the whole text is "@0", so the result is exactly that
  // reading's data.
  for (const Case& c : cases) {
    const std::string got = data_of(answer("@0", {c.reading}, {c.kind}));
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST(ScriptSerialized, MarksInsideMarks) {
  // A list of an object whose reading holds a list, each read once.
  const std::vector<Json> readings = {list("a", 2, 2, R"([@1,"@2"])"), object(R"({"d":@2})"), list("a", 1, 1, "[3]")};
  // Reading 0 holds @1, the object whose @2 resolves to [3]. The quoted "@2" inside reading 0 is a
  // string, not a mark, so each reading is used once.
  EXPECT_EQ(data_of(answer("@0", readings, {Kind("array"), Kind("object"), Kind("array")})), R"([{"d":[3]},"@2"])");
  // The same reading marked twice, or a mark of no reading.
  EXPECT_EQ(data_of(answer("[@0,@0]", {list("a", 0, 0, "[]")}, {Kind("array")})), "error");
  // @1 names a reading that does not exist.
  EXPECT_EQ(data_of(answer("[@1]", {list("a", 0, 0, "[]")}, {Kind("array")})), "error");
  // A mark with no number after "@".
  EXPECT_EQ(data_of(answer("[@]", {}, {})), "error");
  // A reading is given but has no kind to check it against.
  EXPECT_EQ(data_of(answer("@0", {list("a", 0, 0, "[]")}, {})), "error");
  // A reading that marks itself.
  EXPECT_EQ(data_of(answer("@0", {list("a", 1, 1, "[@0]")}, {Kind("array")})), "error");
  // Readings nested far deeper than a page walk.
  std::vector<Json> chain, kinds;
  // Reading i holds only a mark of reading i + 1, so resolving @0 nests 5000 deep; the expected
  // answer is an error text.
  for (int i = 0; i < 5000; ++i) {
    chain.push_back(list("a", 1, 1, "[@" + std::to_string(i + 1) + "]"));
    kinds.push_back(Kind("array"));
  }
  EXPECT_EQ(data_of(answer("@0", chain, kinds)), "error");
}

TEST(ScriptSerialized, MalformedFormsAnswerWithAnErrorText) {
  Json misnumbered = Numbered({list("a", 0, 0, "[]")});
  // The only reading now sits under key "1" at position 0, so readings no longer match their
  // positions.
  misnumbered["value"][0][0] = "1";
  struct Case {
    const char* name;
    Json form;
  };
  // Each case breaks one thing. "wrong length" gives four slots instead of seven, and the rest
  // retype, negate or leave out a single slot, or pass no array at all.
  const Case cases[] = {
      {"not an array", I(0)},
      {"no value", Json{{"type", "array"}}},
      {"wrong length", Arr({S("1"), Numbered({}), Arr({Numbered({})}), B(false)})},
      {"text not a text", Arr({I(1), Numbered({}), Arr({Numbered({})}), B(false), I(0), I(0), I(0)})},
      {"readings an array", Arr({S("1"), Arr({}), Arr({Numbered({})}), B(false), I(0), I(0), I(0)})},
      {"readings not numbered", Arr({S("@0"), misnumbered, Arr({Numbered({Kind("array")})}), B(false), I(0), I(0), I(0)})},
      {"kinds not wrapped", Arr({S("1"), Numbered({}), Numbered({}), B(false), I(0), I(0), I(0)})},
      {"cut not a truth value", Arr({S("1"), Numbered({}), Arr({Numbered({})}), S("no"), I(0), I(0), I(0)})},
      {"rest negative", Arr({S("1"), Numbered({}), Arr({Numbered({})}), B(false), I(-1), I(0), I(0)})},
      {"rest not a number", Arr({S("1"), Numbered({}), Arr({Numbered({})}), B(false), S("1"), I(0), I(0)})},
      {"unread negative", Arr({S("1"), Numbered({}), Arr({Numbered({})}), B(false), I(0), I(-1), I(0)})},
      {"unread not a number", Arr({S("1"), Numbered({}), Arr({Numbered({})}), B(false), I(0), S("1"), I(0)})},
      {"proxies negative", Arr({S("1"), Numbered({}), Arr({Numbered({})}), B(false), I(0), I(0), I(-1)})},
      {"a string", Json("text")},
      {"null", Json()},
  };
  // Three things hold for every case: no exception escapes, an error text is set and the data
  // stays null. Callers can therefore test the error text alone.
  for (const Case& c : cases) {
    SerializedRead r;
    EXPECT_NO_THROW(r = read_serialized_result(c.form)) << c.name;
    EXPECT_FALSE(r.error.empty()) << c.name << ": " << to_json_compact(r.data);
    EXPECT_TRUE(r.data.is_null()) << c.name;
  }
}

TEST(ScriptSerialized, AListReadingPackedAmissIsRefused) {
  // Each bad form is missing a part, has an empty, negative or oversized number, or reads more
  // than its length. "o" and "x" are refused as list letters.
  const char* packed[] = {"a", "a2", "a2,", "a2,2", "a,2,[1,2]", "a2,,[1,2]", "a2,3,[1,2]", "a-2,0,[]",
                          "a1,-1,[]", "o2,2,[1,2]", "x1,1,[1]", "a99999999999999999999,1,[1]"};
  for (const char* p : packed) EXPECT_EQ(data_of(answer("@0", {S(p)}, {Kind("array")})), "error") << p;
  // The same list in either form.
  EXPECT_EQ(data_of(answer("@0", {S("a2,2,[1,2]")}, {Kind("array")})), "[1,2]");
  EXPECT_EQ(data_of(answer("@0", {Numbered({S("a"), I(2), I(2), S("[1,2]")})}, {Kind("array")})), "[1,2]");
  // A negative length is refused even when the count read and the text agree with each other.
  EXPECT_EQ(data_of(answer("@0", {S("a-1,2,[1,2]")}, {Kind("array")})), "error");
}

TEST(ScriptSerialized, ACutAnswerSaysSoAndAKnownRestIsCounted) {
  // The SerializedRead fields go data, cut, skipped, error, then unread and proxies, as the later
  // cases with 3 show. Here the cut flag alone drives the first note. "[1,2" is 4 characters,
  // hence "cut at 4".
  Json reply = walked_reply(SerializedRead{Json("[1,2"), true, 0, ""});
  ScriptData d = build_script_result(reply, 2);
  EXPECT_EQ(d.result, "[1,2");
  EXPECT_EQ(d.message,
            "ran in tab [2] - result cut at 4 characters (the rest was too large to read): return less - pick fields, "
            "slice text, or page through it");
  // A rest of 40000 with the 7 characters of ["abc"] matches the expected figures: 40000 + 7 -
  // 30000 = 10007 dropped past 30000.
  reply = walked_reply(SerializedRead{Json::array({"abc"}), false, 40000, ""});
  d = build_script_result(reply, 1);
  EXPECT_EQ(d.result, R"(["abc"])");
  EXPECT_EQ(d.message,
            "ran in tab [1] - result cut at 30000 characters (10007 more dropped): return less - pick fields, slice "
            "text, or page through it");
  // Members that look like a cut note are the result's own data.
  Json note = Json::object();
  // A member named __cut in the result's own data adds no note, and the data comes back unchanged.
  note["__cut"] = 99999;
  note["text"] = "x";
  d = build_script_result(walked_reply(SerializedRead{note, false, 0, ""}), 1);
  EXPECT_EQ(d.result, note);
  EXPECT_EQ(d.message, "ran in tab [1]");
}

TEST(ScriptSerialized, AProxyIsReadThroughTheTargetTheBrowserNames) {
  auto property = [](const std::string& name, Json value) { return Json{{"name", name}, {"value", std::move(value)}}; };
  // The objectId values only tell target and handler apart.
  const Json target = Json{{"type", "object"}, {"objectId", "7.1"}};
  const Json handler = Json{{"type", "object"}, {"objectId", "7.2"}};
  const Json live = Json{{"type", "boolean"}, {"value", false}};
  Json props = Json{{"result", Json::array()},
                    {"internalProperties", Json::array({property("[[Handler]]", handler), property("[[Target]]", target),
                                                        property("[[IsRevoked]]", live)})}};
  // The target is picked out by its "[[Target]]" name even though the handler comes first in the
  // list.
  const Json* got = proxy_target(props);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(*got, target);
  // A revoked proxy has no target; a member named like one is no internal one.
  const Json none = Json{{"type", "object"}, {"subtype", "null"}, {"value", nullptr}};
  // A revoked proxy's target is a null object, so no target is returned.
  props["internalProperties"][1] = property("[[Target]]", none);
  EXPECT_EQ(proxy_target(props), nullptr);
  // A "[[Target]]" among ordinary members under "result" is not taken.
  EXPECT_EQ(proxy_target(Json{{"result", Json::array({property("[[Target]]", target)})}}), nullptr);
  EXPECT_EQ(proxy_target(Json::array()), nullptr);
  // The message says the result was a proxy, beside what else it says.
  Json reply = walked_reply(SerializedRead{Json::object({{"k", 1}}), false, 0, ""});
  // The proxy flag on the reply adds its own note. At 227 it follows the cut note, joined by " -
  // ".
  reply["proxy"] = true;
  EXPECT_EQ(build_script_result(reply, 1).message, "ran in tab [1] - the result is a proxy: read through its target");
  reply = walked_reply(SerializedRead{Json("[1,2"), true, 0, ""});
  reply["proxy"] = true;
  EXPECT_EQ(build_script_result(reply, 2).message,
            "ran in tab [2] - result cut at 4 characters (the rest was too large to read): return less - pick fields, "
            "slice text, or page through it - the result is a proxy: read through its target");
}

TEST(ScriptSerialized, MembersLeftUnreadAreCountedInTheMessage) {
  // The sixth slot of the answer, unread, comes out as r.unread.
  SerializedRead r = read_serialized_result(answer(R"({"a":1})", {}, {}, false, 0, 2));
  ASSERT_TRUE(r.error.empty());
  EXPECT_EQ(r.unread, 2u);
  // The count picks the word: "members" for 2 and 3, "member" for 1. A count of 0 adds no note.
  EXPECT_EQ(build_script_result(walked_reply(r), 1).message, "ran in tab [1] - 2 members keyed by a symbol not read");
  r.unread = 1;
  Json reply = walked_reply(r);
  reply["proxy"] = true;
  // The unread note comes after the proxy note.
  EXPECT_EQ(build_script_result(reply, 1).message,
            "ran in tab [1] - the result is a proxy: read through its target - 1 member keyed by a symbol not read");
  r.unread = 0;
  EXPECT_EQ(build_script_result(walked_reply(r), 1).message, "ran in tab [1]");
  // The fifth aggregate field is unread, so 3 here lands after the cut note.
  reply = walked_reply(SerializedRead{Json("[1,2"), true, 0, "", 3});
  EXPECT_EQ(build_script_result(reply, 2).message,
            "ran in tab [2] - result cut at 4 characters (the rest was too large to read): return less - pick fields, "
            "slice text, or page through it - 3 members keyed by a symbol not read");
}

TEST(ScriptSerialized, ProxiesInsideAreCountedInTheMessage) {
  // The seventh slot, proxies, comes out as r.proxies.
  SerializedRead r = read_serialized_result(answer(R"([{"a":1}])", {}, {}, false, 0, 0, 1));
  ASSERT_TRUE(r.error.empty());
  EXPECT_EQ(r.proxies, 1u);
  EXPECT_EQ(build_script_result(walked_reply(r), 1).message,
            "ran in tab [1] - 1 proxy inside it read through its target");
  r.proxies = 2;
  r.unread = 1;
  Json reply = walked_reply(r);
  reply["proxy"] = true;
  // The notes come in a fixed order: top-level proxy, proxies inside, then unread members. The
  // inside note is plural for 2, with "their targets".
  EXPECT_EQ(build_script_result(reply, 1).message,
            "ran in tab [1] - the result is a proxy: read through its target - 2 proxies inside it read through their "
            "targets - 1 member keyed by a symbol not read");
  // The sixth aggregate field is proxies; its note follows the cut note.
  reply = walked_reply(SerializedRead{Json("[1,2"), true, 0, "", 0, 3});
  EXPECT_EQ(build_script_result(reply, 2).message,
            "ran in tab [2] - result cut at 4 characters (the rest was too large to read): return less - pick fields, "
            "slice text, or page through it - 3 proxies inside it read through their targets");
}

}  // namespace
}  // namespace qv
