// The item around an element, decided from the texts of the boxes above it
// and above every namesake: real layouts, whatever their tags and classes
// (rows drawn as divs told only by striped classes, a lone result card, a
// button group or a count that reads alike on every row).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tree/rows.hpp"

namespace qv {
namespace {

struct Element {
  std::string kin;
  std::string own;
  std::vector<std::string> boxes;  // the texts of the boxes above it, nearest first
};

struct Layout {
  const char* what;
  std::vector<Element> elements;
  std::vector<int> levels;
};

std::vector<int> levels_of(const std::vector<Element>& els) {
  std::vector<ItemAsked> asked;
  for (const Element& e : els) asked.push_back({e.kin, e.own});
  return item_levels(asked, [&](size_t k, int level) -> const std::string* {
    const auto& b = els[k].boxes;
    return level >= 1 && static_cast<size_t>(level) <= b.size() ? &b[static_cast<size_t>(level - 1)] : nullptr;
  });
}

TEST(ScanItems, ATableOfRealLayouts) {
  const std::string list = "DL 402 08:30 Select AA 77 09:10 Select";
  const std::string posts = "Ann: nice! 3 likes Reply Bo: same 3 likes Reply";
  const Layout layouts[] = {
      // Flight rows drawn as divs, "item odd" / "item even": each row reads its own flight.
      {"striped rows",
       {{"Select\nbutton", "Select", {"DL 402 08:30 Select", list}},
        {"Select\nbutton", "Select", {"AA 77 09:10 Select", list}}},
       {1, 1}},
      // A button group that reads alike on every row is not the item: its row is.
      {"button group",
       {{"Delete\nbutton", "Delete", {"Edit Delete", "Mum Edit Delete", "Mum Edit Delete Dad Edit Delete"}},
        {"Delete\nbutton", "Delete", {"Edit Delete", "Dad Edit Delete", "Mum Edit Delete Dad Edit Delete"}}},
       {2, 2}},
      // A count alike on two posts: the post around it.
      {"alike count",
       {{"Reply\nbutton", "Reply", {"3 likes Reply", "Ann: nice! 3 likes Reply", posts}},
        {"Reply\nbutton", "Reply", {"3 likes Reply", "Bo: same 3 likes Reply", posts}}},
       {2, 2}},
      // A lone result card: the nearest box holding more than the button's words.
      {"lone card", {{"Open\nlink", "Open", {"Open", "Hotel Alpha Rome 4 nights Open", "Results Hotel Alpha"}}}, {2}},
      // Two rows that read alike: no box tells them apart; each takes its row.
      {"alike rows",
       {{"Add\nbutton", "Add", {"Mug Add", "Mug Add Mug Add"}}, {"Add\nbutton", "Add", {"Mug Add", "Mug Add Mug Add"}}},
       {1, 1}},
      // Of three rows two read alike: the third is told by its row, the two
      // take their rows.
      {"two of three alike",
       {{"Add\nbutton", "Add", {"Mug Add", "Mug Add Mug Add Cup Add"}},
        {"Add\nbutton", "Add", {"Mug Add", "Mug Add Mug Add Cup Add"}},
        {"Add\nbutton", "Add", {"Cup Add", "Mug Add Mug Add Cup Add"}}},
       {1, 1, 1}},
      // Two alike cards, one in a shadow root with fewer boxes above it:
      // the page's outer boxes read as the shadow root's outermost one.
      {"alike in two roots",
       {{"Open\nbutton", "Open", {"Hotel Alpha Open", "Results Hotel Alpha Open", "Results Hotel Alpha Open"}},
        {"Open\nbutton", "Open", {"Hotel Alpha Open", "Results Hotel Alpha Open"}}},
       {1, 1}},
      // Nothing around but the element's own words: no item.
      {"alone", {{"Open\nbutton", "Open", {"Open"}}}, {0}},
      {"no box", {{"Open\nbutton", "Open", {}}}, {0}},
      // Namesakes of another name or role are no namesakes.
      {"other kin",
       {{"Buy\nbutton", "Buy", {"Buy", "Red mug $5 Buy"}}, {"Buy\nlink", "Buy", {"Buy", "Blue mug $6 Buy"}}},
       {2, 2}},
  };
  for (const Layout& l : layouts) EXPECT_EQ(levels_of(l.elements), l.levels) << l.what;
}

}  // namespace
}  // namespace qv
