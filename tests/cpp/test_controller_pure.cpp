#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "controller/actions.hpp"
#include "controller/input/fields.hpp"
#include "controller/input/types.hpp"
#include "controller/keys.hpp"
#include "controller/script/awaits.hpp"
#include "controller/script/text.hpp"
#include "core/paths.hpp"
#include "tree/element_config.hpp"

namespace qv {
namespace {

Json J(const char* text) { return Json::parse(text); }

// Reads a whole file through read_file. A failed read is recorded as a test failure and returns
// the empty string, so later comparisons fail without ending the test.
std::string slurp(const std::string& path) {
  std::string s;
  EXPECT_TRUE(read_file(path, s)) << path;
  return s;
}

// Binary mode with truncation writes the bytes exactly as given, so tests can plant CR bytes and
// arbitrary byte content in work files.
void spit(const std::string& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << data;
}

// Makes a unique directory from the XXXXXX template (mkdtemp fills it in place) and removes it and
// everything in it on destruction.
struct TempDir {
  std::string path;
  TempDir() {
    char tmpl[] = "/tmp/qv_ctl_XXXXXX";
    path = ::mkdtemp(tmpl);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
};

// A stop event whose answer depends only on how many times it has been asked. With set_after 1,
// the first call answers false and every later call answers true; with the default -1 it never
// answers true.
class FakeStop : public StopEvent {
 public:
  int calls = 0;
  int set_after = -1;  // is_set() answers true from this call on (0-based)
  Result<bool> is_set() override {
    // The answer is computed before calls is incremented, so 0-based call number set_after is the
    // first one that sees true.
    bool v = set_after >= 0 && calls >= set_after;
    ++calls;
    return v;
  }
};

// dir is declared before ctx, so it is built before the constructor uses its path and destroyed
// only after the context. The scanner's own directory is the browser subdirectory.
struct Ctx {
  TempDir dir;
  std::unique_ptr<ActionContext> ctx;
  explicit Ctx(std::shared_ptr<StopEvent> stop = nullptr, bool single_tab = false) {
    auto scanner = new_scanner_state(path_join(dir.path, "browser"), 1, dir.path, false, &load_element_config);
    auto r = new_action_context(dir.path, std::nullopt, single_tab, scanner, std::move(stop));
    EXPECT_TRUE(r.ok());
    ctx = std::move(*r);
  }
};

// ---------------------------------------------------------------- arguments

// The page functions' lists of the input types that take text, all built
// from one table.
TEST(InputTypes, ListsFromOneTable) {
  // The four lists are cuts of one table. Typed followed by OwnFormat gives All, and Limited is
  // Typed without number.
  EXPECT_EQ(text_input_types_json(TextInputTypes::All),
            R"(["text","search","url","tel","email","password","number","date","time","datetime-local","month",)"
            R"("week"])");
  EXPECT_EQ(text_input_types_json(TextInputTypes::Typed),
            R"(["text","search","url","tel","email","password","number"])");
  EXPECT_EQ(text_input_types_json(TextInputTypes::Limited), R"(["text","search","url","tel","email","password"])");
  EXPECT_EQ(text_input_types_json(TextInputTypes::OwnFormat), R"(["date","time","datetime-local","month","week"])");
  // Gives one format hint for each OwnFormat type, in the same order as that list.
  EXPECT_EQ(own_formats_json(),
            R"J({"date":"YYYY-MM-DD","time":"HH:MM (24-hour)","datetime-local":"YYYY-MM-DDTHH:MM",)J"
            R"J("month":"YYYY-MM","week":"YYYY-Www"})J");
}

// Whitespace around the text is trimmed and case is ignored. true, yes, on, 1 and checked name the
// checked state, and false, no, off, 0 and unchecked name the cleared state. Empty text, other
// words, "10" and a word split by a space name no state.
TEST(InputBoxes, TextsNamingAState) {
  const std::vector<std::pair<const char*, std::optional<bool>>> cases = {
      {"true", true},   {" YES ", true},  {"On", true},       {"1", true},  {"checked\n", true},
      {"false", false}, {"no", false},    {"OFF", false},     {"0", false}, {" Unchecked", false},
      {"", std::nullopt}, {"maybe", std::nullopt}, {"10", std::nullopt}, {"check", std::nullopt},
      {"t rue", std::nullopt}};
  for (const auto& [text, want] : cases) EXPECT_EQ(box_state_named(text), want) << text;
}

// A checkbox may be set either way, but a radio button may only be turned on. The label argument
// is quoted verbatim at the start of each refusal.
TEST(InputBoxes, WantedStateOrRefusal) {
  EXPECT_EQ(*wanted_box_state(FieldKind::Checkbox, "no", "[3] (Box)"), false);
  EXPECT_EQ(*wanted_box_state(FieldKind::Radio, "yes", "[4] (Pro)"), true);
  auto cleared = wanted_box_state(FieldKind::Radio, "off", "[4] (Pro)");
  ASSERT_FALSE(cleared.ok());
  EXPECT_EQ(cleared.error().message,
            "[4] (Pro) is a radio button and cannot be cleared - choose another option of its group instead");
  // An unrecognised word is refused with both accepted word lists, and the rejected text is
  // quoted.
  auto odd = wanted_box_state(FieldKind::Checkbox, "maybe", "[3] (Box)");
  ASSERT_FALSE(odd.ok());
  EXPECT_EQ(odd.error().message,
            "[3] (Box) is a checkbox - input takes true, yes, on, 1 or checked to check it, or false, no, off, 0 or "
            "unchecked to clear it (click toggles it), not \"maybe\"");
}

// Numbers truncate toward zero (12.9 gives 12, -12.9 gives -12), booleans give 1 and 0, and
// out-of-range numbers clamp, so the uint64 maximum and 1e300 both give the int64 maximum. Strings
// may only hold surrounding spaces, one sign and decimal digits; leading zeros are fine, but a
// string outside the int64 range is refused, not clamped. Fractions, units, hex, doubled signs,
// null, arrays and objects are refused.
TEST(ControllerArgs, JsonToI64) {
  struct Case { const char* json; std::optional<int64_t> want; };
  const Case cases[] = {
      {"12", 12}, {"-3", -3}, {"12.9", 12}, {"-12.9", -12}, {"true", 1}, {"false", 0},
      {"\" +7 \"", 7}, {"\"007\"", 7}, {"\"-9223372036854775808\"", std::numeric_limits<int64_t>::min()},
      {"18446744073709551615", std::numeric_limits<int64_t>::max()}, {"1e300", std::numeric_limits<int64_t>::max()},
      {"\"9223372036854775808\"", std::nullopt}, {"\"\"", std::nullopt}, {"\"+\"", std::nullopt},
      {"\"1.5\"", std::nullopt}, {"\"12px\"", std::nullopt}, {"\"0x10\"", std::nullopt}, {"\"+-1\"", std::nullopt},
      {"null", std::nullopt}, {"[1]", std::nullopt}, {"{}", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(json_to_i64(J(c.json)), c.want) << c.json;
}

// Whole numbers keep a trailing .0 (30 gives "30.0"), and large and small values are written out
// in full without an exponent (1e20 gives 21 digits then ".0", and 1.5e-7 gives "0.00000015").
// Infinities and NaN become the words inf, -inf and NaN.
TEST(ControllerArgs, FullFloatText) {
  struct Case { double d; const char* want; };
  const Case cases[] = {{1, "1.0"}, {1.5, "1.5"}, {0.25, "0.25"}, {30, "30.0"}, {0, "0.0"}, {-2.5, "-2.5"},
                        {1e20, "100000000000000000000.0"}, {1.5e-7, "0.00000015"}, {0.1, "0.1"},
                        {std::numeric_limits<double>::infinity(), "inf"}, {-std::numeric_limits<double>::infinity(), "-inf"},
                        {std::nan(""), "NaN"}};
  for (const auto& c : cases) EXPECT_EQ(full_float_text(c.d), c.want) << c.want;
}

// 1 and 1.0 count as equal at top level and inside arrays, and object key order is ignored.
// However, {"a":1} and {"a":1.0} are unequal, a string never equals a number, and arrays of
// different lengths differ.
TEST(ControllerArgs, JsonEqualNumbers) {
  EXPECT_TRUE(json_equal_numbers(J("[0,120,0,0]"), J("[0,120.0,0,0]")));
  EXPECT_TRUE(json_equal_numbers(J("1"), J("1.0")));
  EXPECT_FALSE(json_equal_numbers(J("[0,1]"), J("[0,1,2]")));
  EXPECT_FALSE(json_equal_numbers(J("{\"a\":1}"), J("{\"a\":1.0}")));
  EXPECT_TRUE(json_equal_numbers(J("{\"a\":1,\"b\":2}"), J("{\"b\":2,\"a\":1}")));
  EXPECT_FALSE(json_equal_numbers(J("\"1\""), J("1")));
  EXPECT_TRUE(json_equal_numbers(J("null"), J("null")));
}

// With ids 1 to 57 mapped, every spelling resolves to 12: numbers truncate (12.9 gives 12), and
// strings may carry a plus sign or leading zeros.
TEST(ControllerArgs, ResolveElementId) {
  Json mapping = Json::object();
  for (int i = 1; i <= 57; ++i) mapping[std::to_string(i)] = J("{\"rect\":[1,2,3,4]}");
  for (const char* id : {"12", "\"12\"", "12.0", "12.9", "\"+12\"", "\"012\""}) {
    auto r = resolve_element_id(mapping, J(id));
    ASSERT_TRUE(r.ok()) << id;
    EXPECT_EQ(*r, 12);
  }
  // true is read as the id 1.
  EXPECT_EQ(*resolve_element_id(mapping, J("true")), 1);
  // A missing id is refused with the mapped ids given as a range, and the message tells the caller
  // to re-read the tree.
  EXPECT_EQ(resolve_element_id(mapping, J("90")).error().message,
            "no element [90] in the current element_tree (available ids: 1-57). Ids are re-assigned on every scan — "
            "re-read the latest tree and use an id from it.");
  EXPECT_EQ(resolve_element_id(mapping, J("\"\"")).error().message, "'' is not a valid element id");
  // null is quoted as 'None' in the refusal.
  EXPECT_EQ(resolve_element_id(mapping, J("null")).error().message, "'None' is not a valid element id");
  EXPECT_EQ(resolve_element_id(mapping, J("\"abc\"")).error().message, "'abc' is not a valid element id");
  // An empty mapping restricts nothing, so 999 is returned as it is.
  EXPECT_EQ(*resolve_element_id(Json::object(), J("999")), 999);
  // A mapping whose only key is not a number counts as having no available ids. A single id 4 is
  // shown as the range 4-4.
  EXPECT_NE(resolve_element_id(J("{\"x\":{}}"), J("3")).error().message.find("(available ids: none)"), std::string::npos);
  EXPECT_NE(resolve_element_id(J("{\"4\":{}}"), J("3")).error().message.find("(available ids: 4-4)"), std::string::npos);
}

// element_rect needs a rect of four numbers. Three entries (element 2), a string entry (3), no
// rect (5), a non-object entry (6) or no entry (99) each give an error; only element 2's message
// is checked word for word.
TEST(ControllerArgs, ElementRectAndLabel) {
  Json m = J(R"({"1":{"rect":[0,0,800,600]},"2":{"rect":[10,20,30]},"3":{"rect":[1,"2",3,4]},
               "4":{"rect":[10.5,20,30,40],"name":"","role":"button","tag":"button"},"5":{"tag":""},"6":7})");
  auto r = element_rect(m, 4);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ((*r)[0], 10.5);
  const std::string geo = "element [2] has no geometry in the current scan — rescan before acting on it";
  EXPECT_EQ(element_rect(m, 2).error().message, geo);
  for (int64_t n : {3, 5, 6, 99}) EXPECT_FALSE(element_rect(m, n).ok()) << n;
  // With an empty name, the label is the role in parentheses, so element 4 gives "(button)".
  // Entries without label data, non-objects and missing ids give empty text.
  EXPECT_EQ(element_label(m, 4), "(button)");
  EXPECT_EQ(element_label(m, 5), "");
  EXPECT_EQ(element_label(m, 6), "");
  EXPECT_EQ(element_label(m, 99), "");
}

// ---------------------------------------------------------------- keys

TEST(ControllerKeys, ParseKeyCombo) {
  // A '+' that would otherwise leave an empty part becomes the key itself: "+" and "++" give
  // ["+"], and "ctrl++" gives ctrl and +. A single trailing '+' is dropped ("ctrl+" gives ctrl),
  // and "a++b" keeps the second '+' with b. Parts are trimmed, the non-ASCII bytes around '+' in
  // the last case are trimmed like spaces, and blank text gives no parts.
  struct Case { const char* text; std::vector<std::string> want; };
  const Case cases[] = {
      {"ctrl + a", {"ctrl", "a"}}, {"+", {"+"}}, {"ctrl++", {"ctrl", "+"}}, {"++", {"+"}}, {"ctrl+", {"ctrl"}},
      {"a++b", {"a", "+b"}}, {"", {}}, {" \t\n", {}}, {"shift\xC2\xA0+\xC2\xA0tab", {"shift", "tab"}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_key_combo(c.text), c.want) << c.text;
}

TEST(ControllerKeys, ResolveKey) {
  // Each case gives a name and the expected key, code, key number, text and modifier bit.
  struct Case { const char* name; const char* key; const char* code; uint64_t number; const char* text; int bit; };
  // Aliases such as esc, return, pgdn, control, super and opt map to one CDP key. Modifiers carry
  // their mask bit: Alt 1, Control 2, Meta 4. Shifted punctuation uses the physical key it shares,
  // so "!" gives Digit1 and 49, and "+" gives Equal and 187. A character with no known key still
  // resolves, with an empty code and the number 0.
  const Case cases[] = {
      {"esc", "Escape", "Escape", 27, "", 0},      {"return", "Enter", "Enter", 13, "\r", 0},
      {"space", " ", "Space", 32, " ", 0},         {"pgdn", "PageDown", "PageDown", 34, "", 0},
      {"f12", "F12", "F12", 123, "", 0},           {"f1", "F1", "F1", 112, "", 0},
      {"control", "Control", "ControlLeft", 17, "", 2}, {"super", "Meta", "MetaLeft", 91, "", 4},
      {"opt", "Alt", "AltLeft", 18, "", 1},        {"a", "a", "KeyA", 65, "a", 0},
      {"7", "7", "Digit7", 55, "7", 0},            {"!", "!", "Digit1", 49, "!", 0},
      {")", ")", "Digit0", 48, ")", 0},            {"(", "(", "Digit9", 57, "(", 0},
      {"+", "+", "Equal", 187, "+", 0},            {"?", "?", "Slash", 191, "?", 0},
      {"\xC3\xA9", "\xC3\xA9", "", 0, "\xC3\xA9", 0},
  };
  for (const auto& c : cases) {
    auto k = resolve_key(c.name);
    ASSERT_TRUE(k) << c.name;
    EXPECT_EQ(k->key, c.key) << c.name;
    EXPECT_EQ(k->code, c.code) << c.name;
    EXPECT_EQ(k->code_number, c.number) << c.name;
    EXPECT_EQ(k->text, c.text) << c.name;
    EXPECT_EQ(k->modifier_bit, c.bit) << c.name;
  }
  // Unknown words, "+b", "1.5", control characters and empty text resolve to nothing.
  for (const char* bad : {"foo", "+b", "1.5", "\x7f", "\t", ""}) EXPECT_FALSE(resolve_key(bad)) << bad;
}

// Parses a keyboard value and builds its events, one compact JSON line per event. On a parse
// failure it returns "ERR " followed by the parse error.
std::string events_text(const char* value) {
  auto parsed = parse_keyboard_value(J(value));
  if (!parsed.combo) return "ERR " + parsed.error;
  std::string out;
  for (const auto& e : combo_events(parsed.combo->keys)) out += to_json_compact(e) + "\n";
  return out;
}

TEST(ControllerKeys, ComboEvents) {
  // Keys go down in the written order and come up in reverse. Each event's modifiers field is the
  // mask held at that moment, so Shift's own keyDown already includes itself (2 + 8 = 10), its
  // keyUp drops back to 2, and Control's keyUp reports 0.
  EXPECT_EQ(events_text("\"Ctrl + Shift + T\""),
            "{\"type\":\"keyDown\",\"key\":\"Control\",\"code\":\"ControlLeft\",\"windowsVirtualKeyCode\":17,\"nativeVirtualKeyCode\":17,\"modifiers\":2}\n"
            "{\"type\":\"keyDown\",\"key\":\"Shift\",\"code\":\"ShiftLeft\",\"windowsVirtualKeyCode\":16,\"nativeVirtualKeyCode\":16,\"modifiers\":10}\n"
            "{\"type\":\"keyDown\",\"key\":\"T\",\"code\":\"KeyT\",\"windowsVirtualKeyCode\":84,\"nativeVirtualKeyCode\":84,\"modifiers\":10}\n"
            "{\"type\":\"keyUp\",\"key\":\"T\",\"code\":\"KeyT\",\"windowsVirtualKeyCode\":84,\"nativeVirtualKeyCode\":84,\"modifiers\":10}\n"
            "{\"type\":\"keyUp\",\"key\":\"Shift\",\"code\":\"ShiftLeft\",\"windowsVirtualKeyCode\":16,\"nativeVirtualKeyCode\":16,\"modifiers\":2}\n"
            "{\"type\":\"keyUp\",\"key\":\"Control\",\"code\":\"ControlLeft\",\"windowsVirtualKeyCode\":17,\"nativeVirtualKeyCode\":17,\"modifiers\":0}\n");
  // The normalised form is lowercase and drops the spaces around '+'.
  EXPECT_EQ(parse_keyboard_value(J("\"Ctrl + Shift + T\"")).combo->normalised, "ctrl+shift+t");
  // The letter's key-down of each shortcut: text and editing command.
  struct Case { const char* value; const char* down; };
  // Shift alone turns the key uppercase and adds text. Ctrl or Meta shortcuts get an editing
  // command instead of text, and ctrl+alt+a and ctrl+shift+a get neither. A bare "A" is read as
  // the lowercase key, and the JSON number 5 is read as the digit key.
  const Case cases[] = {
      {"\"shift+a\"", R"({"type":"keyDown","key":"A","code":"KeyA","windowsVirtualKeyCode":65,"nativeVirtualKeyCode":65,"modifiers":8,"text":"A"})"},
      {"\"ctrl+a\"", R"({"type":"keyDown","key":"a","code":"KeyA","windowsVirtualKeyCode":65,"nativeVirtualKeyCode":65,"modifiers":2,"commands":["selectAll"]})"},
      {"\"cmd+c\"", R"({"type":"keyDown","key":"c","code":"KeyC","windowsVirtualKeyCode":67,"nativeVirtualKeyCode":67,"modifiers":4,"commands":["copy"]})"},
      {"\"meta+v\"", R"({"type":"keyDown","key":"v","code":"KeyV","windowsVirtualKeyCode":86,"nativeVirtualKeyCode":86,"modifiers":4,"commands":["paste"]})"},
      {"\"ctrl+x\"", R"({"type":"keyDown","key":"x","code":"KeyX","windowsVirtualKeyCode":88,"nativeVirtualKeyCode":88,"modifiers":2,"commands":["cut"]})"},
      {"\"ctrl+z\"", R"({"type":"keyDown","key":"z","code":"KeyZ","windowsVirtualKeyCode":90,"nativeVirtualKeyCode":90,"modifiers":2,"commands":["undo"]})"},
      {"\"ctrl+shift+z\"", R"({"type":"keyDown","key":"Z","code":"KeyZ","windowsVirtualKeyCode":90,"nativeVirtualKeyCode":90,"modifiers":10,"commands":["redo"]})"},
      {"\"ctrl+y\"", R"({"type":"keyDown","key":"y","code":"KeyY","windowsVirtualKeyCode":89,"nativeVirtualKeyCode":89,"modifiers":2,"commands":["redo"]})"},
      {"\"ctrl+alt+a\"", R"({"type":"keyDown","key":"a","code":"KeyA","windowsVirtualKeyCode":65,"nativeVirtualKeyCode":65,"modifiers":3})"},
      {"\"ctrl+shift+a\"", R"({"type":"keyDown","key":"A","code":"KeyA","windowsVirtualKeyCode":65,"nativeVirtualKeyCode":65,"modifiers":10})"},
      {"\"alt+a\"", R"({"type":"keyDown","key":"a","code":"KeyA","windowsVirtualKeyCode":65,"nativeVirtualKeyCode":65,"modifiers":1})"},
      {"\"!\"", R"({"type":"keyDown","key":"!","code":"Digit1","windowsVirtualKeyCode":49,"nativeVirtualKeyCode":49,"modifiers":0,"text":"!"})"},
      {"\"enter\"", R"({"type":"keyDown","key":"Enter","code":"Enter","windowsVirtualKeyCode":13,"nativeVirtualKeyCode":13,"modifiers":0,"text":"\r"})"},
      {"\"A\"", R"({"type":"keyDown","key":"a","code":"KeyA","windowsVirtualKeyCode":65,"nativeVirtualKeyCode":65,"modifiers":0,"text":"a"})"},
      {"5", R"({"type":"keyDown","key":"5","code":"Digit5","windowsVirtualKeyCode":53,"nativeVirtualKeyCode":53,"modifiers":0,"text":"5"})"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_keyboard_value(J(c.value));
    ASSERT_TRUE(parsed.combo) << c.value;
    auto events = combo_events(parsed.combo->keys);
    // Each key adds one keyDown and one keyUp, so the last keyDown sits at size/2 - 1; two keys
    // give four events and index 1.
    EXPECT_EQ(to_json_compact(events[events.size() / 2 - 1]), c.down) << c.value;
  }
  // A lone modifier is a valid combo: its keyDown includes its own bit (8), and its keyUp reports
  // 0.
  EXPECT_EQ(events_text("\"shift\""),
            "{\"type\":\"keyDown\",\"key\":\"Shift\",\"code\":\"ShiftLeft\",\"windowsVirtualKeyCode\":16,\"nativeVirtualKeyCode\":16,\"modifiers\":8}\n"
            "{\"type\":\"keyUp\",\"key\":\"Shift\",\"code\":\"ShiftLeft\",\"windowsVirtualKeyCode\":16,\"nativeVirtualKeyCode\":16,\"modifiers\":0}\n");
}

TEST(ControllerKeys, Refusals) {
  // null, empty text and blank text all get this one refusal.
  const std::string empty = "ERR keyboard needs a key in `value` - e.g. \"esc\", \"enter\" or \"ctrl+a\"";
  for (const char* v : {"null", "\"\"", "\"   \""}) EXPECT_EQ(events_text(v), empty) << v;
  // Four keys exceed the three-key limit, and the message quotes the normalised combo.
  EXPECT_EQ(events_text("\"Ctrl+Alt+Shift+A\""),
            "ERR 'ctrl+alt+shift+a' has 4 keys - a shortcut is at most 3, joined with '+'");
  // An unknown key is named in lowercase, together with the accepted names and a pointer to input
  // for typing text.
  EXPECT_EQ(events_text("\"ctrl+FOO\""),
            "ERR unknown key 'foo' in 'ctrl+foo' - use a named key (esc, enter, tab, space, backspace, delete, up, "
            "down, left, right, home, end, pageup, pagedown, f1-f12), a modifier (ctrl, cmd, alt, shift) or a single "
            "character. `keyboard` presses keys; to type text use `input`.");
  // The number 1.5 is read as the key '1.5' and refused as unknown.
  EXPECT_EQ(events_text("1.5").substr(0, 20), "ERR unknown key '1.5");
}

// ---------------------------------------------------------------- script texts

TEST(ControllerScript, NormaliseCode) {
  struct Case { const char* code; const char* want; };
  // Trims both ends of the text and removes one trailing run of semicolons, so "a; ;" keeps "a;".
  // A // comment after a semicolon, or on its own trailing line, is dropped. A comment holding an
  // apostrophe, one after code with no semicolon, and one that is the whole text are kept.
  const Case cases[] = {
      {"document.title; // the title", "document.title"},
      {"x = 1; // it's", "x = 1; // it's"},
      {"items.length\n// count\n// done", "items.length"},
      {"// only a comment", "// only a comment"},
      {"a;;;", "a"},
      {";;", ""},
      {"a; ;", "a;"},
      {"  const a = 1;\n  return a  \n", "const a = 1;\n  return a"},
      {"f() // no semicolon", "f() // no semicolon"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalise_code(c.code), c.want) << c.code;
  // The wrapped code sits on its own lines between the brackets, so a // comment left at its end
  // cannot swallow the closing bracket.
  EXPECT_EQ(expression_form("document.title"), "(\ndocument.title\n)");
  EXPECT_EQ(statement_form("return 1"), "(async () => {\nreturn 1\n})()");
  // The plain forms bind a parameter named await, so the word is an ordinary name in non-async
  // code. The probe builds the function with new Function without calling it, and the comma then
  // yields true, so it only checks that the code compiles.
  EXPECT_EQ(plain_statement_form("return 1"), "((await) => {\nreturn 1\n})()");
  EXPECT_EQ(plain_probe_expression("return 1"), "(new Function(\"await\", \"return 1\"), true)");
  for (const char* code : {"await f()", "const x = await(p);\nreturn x"}) {
    EXPECT_TRUE(may_await(code)) << code;
  }
  // Code without the word, or with it only inside a // comment, is not treated as awaiting.
  EXPECT_FALSE(may_await("const o = {price: 1};\nreturn o"));
  EXPECT_FALSE(may_await("// await nothing\nreturn 1"));
  // The word on its own, wherever it stands; inside a longer name it is none.
  for (const char* code : {"await", "x=await(p)", "(await p)", "return await\np", "[await]", "\xc2\xa0" "await(p)"}) {
    EXPECT_TRUE(may_await(code)) << code;
  }
  // Letters, digits, _ or $ on either side, or a preceding dot, make the word part of a longer
  // name or a property, so none of these counts.
  for (const char* code : {"const awaited = 1", "let awaitCount", "_await()", "$await", "a.awaiting", "await1",
                           "await_", "await$", "reawait()", "// awaits nothing\nreturn 1"}) {
    EXPECT_FALSE(may_await(code)) << code;
  }
  // The code is embedded as a string literal, with its newlines and quotes escaped.
  EXPECT_EQ(probe_expression("(\na\"\n)"), "(new Function(\"(\\na\\\"\\n)\"), true)");
  // The expression is passed to an async arrow so that a promise result is awaited. Given a window
  // key, the value stored at window[key] is passed as well, read inside try so a failing lookup
  // gives null. A third argument adds that key text as a further string argument.
  EXPECT_EQ(awaited_expression("(\nX\n)"), "(async (value) => await value)((\nX\n))");
  const std::string held = awaited_expression("(\nX\n)", "__qv1");
  EXPECT_NE(held.find("})((\nX\n), (() => { try { return window[\"__qv1\"]; }"), std::string::npos) << held;
  const std::string keyed = awaited_expression("(\nX\n)", "__qv1", "42");
  EXPECT_NE(keyed.find("C.keptTarget(value, key) !== undefined) return box(value);"), std::string::npos) << keyed;
  EXPECT_NE(keyed.find("return window[\"__qv1\"]; } catch (e) { return null; } })(), \"42\")"), std::string::npos)
      << keyed;
  // Both timeout texts name 10 s; never_settles_text also names the tab in brackets.
  EXPECT_EQ(never_settles_text(3),
            "script error in tab [3]: Error: stopped after 10s without finishing - work that never settles");
  EXPECT_EQ(endless_loop_text(), "stopped after 10s without finishing - an endless loop");
  // The conversion function contains no __MAX__ text and does contain 30000, the same limit
  // build_script_result reports below.
  EXPECT_EQ(result_conversion_function().find("__MAX__"), std::string::npos);
  EXPECT_NE(result_conversion_function().find("30000"), std::string::npos);
}

// Tabs the browser lists, each "id:opener" ("id:opener!" where the opened
// one has no access to its opener), against whether tab T is joined to
// another by openings.
TEST(ControllerScript, OpenedWindowsReach) {
  // Turns "id:opener" strings into a CDP target list in which every entry is a page. openerId is
  // set only when an opener is given, and a trailing '!' makes canAccessOpener false.
  const auto list = [](std::vector<std::string> tabs) {
    Json infos = Json::array();
    for (const std::string& t : tabs) {
      Json info = Json::object();
      const size_t colon = t.find(':');
      info["targetId"] = t.substr(0, colon);
      info["type"] = "page";
      std::string opener = colon == std::string::npos ? "" : t.substr(colon + 1);
      if (!opener.empty()) {
        info["canAccessOpener"] = opener.back() != '!';
        if (opener.back() == '!') opener.pop_back();
        info["openerId"] = opener;
      }
      infos.push_back(std::move(info));
    }
    Json all = Json::object();
    all["targetInfos"] = std::move(infos);
    return all;
  };
  // T is reached when it opened a listed tab, was opened by one, or shares an opener with one,
  // also through a chain such as T opened P and P opened Q; canAccessOpener does not change this.
  // T alone, unrelated tabs, a chain that never touches T, and T naming itself as opener are not
  // reached.
  const struct {
    std::vector<std::string> tabs;
    bool reached;
  } cases[] = {
      {{"T"}, false},
      {{"T", "U"}, false},
      {{"T", "P:T"}, true},
      // Let go of its opener, which still holds it (or it kept its opener).
      {{"T", "P:T!"}, true},
      {{"T:O!", "O"}, true},
      {{"T:O", "O"}, true},
      {{"T", "P:U", "U"}, false},
      {{"T", "Q:P", "P:T"}, true},
      {{"Q:P", "T", "P:T!"}, true},
      // A sibling: both opened by the same window.
      {{"T:O", "S:O", "O"}, true},
      {{"T", "P:T", "P:T"}, true},
      {{"T", "T:T"}, false},
      {{"T", "U:V", "V:W", "W"}, false},
  };
  for (const auto& c : cases) {
    std::string tabs;
    for (const std::string& t : c.tabs) tabs += t + " ";
    EXPECT_EQ(opened_windows_reach(list(c.tabs), "T"), c.reached) << tabs;
  }
  // A reply without targetInfos, or with targetInfos as an object instead of an array, reaches
  // nothing.
  EXPECT_FALSE(opened_windows_reach(J("{}"), "T"));
  EXPECT_FALSE(opened_windows_reach(J(R"({"targetInfos": {}})"), "T"));
}

TEST(ControllerScript, ExceptionDetailsText) {
  struct Case { const char* reply; std::optional<std::string> want; };
  // Replies without exceptionDetails, including non-objects, give no text. Otherwise the text is
  // the description's first line, a value (null shown as None), an unserializableValue, or the
  // details' text when exception is not an object. "script threw" is used when none of these is
  // present, and an empty description stays empty.
  const Case cases[] = {
      {R"({"result":{}})", std::nullopt},
      {"5", std::nullopt},
      {R"({"exceptionDetails":{"exception":{"description":"Error: boom\r\n    at <anonymous>:1:7"}}})", "Error: boom"},
      {R"({"exceptionDetails":{"exception":{"value":null}}})", "None"},
      {R"({"exceptionDetails":{"exception":{"unserializableValue":"NaN"}}})", "NaN"},
      {R"({"exceptionDetails":{"text":"Uncaught","exception":7}})", "Uncaught"},
      {R"({"exceptionDetails":{}})", "script threw"},
      {R"({"exceptionDetails":{"exception":{"description":""}}})", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(exception_details_text(J(c.reply)), c.want) << c.reply;
}

TEST(ControllerScript, BuildScriptResult) {
  // Results are built for tab 2, which every message names.
  auto b = [](const Json& reply) { return build_script_result(reply, 2); };
  auto r = b(J(R"({"result":{"type":"number","value":42}})"));
  EXPECT_EQ(r.result, J("42"));
  EXPECT_EQ(r.message, "ran in tab [2]");
  const std::string null_msg =
      "ran in tab [2] - result is null: nothing matched, or, in code with statements, nothing was returned (`return` "
      "hands a value back)";
  // An undefined or missing result becomes null, and the message explains the two usual causes.
  EXPECT_EQ(b(J(R"({"result":{"type":"undefined"}})")).message, null_msg);
  EXPECT_EQ(b(J("{}")).message, null_msg);
  // An unserializable value comes back as its text.
  EXPECT_EQ(b(J(R"({"result":{"unserializableValue":"NaN"}})")).result, J("\"NaN\""));
  // An object holding __cut and text stands for a string: the result is the text. __cut 5 with one
  // character adds no note, while __cut 50000 with 30000 characters kept reports 50000 - 30000 =
  // 20000 dropped.
  auto m = b(J(R"({"result":{"value":{"__cut":5,"text":"x"}}})"));
  EXPECT_EQ(m.result, J("\"x\""));
  EXPECT_EQ(m.message, "ran in tab [2]");
  Json cut = Json::object();
  cut["__cut"] = 50000;
  cut["text"] = std::string(30000, 'a');
  Json reply = Json::object();
  reply["result"] = Json::object();
  reply["result"]["value"] = cut;
  auto c = b(reply);
  EXPECT_EQ(c.result.get<std::string>().size(), 30000u);
  EXPECT_EQ(c.message,
            "ran in tab [2] - result cut at 30000 characters (20000 more dropped): return less - pick fields, slice "
            "text, or page through it");
  // A long primitive string is cut by characters, not bytes.
  std::string big;
  // 40000 two-byte characters make 80000 bytes. 30000 characters (60000 bytes) are kept, and 10000
  // characters are reported as dropped.
  for (int i = 0; i < 40000; ++i) big += "\xC3\xA9";
  reply["result"]["value"] = big;
  auto s = b(reply);
  EXPECT_EQ(s.result.get<std::string>().size(), 60000u);
  EXPECT_NE(s.message.find("(10000 more dropped)"), std::string::npos);
}

// ---------------------------------------------------------------- context and notes

TEST(ControllerContext, WorkDirectories) {
  // Without a session name, the work files sit directly under base/scratchpad; a session name adds
  // one level. The milestone directory is created at once, and the element mapping starts empty.
  TempDir d;
  auto scanner = new_scanner_state(d.path, 1, d.path, false, &load_element_config);
  auto a = new_action_context(d.path, std::nullopt, false, scanner, nullptr);
  ASSERT_TRUE(a.ok());
  EXPECT_EQ((*a)->todo_file, d.path + "/scratchpad/todo/todo.md");
  EXPECT_EQ((*a)->milestone_file, d.path + "/scratchpad/milestone/milestone.md");
  EXPECT_TRUE(std::filesystem::is_directory(d.path + "/scratchpad/milestone"));
  EXPECT_TRUE((*a)->element_mapping.empty());
  spit((*a)->todo_file, "keep");
  auto b = new_action_context(d.path, std::string("s1"), false, scanner, nullptr);
  ASSERT_TRUE(b.ok());
  EXPECT_EQ((*b)->todo_file, d.path + "/scratchpad/s1/todo/todo.md");
  ASSERT_TRUE(new_action_context(d.path, std::nullopt, false, scanner, nullptr).ok());
  EXPECT_EQ(slurp(d.path + "/scratchpad/todo/todo.md"), "keep");
  // A session name never leads outside the base's scratchpad directory.
  for (const char* bad : {"..", ".", "", "a/b", "../../etc"}) {
    // Each bad name fails with an OS-kind error before anything is created above scratchpad.
    auto r = new_action_context(d.path, std::string(bad), false, scanner, nullptr);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error().kind, ErrKind::OS);
  }
  EXPECT_FALSE(std::filesystem::exists(d.path + "/todo"));
  // A base below a plain file cannot be created.
  spit(d.path + "/file", "x");
  // Creating directories below a plain file fails, and the OS error number is carried in the
  // message as "(os error 20)".
  auto f = new_action_context(d.path + "/file", std::nullopt, false, scanner, nullptr);
  ASSERT_FALSE(f.ok());
  EXPECT_EQ(f.error().kind, ErrKind::OS);
  EXPECT_NE(f.error().message.find("(os error 20)"), std::string::npos) << f.error().message;
}

// A session directory that is a symlink is replaced by a real directory. A symlinked work file
// reads as missing and is replaced on save, not written through. A symlinked work directory makes
// writes fail. Every file under the link target is left untouched.
TEST(ControllerContext, LinksAreNeverFollowed) {
  namespace fs = std::filesystem;
  TempDir d;
  const std::string outside = d.path + "/outside";
  fs::create_directories(outside + "/sub");
  spit(outside + "/keep.txt", "keep");
  spit(outside + "/sub/deep.txt", "deep");
  const std::string base = d.path + "/web";
  fs::create_directories(base + "/scratchpad");
  fs::create_directory_symlink(outside, base + "/scratchpad/s1");
  auto scanner = new_scanner_state(d.path, 1, d.path, false, &load_element_config);
  auto a = new_action_context(base, std::string("s1"), false, scanner, nullptr);
  ASSERT_TRUE(a.ok()) << a.error().message;
  ActionContext& ctx = **a;
  // The link itself was replaced by a real directory.
  EXPECT_FALSE(fs::is_symlink(base + "/scratchpad/s1"));
  EXPECT_TRUE(fs::is_directory(ctx.todo_dir));
  EXPECT_FALSE(fs::exists(outside + "/todo"));
  // A link in place of a work file is replaced on write and reads as missing.
  spit(outside + "/target.md", "outside file");
  fs::create_symlink(outside + "/target.md", ctx.todo_file);
  auto missing = read_work_file(ctx, WorkFile::Todo);
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing->has_value());
  // Saving the list replaces the planted link with a real file, and the lone task becomes #1.
  EXPECT_EQ(json_str_or(todo_list_action(ctx, J(R"({"value":"- [ ] a"})")), "status"), "success");
  EXPECT_FALSE(fs::is_symlink(ctx.todo_file));
  EXPECT_EQ(slurp(ctx.todo_file), "#1. - [ ] a");
  // A link in place of a work directory is refused.
  fs::remove_all(ctx.milestone_dir);
  fs::create_directory_symlink(outside, ctx.milestone_dir);
  EXPECT_EQ(json_str_or(scratchpad_action(ctx, J(R"({"value":"x"})")), "message"), "could not write the scratchpad");
  EXPECT_FALSE(fs::exists(outside + "/milestone.md"));
  EXPECT_EQ(slurp(outside + "/target.md"), "outside file");
  EXPECT_EQ(slurp(outside + "/keep.txt"), "keep");
  EXPECT_EQ(slurp(outside + "/sub/deep.txt"), "deep");
}

TEST(ControllerNotes, Scratchpad) {
  Ctx c;
  auto& ctx = *c.ctx;
  // Falsy and blank values (0, false, null, blank text, empty array, empty object) are refused,
  // and the file is not created.
  for (const char* v : {"0", "false", "null", "\"  \"", "[]", "{}"}) {
    Json a = J("{\"type\":\"scratchpad\"}");
    a["value"] = J(v);
    EXPECT_EQ(to_json_compact(scratchpad_action(ctx, a)),
              R"({"status":"error","tool":"scratchpad","message":"empty scratchpad entry"})")
        << v;
  }
  EXPECT_FALSE(std::filesystem::exists(ctx.milestone_file));
  // Each entry is trimmed and appended as the next numbered line; true is written as True and
  // arrays as compact JSON.
  EXPECT_EQ(to_json_compact(scratchpad_action(ctx, J(R"({"value":" price 12 "})"))),
            R"({"status":"success","tool":"scratchpad","message":"recorded"})");
  scratchpad_action(ctx, J(R"({"value":true})"));
  scratchpad_action(ctx, J(R"({"value":[1,2]})"));
  EXPECT_EQ(slurp(ctx.milestone_file), "1. price 12\n2. True\n3. [1,2]\n");
  struct Case { const char* before; const char* after; };
  // The next number counts the non-empty lines already in the file, two in each of the first three
  // cases, so 3. No line break is added when the file lacks a final newline. The bytes of the last
  // case count as no entries, giving 1, and those bytes are kept.
  const Case cases[] = {
      {"1. a\n\n2. b\n", "1. a\n\n2. b\n3. x\n"},
      {"1. a\r\n2. b", "1. a\r\n2. b3. x\n"},
      {"1. a\nb\n", "1. a\nb\n3. x\n"},
      {"\xFF\xFE\n", "\xFF\xFE\n1. x\n"},
  };
  for (const auto& k : cases) {
    spit(ctx.milestone_file, k.before);
    scratchpad_action(ctx, J(R"({"value":"x"})"));
    EXPECT_EQ(slurp(ctx.milestone_file), k.after);
  }
  // Once its directory is removed the scratchpad is not recreated, and the write fails.
  std::filesystem::remove_all(ctx.milestone_dir);
  EXPECT_EQ(json_str_or(scratchpad_action(ctx, J(R"({"value":"x"})")), "message"), "could not write the scratchpad");
}

TEST(ControllerNotes, TodoList) {
  Ctx c;
  auto& ctx = *c.ctx;
  auto upd = [&](const char* v) {
    Json a = Json::object();
    a["value"] = J(v);
    return to_json_compact(update_todo_action(ctx, a));
  };
  EXPECT_EQ(upd("1"),
            R"({"status":"error","tool":"update_todo","message":"no todo list exists yet, so there is no task #1 to mark - call `todo_list` first, then update it."})");
  Json list = Json::object();
  // Lines shaped "- [ ]" or "- [x]", even indented, get a #n. prefix in order and lose their
  // indentation. Uppercase X, a dash without a space and * bullets are left as they are, and a
  // line already carrying #4. is kept rather than renumbered.
  list["value"] = "- [ ] open the site\n- [x] log in\nNotes:\n  - [ ] check the total\n- [X] caps\n-[ ] tight\n* [ ] star\n#4. - [ ] kept";
  EXPECT_EQ(to_json_compact(todo_list_action(ctx, list)),
            R"({"status":"success","action":"todo_created","tool":"todo_list","message":"todo list saved"})");
  EXPECT_EQ(slurp(ctx.todo_file),
            "#1. - [ ] open the site\n#2. - [x] log in\nNotes:\n#3. - [ ] check the total\n- [X] caps\n-[ ] tight\n* [ ] "
            "star\n#4. - [ ] kept");
  const std::string before = slurp(ctx.todo_file);
  // "task #2" finds the number inside the text. Marking an already-checked task succeeds and
  // leaves the file unchanged.
  EXPECT_EQ(upd("\"task #2\""),
            R"({"status":"success","action":"todo_updated","tool":"update_todo","message":"task #2 marked complete"})");
  EXPECT_EQ(slurp(ctx.todo_file), before);
  EXPECT_EQ(upd("3"),
            R"({"status":"success","action":"todo_updated","tool":"update_todo","message":"task #3 marked complete"})");
  EXPECT_NE(slurp(ctx.todo_file).find("#3. - [x] check the total"), std::string::npos);
  // 0, null and empty text yield no task number, and all three quote empty text.
  for (const char* v : {"0", "null", "\"\""}) {
    EXPECT_EQ(upd(v), R"({"status":"error","tool":"update_todo","message":"'' has no task number in it"})") << v;
  }
  EXPECT_EQ(upd("\"third\""), R"({"status":"error","tool":"update_todo","message":"'third' has no task number in it"})");
  // No line carries the number: nothing is marked, and the result says so.
  EXPECT_EQ(upd("9"),
            R"({"status":"error","action":null,"tool":"update_todo","message":"could not mark task #9 complete"})");
  // A number too long for int64 is clamped to its maximum, and the refusal names that value.
  EXPECT_NE(upd("\"1234567890123456789012345\"").find("#9223372036854775807 complete"), std::string::npos);
  // Task 1's prefix does not match task 10; CRLF lines are kept.
  spit(ctx.todo_file, "#10. - [ ] ten\r\n#1. - [ ] one\r\n");
  upd("1");
  EXPECT_EQ(slurp(ctx.todo_file), "#10. - [ ] ten\r\n#1. - [x] one\r\n");
  // This line is left unchanged by marking task 1, even though its first box reads [ ].
  spit(ctx.todo_file, "#1. - [ ] a - [x] b");
  upd("1");
  EXPECT_EQ(slurp(ctx.todo_file), "#1. - [ ] a - [x] b");
  // An empty list is still saved, and it empties the file.
  Json empty = Json::object();
  empty["value"] = "";
  EXPECT_EQ(json_str_or(todo_list_action(ctx, empty), "message"), "todo list saved");
  EXPECT_EQ(slurp(ctx.todo_file), "");
}

// ---------------------------------------------------------------- wait, done, routing

TEST(ControllerActions, Wait) {
  struct Case { const char* value; const char* duration; const char* message; };
  // Missing, null, false, the number 0, empty text, arrays, true and non-numeric text fall back to
  // 1 s, but the text "0" waits 0 s. Numeric text may be padded or start with a dot. Values are
  // clamped to 0 to 30 s, infinity included, while NaN gives a null duration and "NaNs".
  const Case cases[] = {
      {nullptr, "1.0", "waiting 1.0s"}, {"null", "1.0", "waiting 1.0s"},   {"false", "1.0", "waiting 1.0s"},
      {"0", "1.0", "waiting 1.0s"},     {"\"\"", "1.0", "waiting 1.0s"},   {"[]", "1.0", "waiting 1.0s"},
      {"\"0\"", "0.0", "waiting 0.0s"}, {"\"2\"", "2.0", "waiting 2.0s"},  {"\" 2 \"", "2.0", "waiting 2.0s"},
      {"2", "2.0", "waiting 2.0s"},     {"\"2.5\"", "2.5", "waiting 2.5s"}, {"\"45\"", "30.0", "waiting 30.0s"},
      {"\"inf\"", "30.0", "waiting 30.0s"}, {"\"-3\"", "0.0", "waiting 0.0s"}, {"\"abc\"", "1.0", "waiting 1.0s"},
      {"true", "1.0", "waiting 1.0s"},  {"\".5\"", "0.5", "waiting 0.5s"}, {"\"nan\"", "null", "waiting NaNs"},
  };
  for (const auto& c : cases) {
    Json a = J("{\"type\":\"wait\"}");
    if (c.value) a["value"] = J(c.value);
    EXPECT_EQ(to_json_compact(wait_action(a)),
              std::string("{\"status\":\"success\",\"tool\":\"wait\",\"duration\":") + c.duration +
                  ",\"message\":\"" + c.message + "\"}")
        << (c.value ? c.value : "absent");
  }
}

TEST(ControllerActions, DoneAndDispatch) {
  Ctx c;
  // execute_action is assumed to answer every action, so the optional result is dereferenced
  // directly.
  auto run = [&](const char* action) { return to_json_compact(*execute_action(*c.ctx, J(action))); };
  // done trims its summary and uses "Task completed" for blank text; a numeric summary becomes its
  // text.
  EXPECT_EQ(run(R"({"type":"done","value":"  all good "})"),
            R"({"status":"success","action":"done","tool":"done","summary":"all good"})");
  EXPECT_EQ(run(R"({"type":"done","value":"   "})"),
            R"({"status":"success","action":"done","tool":"done","summary":"Task completed"})");
  EXPECT_EQ(run(R"({"type":"done","value":42})"), R"({"status":"success","action":"done","tool":"done","summary":"42"})");
  // The action type is trimmed, but case matters, so "Click" has no handler.
  EXPECT_EQ(run(R"({"type":" wait "})"), R"({"status":"success","tool":"wait","duration":1.0,"message":"waiting 1.0s"})");
  EXPECT_EQ(run(R"({"type":"Click"})"), R"({"status":"error","tool":"Click","message":"no handler for action 'Click'"})");
  // A non-object action, or one without a type, gives an empty tool name; a boolean type is shown
  // as True.
  EXPECT_EQ(run(R"([1,2])"), R"({"status":"error","tool":"","message":"no handler for action ''"})");
  EXPECT_EQ(run(R"({"value":1})"), R"({"status":"error","tool":"","message":"no handler for action ''"})");
  EXPECT_EQ(run(R"({"type":true})"), R"({"status":"error","tool":"True","message":"no handler for action 'True'"})");
  // A single-tab context refuses tab tools such as switch_tab and points to update_tab and
  // navigate_tab.
  Ctx single(nullptr, true);
  EXPECT_EQ(to_json_compact(*execute_action(*single.ctx, J(R"({"type":"switch_tab","id":1})"))),
            R"({"status":"error","tool":"switch_tab","message":"this session drives a single dedicated tab - there are no tab tools here. Navigate the current tab with `update_tab` (url) or `navigate_tab` (back/forward/reload) instead."})");
}

TEST(ControllerRoute, ShapesAndFailureRule) {
  Ctx c;
  auto route = [&](const char* actions) { return to_json_compact(*route_actions(*c.ctx, J(actions))); };
  const std::string empty = R"({"status":"success","action":"multiple","results":[]})";
  // Anything but an array of actions or a single action object yields an empty success batch.
  for (const char* v : {"[]", "\"click\"", "null", "5"}) EXPECT_EQ(route(v), empty) << v;
  // A one-element array or a bare object gives that action's own result, without the multiple
  // wrapper.
  EXPECT_EQ(route(R"([{"type":"nope"}])"), R"({"status":"error","tool":"nope","message":"no handler for action 'nope'"})");
  EXPECT_EQ(route(R"({"type":"done"})"), R"({"status":"success","action":"done","tool":"done","summary":"Task completed"})");
  // After the failing action, the rest are marked not_run with their type kept as given, so the
  // number 5 stays a number.
  EXPECT_EQ(route(R"([{"type":"scratchpad","value":"a"},{"type":"bad"},{"type":5}])"),
            R"({"status":"error","action":"multiple","results":[)"
            R"({"status":"success","tool":"scratchpad","message":"recorded"},)"
            R"({"status":"error","tool":"bad","message":"no handler for action 'bad'"},)"
            R"({"status":"not_run","tool":5,"message":"not run - stopped by the failure of action 2 (bad). The page may have changed, so re-read the latest element_tree before retrying."}]})");
  // A trailing wait is not slept.
  EXPECT_EQ(route(R"([{"type":"scratchpad","value":"b"},{"type":"wait","value":30}])").substr(0, 40),
            R"({"status":"success","action":"multiple",)");
}

TEST(ControllerRoute, StopEventAndWaitSlices) {
  auto stop = std::make_shared<FakeStop>();
  stop->set_after = 1;  // set before the second action
  Ctx c(stop);
  // The first stop check passes and the scratchpad runs; every later check answers stopped, so bad
  // is never dispatched. The action without a type shows tool null, and the batch status becomes
  // stopped.
  auto r = route_actions(*c.ctx, J(R"([{"type":"scratchpad","value":"a"},{"type":"bad"},{}])"));
  EXPECT_EQ(to_json_compact(*r),
            R"({"status":"stopped","action":"multiple","results":[)"
            R"({"status":"success","tool":"scratchpad","message":"recorded"},)"
            R"({"status":"stopped","tool":"bad","message":"stopped by user"},)"
            R"({"status":"stopped","tool":null,"message":"stopped by user"}]})");
  // A wait of 0.3 s before another action is slept in slices of 0.25 and 0.05 s,
  // asking the stop event before each.
  auto watch = std::make_shared<FakeStop>();
  Ctx w(watch);
  std::vector<double> slices;
  // Every call through gate is timed; slices under 0.03 s are then discarded, which leaves only
  // the two sleep slices.
  w.ctx->gate = [&](const std::function<void()>& f) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    slices.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  };
  auto out = route_actions(*w.ctx, J(R"([{"type":"wait","value":0.3},{"type":"scratchpad","value":"x"}])"));
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(json_str_or(*out, "status"), "success");
  // One check before the wait action, one before each of its two slices, and one before the
  // scratchpad.
  EXPECT_EQ(watch->calls, 1 + 2 + 1);
  std::vector<double> long_ones;
  for (double s : slices) {
    if (s > 0.03) long_ones.push_back(s);
  }
  ASSERT_EQ(long_ones.size(), 2u);
  EXPECT_NEAR(long_ones[0], 0.25, 0.1);
  EXPECT_NEAR(long_ones[1], 0.05, 0.04);
}

TEST(ControllerRoute, Notices) {
  Json r = J(R"({"status":"success","tool":"click","message":"clicked [3] "})");
  // Notes follow "Note:" after the message with its trailing space trimmed, and are joined with a
  // space.
  add_notices(r, {"A dialog said hi.", "Tab crashed."});
  EXPECT_EQ(r["message"], "clicked [3] Note: A dialog said hi. Tab crashed.");
  // Notes that end without a full stop are still told apart.
  Json k = J(R"({"status":"success","tool":"click","message":"clicked [3]"})");
  // A full stop is added between notes that lack one, but not after the last note.
  add_notices(k, {"the page stopped responding - a script on it ran without end, so it was stopped",
                  "the page opened a JavaScript alert and it was accepted"});
  EXPECT_EQ(k["message"],
            "clicked [3] Note: the page stopped responding - a script on it ran without end, so it was stopped. "
            "the page opened a JavaScript alert and it was accepted");
  Json d = J(R"({"status":"success","action":"done","tool":"done","summary":"x"})");
  add_notices(d, {"n"});
  // A result without a message, such as done, gets the notes as a new message field with no
  // "Note:" prefix.
  EXPECT_EQ(to_json_compact(d), R"({"status":"success","action":"done","tool":"done","summary":"x","message":"n"})");
}

TEST(ControllerSettle, OnlyAfterSuccessfulPageChanges) {
  // Only successful page-changing tools count; navigate_tab is excluded even on success.
  EXPECT_TRUE(is_page_changing(J(R"({"status":"success","tool":"keyboard"})")));
  EXPECT_FALSE(is_page_changing(J(R"({"status":"error","tool":"click"})")));
  EXPECT_FALSE(is_page_changing(J(R"({"status":"success","tool":"navigate_tab"})")));
  Ctx c;
  auto ran = [&] {
    bool v = false;
    (void)with_state(c.ctx->scanner, [&](ScannerState& st) -> Status { v = st.action_ran; return ok_status(); });
    return v;
  };
  Json failed = J(R"({"status":"error","tool":"click"})");
  // After a failed action, the scanner's action_ran flag stays false.
  wait_for_page_settle(*c.ctx, failed);
  EXPECT_FALSE(ran());
  // No bound tab: returns at once, but the flag is raised.
  Json clicked = J(R"({"status":"success","tool":"click"})");
  wait_for_page_settle(*c.ctx, clicked);
  EXPECT_TRUE(ran());
  // The flag is raised even though no tab is bound, and the result itself is left unchanged.
  EXPECT_EQ(clicked, J(R"({"status":"success","tool":"click"})"));
  // The settle script contains no "__" anywhere.
  EXPECT_EQ(page_settle_script().find("__"), std::string::npos);
}

}  // namespace
}  // namespace qv
