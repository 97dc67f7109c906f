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

}  // namespace
}  // namespace qv
