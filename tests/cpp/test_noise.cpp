// Noise rules: which interactive records are dropped, and where the
// records that stay point their parent_node afterwards.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tree/noise.hpp"

namespace qv {
namespace {

using K = ElementKind;

// A short description of one ScanElement. Its defaults describe an interactive div with role
// button and no text, href or value that the page did not make pressable.
struct Rec {
  uint64_t node;
  int64_t parent;
  K kind = K::Interactive;
  std::string tag = "div";
  std::string role = "button";
  std::string text = "";
  std::optional<std::string> href = std::nullopt;
  std::optional<std::string> value = std::nullopt;
  bool pressable = false;
};

// Only the fields of Rec are set; frame and document keep the ScanElement defaults, so all built
// records share one tree unless a test changes them.
std::vector<ScanElement> build(const std::vector<Rec>& recs) {
  std::vector<ScanElement> out;
  for (const Rec& r : recs) {
    ScanElement e;
    e.node = r.node;
    e.parent_node = r.parent;
    e.kind = r.kind;
    e.tag = r.tag;
    e.role = r.role;
    e.text = r.text;
    e.href = r.href;
    e.value = r.value;
    e.pressable = r.pressable;
    out.push_back(e);
  }
  return out;
}

// node>parent_node of every record that stays, in list order.
std::string shape(const std::vector<ScanElement>& v) {
  std::string s;
  // For example, a card and a button in it give "1>-1 2>1 ", and a dropped record simply has no
  // entry.
  for (const auto& e : v) s += std::to_string(e.node) + ">" + std::to_string(e.parent_node) + " ";
  return s;
}

// A clickable card record (node 1, no parent record) and what sits in it.
Rec card(std::string text = "Card", std::optional<std::string> href = std::nullopt) {
  // Aggregate order is node, parent, kind, tag, role, text, href; value stays empty and pressable
  // stays false.
  return {1, -1, K::Interactive, "div", "button", text, href};
}
Rec in_card(uint64_t node, std::string tag, std::string role, std::string text,
            std::optional<std::string> href = std::nullopt) {
  // Parent 1 places the record directly under the card.
  return {node, 1, K::Interactive, tag, role, text, href};
}

// config is the JSON text passed to the rules, noise is the expected number of dropped records,
// and after is the expected shape.
struct Case {
  const char* name;
  std::vector<Rec> records;
  std::string config;
  uint64_t noise;
  std::string after;
};

// n plain records 100..100+n-1 in a line under the card, a button without
// text below the last.
std::vector<Rec> deep_button(int n) {
  std::vector<Rec> v{card()};
  // Node 100 hangs under the card and each later node hangs under the one before it. With n=2 this
  // gives 100>1 and 101>100.
  for (int i = 0; i < n; ++i)
    v.push_back({uint64_t(100 + i), i == 0 ? 1 : int64_t(99 + i), K::Landmark, "section", "region"});
  // The button hangs under the last chain node 99+n. With n=63 the card is 64 links up from it: 63
  // chain links plus the link from node 100 to the card.
  v.push_back({7, int64_t(99 + n), K::Interactive, "button", "button", ""});
  return v;
}

// The chain records are landmarks and are never dropped, so only the button's entry depends on
// whether the card is within reach.
std::string deep_shape(int n, bool button_stays) {
  std::string s = "1>-1 ";
  for (int i = 0; i < n; ++i) s += std::to_string(100 + i) + ">" + std::to_string(i == 0 ? 1 : 99 + i) + " ";
  if (button_stays) s += "7>" + std::to_string(99 + n) + " ";
  return s;
}

TEST(Noise, Cases) {
  // Traces: in "records under a dropped record move up", dropping 2 re-points 3 to 2's parent 1,
  // while 4 keeps 3. In "switches that are not booleans are ignored", enabled 0 and
  // drop_unnamed_generic "false" both fall back to on. Node 2 is dropped, and 5 gets -1 because
  // node 50 has no record. In the cycle case, 2 and 3 point at each other, the walks still stop,
  // and nothing is dropped.
  const std::vector<Case> cases{
      {"form fields inside a clickable are never dropped",
       {card(""), in_card(2, "input", "textbox", ""), in_card(3, "select", "combobox", "Card"),
        in_card(4, "textarea", "generic", "")},
       "{}", 0, "1>-1 2>1 3>1 4>1 "},
      {"unnamed generic clickables go, nested or not",
       {{2, -1, K::Interactive, "div", "generic"}, {3, -1, K::Interactive, "div", ""},
        {4, -1, K::Interactive, "div", "none"}, {5, -1, K::Interactive, "div", "presentation"}},
       "{}", 4, ""},
      {"a named role, a text, an href or a value keeps it",
       {{2, -1, K::Interactive, "div", "button"}, {3, -1, K::Interactive, "div", "generic", "Hi"},
        {4, -1, K::Interactive, "a", "generic", "", "/x"},
        {5, -1, K::Interactive, "div", "generic", "", std::nullopt, ""}},
       "{}", 0, "2>-1 3>-1 4>-1 5>-1 "},
      {"one the page made to be pressed stays without a name, unless nested in a clickable",
       {{2, -1, K::Interactive, "span", "generic", "", std::nullopt, std::nullopt, true},
        {3, -1, K::Interactive, "label", "none", "", std::nullopt, std::nullopt, true},
        card(), {4, 1, K::Interactive, "span", "generic", "", std::nullopt, std::nullopt, true}},
       "{}", 1, "2>-1 3>-1 1>-1 "},
      {"a link in a card with another href or none stays",
       {card("Open", "/a"), in_card(2, "a", "link", "Open", "/b"), {3, -1},
        {4, 3, K::Interactive, "a", "link", "Card", "/c"}},
       "{}", 0, "1>-1 2>1 3>-1 4>3 "},
      {"a link with the card's href goes when its text repeats the card's",
       {card("Open", "/a"), in_card(2, "a", "link", "Open", "/a"), in_card(3, "a", "link", "More", "/a"),
        in_card(4, "a", "link", "", "/a")},
       "{}", 2, "1>-1 3>1 "},
      {"a button without text in a card goes",
       {card(), in_card(2, "button", "button", "")}, "{}", 1, "1>-1 "},
      {"... and stays with drop_nested_unnamed off",
       {card(), in_card(2, "button", "button", "")}, R"({"noise":{"drop_nested_unnamed":false}})",
       0, "1>-1 2>1 "},
      {"a span button repeating its link's text goes",
       {{1, -1, K::Interactive, "a", "link", "Buy", "/buy"}, in_card(2, "span", "button", "Buy")},
       "{}", 1, "1>-1 "},
      {"... with another text it stays",
       {{1, -1, K::Interactive, "a", "link", "Buy", "/buy"}, in_card(2, "span", "button", "Buy now")},
       "{}", 0, "1>-1 2>1 "},
      {"... and stays with drop_nested_same_name off",
       {{1, -1, K::Interactive, "a", "link", "Buy", "/buy"}, in_card(2, "span", "button", "Buy")},
       R"({"noise":{"drop_nested_same_name":false}})", 0, "1>-1 2>1 "},
      {"a nameless icon pressed for itself under a header cell of a table passing its presses on stays",
       {{1, -1, K::Interactive, "table", "table"}, {2, 1, K::Landmark, "th", "columnheader", "Customer"},
        {3, 2, K::Interactive, "span", "generic", "", std::nullopt, std::nullopt, true}},
       "{}", 0, "1>-1 2>1 3>2 "},
      {"... it goes under a table pressed as a whole, under a cell without words, or pressed for nothing",
       {{1, -1, K::Interactive, "table", "table", "", std::nullopt, std::nullopt, true},
        {2, 1, K::Landmark, "th", "columnheader", "Customer"},
        {3, 2, K::Interactive, "span", "generic", "", std::nullopt, std::nullopt, true},
        {4, -1, K::Interactive, "table", "table"}, {5, 4, K::Landmark, "th", "columnheader", ""},
        {6, 5, K::Interactive, "span", "generic", "", std::nullopt, std::nullopt, true},
        {7, 4, K::Landmark, "th", "columnheader", "Total"}, {8, 7, K::Interactive, "span", "img", ""}},
       "{}", 3, "1>-1 2>1 4>-1 5>4 7>4 "},
      {"a nameless empty line of an editable area (a value, empty) stays; one without a value goes",
       {{1, -1, K::Interactive, "div", "generic", "", std::nullopt, "Intro"},
        {2, 1, K::Interactive, "p", "paragraph", "", std::nullopt, ""},
        {3, 1, K::Interactive, "ul", "list"}},
       "{}", 1, "1>-1 2>1 "},
      {"no parent record, no interactive ancestor",
       {{2, 50, K::Interactive, "button", "button", ""}}, "{}", 0, "2>-1 "},
      {"the ancestor is found through records that are not interactive",
       {card(), {2, 1, K::Landmark, "nav", "navigation"}, {3, 2, K::Interactive, "button", "button", ""}},
       "{}", 1, "1>-1 2>1 "},
      {"a dropped ancestor still drops what repeats it",
       {{1, -1, K::Interactive, "div", "generic"}, in_card(2, "button", "button", "")}, "{}", 2, ""},
      {"records under a dropped record move up",
       {card(), in_card(2, "button", "button", ""), {3, 2, K::Text, "#text", ""},
        {4, 3, K::Text, "span", ""}},
       "{}", 1, "1>-1 3>1 4>3 "},
      {"a record whose DOM parent has no record gets -1",
       {{5, 50, K::Text, "p", ""}, {6, 5, K::Text, "b", ""}}, "{}", 0, "5>-1 6>5 "},
      {"an interactive ancestor 64 links up counts", deep_button(63), "{}", 1, deep_shape(63, false)},
      {"65 links up it does not", deep_button(64), "{}", 0, deep_shape(64, true)},
      {"a cycle of parent records ends the walks",
       {{2, 3, K::Text, "p", ""}, {3, 2, K::Text, "p", ""}, {4, 2, K::Interactive, "button", "button", ""}},
       "{}", 0, "2>3 3>2 4>2 "},
      {"unnamed generic rule off: only the nested rules apply",
       {{2, -1, K::Interactive, "div", "generic"}, card(), in_card(3, "div", "generic", "")},
       R"({"noise":{"drop_unnamed_generic":false}})", 1, "2>-1 1>-1 "},
      {"switched off: nothing dropped, parents as collected",
       {{2, -1, K::Interactive, "div", "generic"}, {5, 50, K::Text, "p", ""}},
       R"({"noise":{"enabled":false}})", 0, "2>-1 5>50 "},
      {"all three rules off: the same",
       {{2, -1, K::Interactive, "div", "generic"}, {5, 50, K::Text, "p", ""}},
       R"({"noise":{"drop_unnamed_generic":false,"drop_nested_unnamed":false,"drop_nested_same_name":false}})",
       0, "2>-1 5>50 "},
      {"switches that are not booleans are ignored",
       {{2, -1, K::Interactive, "div", "generic"}, {5, 50, K::Text, "p", ""}},
       R"({"noise":{"enabled":0,"drop_unnamed_generic":"false"}})", 1, "5>-1 "},
      {"a noise section that is not an object gives the defaults",
       {{2, -1, K::Interactive, "div", "generic"}}, R"({"noise":false})", 1, ""},
      {"no records", {}, "{}", 0, ""},
  };
  // apply_noise_rules changes the records in place, removing dropped records and rewriting
  // parent_node, and returns how many it dropped. shape is therefore read after the call.
  for (const Case& c : cases) {
    auto records = build(c.records);
    // value() is taken without a check, so every config literal must be valid JSON.
    const Json config = parse_json(c.config).value();
    EXPECT_EQ(apply_noise_rules(records, config), c.noise) << c.name;
    EXPECT_EQ(shape(records), c.after) << c.name;
  }
}

// A parent record is only matched within the same frame and document.
TEST(Noise, OtherFramesAndDocumentsAreSeparateTrees) {
  // Node 1 of frame 1 is not the parent record of a record in frame 0.
  auto records = build({card(), in_card(2, "button", "button", "")});
  // With the card moved to frame 1, the button's parent 1 has no record in frame 0. The button
  // gets -1 and stays, since it has no interactive ancestor.
  records[0].frame = 1;
  EXPECT_EQ(apply_noise_rules(records, Json::object()), 0u);
  EXPECT_EQ(shape(records), "1>-1 2>-1 ");
  records = build({card(), in_card(2, "button", "button", "")});
  // A different document on the button cuts it off from the card in the same way, so nothing is
  // dropped.
  records[1].document = 3;
  EXPECT_EQ(apply_noise_rules(records, Json::object()), 0u);
}

}  // namespace
}  // namespace qv
