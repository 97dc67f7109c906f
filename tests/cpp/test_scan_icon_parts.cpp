// Which of the elements below a click listener take numbers of their own:
// a card's parts do not, a date picker's days do; and an icon font's glyph
// is no name. On hand-built snapshots.
#include <gtest/gtest.h>

#include <string>

#include "snapshot_builder.hpp"
#include "tree/collect.hpp"
#include "tree/element_config.hpp"
#include "tree/scan_config.hpp"
#include "tree/text_clean.hpp"

namespace qv {
namespace {

std::vector<ScanElement> collect(const std::vector<NodeSpec>& nodes) {
  Json cfg = parse_json(builtin_element_config_text()).value();
  ScanSettings s = scan_settings(cfg, nullptr);
  SnapshotTables snap = parse_snapshot_reply(make_snapshot({DocSpec{nodes}}));
  AxNodeMap ax = parse_ax_tree_reply("{\"nodes\": []}");
  std::vector<ScanElement> out;
  NodeBoxes boxes;
  const ScanRect clip = page_clip(1280, 800, 0);
  collect_session_elements(snap, 0, clip, clip, 0, 0, ax, s.sets, s.signals, s.limits, out, boxes);
  return out;
}

std::optional<char> kind_of(const std::vector<ScanElement>& rs, uint64_t n) {
  for (const auto& r : rs)
    if (r.node == n) return static_cast<char>(r.kind);
  return std::nullopt;
}

const ScanElement* record(const std::vector<ScanElement>& rs, uint64_t n) {
  for (const auto& r : rs)
    if (r.node == n) return &r;
  return nullptr;
}

NodeSpec element(int parent, const std::string& name, bool pointer = false) {
  NodeSpec n{.parent = parent, .name = name};
  if (pointer) n.styles[kStyleCursor] = "pointer";
  return n;
}

NodeSpec text(int parent, const std::string& t) { return NodeSpec{.parent = parent, .type = 3, .name = "#text", .text = t}; }

TEST(ScanIconParts, PrivateUseGlyphsAreNoWords) {
  struct Case {
    const char* text;
    bool glyph;
  } cases[] = {
      {"\xEF\x81\x80", true},                      // U+F040, an icon font's pencil
      {" \xEF\x87\xB8 ", true},                    // U+F1F8 between spaces
      {"\xF3\xB0\x80\x80", true},                  // U+F0000, plane 15
      {"\xEF\x83\x87 Save", false},                // a glyph beside a word
      {"+", false},                                // a symbol that is a name
      {"\xE2\x9C\x95", false},                     // U+2715, a multiplication x
      {"", false},
      {"   ", false},
  };
  for (const auto& c : cases) EXPECT_EQ(only_private_use_chars(c.text), c.glyph) << c.text;
}

TEST(ScanIconParts, ACardHeardAsAWholeHasOneNumberNamedByAllItReads) {
  // body > card (heard, pointer) > h3 "Blue mug", span "$12" (pointer by the card).
  NodeSpec card = element(1, "DIV", true);
  card.clickable = true;
  NodeSpec price = element(2, "SPAN", true);
  price.attrs = {{"aria-label", "12 dollars"}};
  auto r = collect({element(-1, "HTML"), element(0, "BODY"), card, element(2, "H3", true), text(3, "Blue mug"), price,
                    text(5, "$12")});
  ASSERT_EQ(kind_of(r, 2), 'a');
  EXPECT_EQ(record(r, 2)->text, "Blue mug $12");
  EXPECT_NE(kind_of(r, 3), 'a');
  EXPECT_NE(kind_of(r, 5), 'a');
}

TEST(ScanIconParts, ItemsWithAPointerOfTheirOwnKeepTheirNumbers) {
  // A list heard as a whole whose items show their own pointer: each is a control.
  NodeSpec list = element(1, "UL");
  list.clickable = true;
  auto r = collect({element(-1, "HTML"), element(0, "BODY"), list, element(2, "LI", true), text(3, "Apple"),
                    element(2, "LI", true), text(5, "Pear")});
  EXPECT_EQ(kind_of(r, 3), 'a');
  EXPECT_EQ(kind_of(r, 5), 'a');
}

TEST(ScanIconParts, DaysBelowAListenerStandApartFromTheirRow) {
  // days (heard) > row > day spans (label, tabindex, own pointer); a span
  // named for readers alone stays in the row's text.
  NodeSpec days = element(1, "DIV");
  days.clickable = true;
  auto day = [](int parent, const std::string& label, bool pointer) {
    NodeSpec d = element(parent, "SPAN", pointer);
    d.attrs = {{"aria-label", label}, {"tabindex", "-1"}};
    return d;
  };
  NodeSpec note = element(3, "SPAN");
  note.attrs = {{"aria-label", "a note"}};
  auto r = collect({element(-1, "HTML"), element(0, "BODY"), days, element(2, "DIV"), day(3, "December 1", true),
                    text(4, "1"), day(3, "November 30", false), text(6, "30"), note, text(8, "Today")});
  EXPECT_EQ(kind_of(r, 4), 'a');
  EXPECT_EQ(kind_of(r, 6), 'a');
  EXPECT_EQ(kind_of(r, 8), std::nullopt);  // swallowed by the row's text
  ASSERT_NE(record(r, 3), nullptr);
  EXPECT_EQ(record(r, 3)->text, "Today");
  EXPECT_TRUE(record(r, 3)->no_number);
}

TEST(ScanIconParts, ABoxHeardAsAWholeStopsAtAListOfAlikeItems) {
  // body > box (heard, pointer) > what each case puts inside; the box's
  // children take its pointer. `items`: whether the children are controls
  // of their own (and the box none), or parts of the box (one number).
  auto child = [](int parent, const std::string& name, const std::string& cls, double y, double x = 0) {
    NodeSpec c = element(parent, name, true);
    if (!cls.empty()) c.attrs = {{"class", cls}};
    c.bounds = {x, y, 60, 20};
    return c;
  };
  struct Case {
    const char* what;
    std::string box;
    std::vector<NodeSpec> inside;  // under node 2, the box
    bool items;
  } cases[] = {
      {"a menu's options drawn as plain divs", "DIV",
       {child(2, "DIV", "", 0), text(3, "Berlin"), child(2, "DIV", "", 20), text(5, "Bern")}, true},
      {"options of one class, three of them", "DIV",
       {child(2, "DIV", "opt", 0), text(3, "Berlin"), child(2, "DIV", "opt", 20), text(5, "Bern"),
        child(2, "DIV", "opt", 40), text(7, "Bergen")},
       true},
      {"spans each on a line of its own", "DIV",
       {child(2, "SPAN", "o", 0), text(3, "Berlin"), child(2, "SPAN", "o", 20), text(5, "Bern")}, true},
      {"a card: its title and price", "DIV",
       {child(2, "H3", "", 0), text(3, "Blue mug"), child(2, "SPAN", "", 20), text(5, "$12")}, false},
      {"words in spans on one line", "DIV",
       {child(2, "SPAN", "w", 0, 0), text(3, "Save"), child(2, "SPAN", "w", 0, 60), text(5, "draft")}, false},
      {"an icon beside its label", "DIV",
       {child(2, "DIV", "icon", 0), text(3, "+"), child(2, "DIV", "label", 20), text(5, "Add")}, false},
      {"the box's own words beside the items", "DIV",
       {text(2, "Pick one:"), child(2, "DIV", "", 0), text(4, "Berlin"), child(2, "DIV", "", 20), text(6, "Bern")},
       false},
      {"one item only", "DIV", {child(2, "DIV", "", 0), text(3, "Berlin")}, false},
      {"a button holding two lines", "BUTTON",
       {child(2, "DIV", "", 0), text(3, "Save"), child(2, "DIV", "", 20), text(5, "Ctrl+S")}, false},
      {"an empty item among them", "DIV",
       {child(2, "DIV", "", 0), text(3, "Berlin"), child(2, "DIV", "", 20)}, false},
  };
  for (const Case& c : cases) {
    NodeSpec box = element(1, c.box, true);
    box.clickable = true;
    std::vector<NodeSpec> nodes{element(-1, "HTML"), element(0, "BODY"), box};
    nodes.insert(nodes.end(), c.inside.begin(), c.inside.end());
    auto r = collect(nodes);
    std::vector<uint64_t> children;
    for (size_t k = 3; k < nodes.size(); ++k)
      if (nodes[k].type == 1 && nodes[k].parent == 2) children.push_back(k);
    EXPECT_EQ(kind_of(r, 2) == 'a', !c.items) << c.what;
    for (uint64_t k : children) EXPECT_EQ(kind_of(r, k) == 'a', c.items) << c.what << " child " << k;
  }
}

TEST(ScanIconParts, AListInsideACardHeardAsAWholeIsPartOfTheCard) {
  // body > card (heard, pointer) > b "Camp kit", ul (pointer) > li "Tent", li "Stove".
  NodeSpec card = element(1, "DIV", true);
  card.clickable = true;
  NodeSpec tent = element(5, "LI", true), stove = element(5, "LI", true);
  stove.bounds = {0, 20, 100, 20};
  auto r = collect({element(-1, "HTML"), element(0, "BODY"), card, element(2, "B", true), text(3, "Camp kit"),
                    element(2, "UL", true), tent, text(6, "Tent"), stove, text(8, "Stove")});
  ASSERT_EQ(kind_of(r, 2), 'a');
  EXPECT_EQ(record(r, 2)->text, "Camp kit Tent Stove");
  EXPECT_NE(kind_of(r, 6), 'a');
  EXPECT_NE(kind_of(r, 8), 'a');
}

TEST(ScanIconParts, AnIconFontGlyphHeardForItselfIsNamedByItsTitle) {
  // body > span (its own listener, pointer, title) > ::before (the glyph).
  NodeSpec icon = element(1, "SPAN", true);
  icon.clickable = true;
  icon.attrs = {{"title", "Move to trash"}};
  NodeSpec glyph = element(2, "::before", true);
  glyph.text = "\xEF\x87\xB8";
  auto r = collect({element(-1, "HTML"), element(0, "BODY"), icon, glyph});
  ASSERT_EQ(kind_of(r, 2), 'a');
  EXPECT_EQ(record(r, 2)->text, "Move to trash");
  EXPECT_TRUE(record(r, 2)->pressable);
}

}  // namespace
}  // namespace qv
