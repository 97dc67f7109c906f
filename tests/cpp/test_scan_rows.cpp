// The row each interactive element sits in, read from hand-built snapshots:
// list items, table rows (never their cells), roles and cards; white space
// runs as one space, texts of different elements kept apart by one; images
// read as their alt text; shadow roots and pseudo-elements
// left out of a row's text.
#include <gtest/gtest.h>

#include <string>

#include "row_page.hpp"
#include "tree/rows.hpp"

namespace qv {
namespace {

using row_page::collect;
using row_page::Page;
using row_page::text;

TEST(ScanRows, EachInteractiveElementKeepsItsRow) {
  Page page;
  const auto add = [&](NodeSpec n) { return page.add(std::move(n)); };
  const int body = page.body;
  // A list item: its text and its button's, white space as one space.
  const int ul = add({.parent = body, .name = "UL"});
  const int li = add({.parent = ul, .name = "LI"});
  const int span = add({.parent = li, .name = "SPAN"});
  add(text(span, " Mum \n "));
  const int del = add({.parent = li, .name = "BUTTON", .bounds = {10, 10, 60, 20}});
  add(text(del, "Delete"));
  // A card: a div beside another of its tag and class; a shadow root and a
  // pseudo-element under it add nothing.
  const int shop = add({.parent = body, .name = "DIV"});
  const int card = add({.parent = shop, .name = "DIV", .attrs = {{"class", "card"}}});
  add(text(card, "Red mug $5"));
  const int shadow = add({.parent = card, .type = 11, .name = "#document-fragment"});
  add(text(shadow, "hidden inside"));
  const int before = add({.parent = card, .name = "::before"});
  add(text(before, "drawn"));
  const int add_btn = add({.parent = card, .name = "BUTTON", .bounds = {10, 40, 60, 20}});
  add(text(add_btn, "Add"));
  add({.parent = shop, .name = "DIV", .attrs = {{"class", "card"}}});
  // A role row; and a button in no row at all (its siblings differ).
  const int row = add({.parent = body, .name = "SECTION", .attrs = {{"role", " Row "}}});
  const int in_row = add({.parent = row, .name = "BUTTON", .bounds = {10, 70, 60, 20}});
  add(text(in_row, "Open"));
  const int lone = add({.parent = body, .name = "BUTTON", .bounds = {10, 100, 60, 20}});
  add(text(lone, "Alone"));
  // A table row, its cells beside each other not rows; an image reads as its alt text.
  const int table = add({.parent = body, .name = "TABLE"});
  const int tr = add({.parent = table, .name = "TR"});
  const int td1 = add({.parent = tr, .name = "TD"});
  add(text(td1, "Acme"));
  const int td2 = add({.parent = tr, .name = "TD"});
  add({.parent = td2, .name = "IMG", .attrs = {{"alt", " up 2 "}}});
  const int td3 = add({.parent = tr, .name = "TD"});
  const int buy = add({.parent = td3, .name = "BUTTON", .bounds = {10, 130, 60, 20}});
  add(text(buy, "Buy"));
  const int cell = add({.parent = tr, .name = "DIV", .attrs = {{"role", "gridcell"}}});
  const int sell = add({.parent = cell, .name = "BUTTON", .bounds = {80, 130, 60, 20}});
  add(text(sell, "Sell"));
  add({.parent = tr, .name = "DIV", .attrs = {{"role", "gridcell"}}});
  const int gates = add({.parent = body, .name = "UL"});
  const int gate = add({.parent = gates, .name = "LI"});
  const int gate_no = add({.parent = gate, .name = "B"});
  add(text(gate_no, "Gate 3"));
  add(text(gate, "0s ago"));
  const int board = add({.parent = gate, .name = "BUTTON", .bounds = {10, 160, 60, 20}});
  add(text(board, "Board"));
  const int call = add({.parent = gates, .name = "LI"});
  add(text(call, "Call 00:"));
  add({.parent = call, .type = 8, .name = "#comment", .node_value = "-"});
  add(text(call, "42"));
  const int watch = add({.parent = call, .name = "BUTTON", .bounds = {10, 190, 60, 20}});
  add(text(watch, "Stop"));

  const auto records = collect({page.d});
  auto row_of = [&](int n) {
    for (const ScanElement& e : records)
      if (e.node == static_cast<uint64_t>(n)) return e.row;
    ADD_FAILURE() << "no record of node " << n;
    return std::string("?");
  };
  EXPECT_EQ(row_of(del), "Mum Delete");
  EXPECT_EQ(row_of(add_btn), "Red mug $5 Add");
  // A box that holds nothing beside the element's own words is no item.
  EXPECT_EQ(row_of(in_row), "");
  EXPECT_EQ(row_of(lone), "");
  EXPECT_EQ(row_of(buy), "Acme up 2 Buy Sell");
  EXPECT_EQ(row_of(sell), "Acme up 2 Buy Sell");
  // A gate and a clock in elements side by side, with no white space
  // between them, stay two numbers; two text nodes of one element, a
  // comment between them, run on.
  EXPECT_EQ(row_of(board), "Gate 3 0s ago Board");
  EXPECT_EQ(row_of(watch), "Call 00:42 Stop");
}

// Chromium's snapshot puts a shadow tree's nodes under their host, each
// marked with its root's kind: the page reads a row without them, and a
// row does not reach out of the shadow tree it is in.
TEST(ScanRows, ShadowTreesStandApartFromTheRows) {
  Page page;
  const auto add = [&](NodeSpec n) { return page.add(std::move(n)); };
  const int body = page.body;
  // An app's root beside a portal of its kind: a card holding a text area
  // and a widget whose styles sit in its shadow root.
  const int root = add({.parent = body, .name = "DIV"});
  add({.parent = body, .name = "DIV"});
  const int label = add({.parent = root, .name = "LABEL"});
  add(text(label, "Notes"));
  const int notes = add({.parent = root, .name = "TEXTAREA", .bounds = {10, 10, 300, 60}});
  const int widget = add({.parent = root, .name = "DIV"});
  NodeSpec style{.parent = widget, .name = "STYLE", .shadow_root_type = "open"};
  const int styles = add(style);
  NodeSpec css = text(styles, ":host { display: block }");
  css.shadow_root_type = "open";
  add(css);
  // Inside the shadow tree: a list whose rows are its own, and a button at
  // its top, in no row (the host's rows are outside its tree).
  NodeSpec list{.parent = widget, .name = "UL", .shadow_root_type = "open"};
  const int ul = add(list);
  NodeSpec item{.parent = ul, .name = "LI", .shadow_root_type = "open"};
  const int li = add(item);
  NodeSpec del{.parent = li, .name = "BUTTON", .bounds = {10, 100, 60, 20}, .shadow_root_type = "open"};
  const int in_shadow = add(del);
  NodeSpec del_text = text(in_shadow, "Delete");
  del_text.shadow_root_type = "open";
  add(del_text);
  NodeSpec top{.parent = widget, .name = "BUTTON", .bounds = {10, 130, 60, 20}, .shadow_root_type = "open"};
  const int at_top = add(top);

  const auto records = collect({page.d});
  auto record_of = [&](int n) -> const ScanElement* {
    for (const ScanElement& e : records)
      if (e.node == static_cast<uint64_t>(n)) return &e;
    ADD_FAILURE() << "no record of node " << n;
    return nullptr;
  };
  ASSERT_NE(record_of(notes), nullptr);
  EXPECT_EQ(record_of(notes)->row, "Notes");
  ASSERT_NE(record_of(in_shadow), nullptr);
  EXPECT_EQ(record_of(in_shadow)->row, "");  // its boxes hold only its own words
  EXPECT_EQ(record_of(in_shadow)->own, "Delete");
  ASSERT_NE(record_of(at_top), nullptr);
  EXPECT_EQ(record_of(at_top)->row, "");
}

TEST(ScanRows, RowKeysAreNeverCut) {
  EXPECT_EQ(row_key(" a\tb\nc\rd  \fe "), "a b c d e");
  const std::string long_row = std::string(3000, 'x');
  EXPECT_EQ(row_key(long_row), long_row);
  std::string wide;
  for (int i = 0; i < 300; ++i) wide += "\u00e9";
  EXPECT_EQ(row_key(wide), wide);
  EXPECT_NE(row_function().find("function"), std::string::npos);
  for (const char* left : {"ROW_OF", "LEVELS", "BYTES", "MOST"})
    EXPECT_EQ(row_function().find(left), std::string::npos) << left;
}


// Snapshots no browser sends but a damaged or hostile reply can hold: the
// row reader stays bounded and answers with a neutral row.
struct BadTree {
  const char* name;
  // Nodes: 0 HTML, 1 BODY, 2 the button (under 3), 3 and 4 two LIs under
  // the body, then `chain` DIVs, each under the one before, the first under
  // 4. `parents` rewires nodes; -1 stands for the last DIV of the chain.
  std::vector<std::pair<int, int>> parents;
  int chain = 0;
};

class ScanRowsBadTree : public ::testing::TestWithParam<BadTree> {};

TEST_P(ScanRowsBadTree, RowReaderStaysBounded) {
  const BadTree& c = GetParam();
  DocSpec d;
  d.nodes.push_back({.name = "HTML", .bounds = {0, 0, 1280, 800}});
  d.nodes.push_back({.parent = 0, .name = "BODY", .bounds = {0, 0, 1280, 800}});
  d.nodes.push_back({.parent = 3, .name = "BUTTON", .bounds = {10, 10, 60, 20}});
  d.nodes.push_back({.parent = 1, .name = "LI"});
  d.nodes.push_back({.parent = 1, .name = "LI"});
  for (int i = 0; i < c.chain; ++i)
    d.nodes.push_back({.parent = static_cast<int>(d.nodes.size()) - 1, .name = "DIV"});
  const int last = static_cast<int>(d.nodes.size()) - 1;
  for (auto [node, parent] : c.parents) d.nodes[node].parent = parent == -1 ? last : parent;
  const auto records = collect({d});
  bool seen = false;
  for (const ScanElement& e : records)
    if (e.node == 2) {
      seen = true;
      EXPECT_EQ(e.row, "");  // the page holds no text
    }
  EXPECT_TRUE(seen);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScanRowsBadTree,
    ::testing::Values(BadTree{"own_parent", {{3, 3}}}, BadTree{"parent_cycle_of_two", {{3, 4}, {4, 3}}},
                      BadTree{"parent_out_of_range", {{3, 1000000}}},
                      BadTree{"parent_negative", {{3, -7}}},
                      BadTree{"very_deep_chain", {{2, -1}}, 5000},
                      BadTree{"very_deep_chain_under_a_row", {{2, -1}, {5, 3}}, 5000},
                      BadTree{"very_deep_cycle", {{4, 3}, {3, -1}}, 5000}),
    [](const auto& info) { return std::string(info.param.name); });
}  // namespace
}  // namespace qv
