// What an item read while the scan waited for the page to settle, rebuilt
// from the texts a watch saw its nodes hold: a count that ticked reads as
// it did; a row drawn anew, an element of it redrawn, or a text written
// again as it was gives nothing.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "row_page.hpp"
#include "tree/rows.hpp"

namespace qv {
namespace {

using row_page::Page;
using row_page::text;

// Backend ids as the snapshot builder gives them (document 0).
int64_t backend(int node) { return node + 1; }

struct Watched {
  const char* what;
  std::vector<std::pair<const char*, const char*>> start;  // part -> its text when the wait began
  std::vector<std::pair<const char*, const char*>> later;  // part -> its text after its first change
  std::vector<const char*> redrawn;
  const char* start_reads;
  const char* later_reads;
};

template <size_t N>
void check(const SnapshotTables& snap, const std::vector<std::pair<int64_t, int>>& items,
           std::map<std::string, int>& at, const Watched (&cases)[N]) {
  for (const Watched& c : cases) {
    WatchedTexts watched;
    for (const auto& [part, was] : c.start) watched.start[backend(at[part])] = was;
    for (const auto& [part, was] : c.later) watched.later[backend(at[part])] = was;
    for (const char* part : c.redrawn) watched.redrawn.insert(backend(at[part]));
    const std::vector<ItemBefore> got = items_before(snap, snap.documents[0], items, watched);
    ASSERT_EQ(got.size(), 1u) << c.what;
    EXPECT_EQ(got[0].start, c.start_reads) << c.what;
    EXPECT_EQ(got[0].later, c.later_reads) << c.what;
  }
}

TEST(ScanItemsWaited, WhatAnItemReadWhileTheScanWaited) {
  // Rows of streams: a name, a viewer count, a word, a Join button; and a
  // text outside every row.
  Page page;
  std::map<std::string, int> at;
  const int list = page.add({.parent = page.body, .name = "DIV"});
  for (const auto& [name, count] : {std::pair{"Ann's stream", "37"}, std::pair{"Bo's stream", "12"}}) {
    const int row = page.add({.parent = list, .name = "DIV"});
    const int n = page.add({.parent = row, .name = "SPAN"});
    const int n_text = page.add(text(n, name));
    const int c = page.add({.parent = row, .name = "SPAN"});
    const int c_text = page.add(text(c, count));
    const int w = page.add({.parent = row, .name = "SPAN"});
    const int w_text = page.add(text(w, "watching"));
    const int b = page.add({.parent = row, .name = "BUTTON", .bounds = {10, 10, 60, 20}});
    const int b_text = page.add(text(b, "Join"));
    if (at.empty()) {
      at = {{"row", row}, {"name", n_text}, {"count", c_text}, {"word", w_text}, {"count box", c},
            {"button", b}, {"button text", b_text}};
    }
  }
  const int elsewhere = page.add({.parent = page.body, .name = "P"});
  at["elsewhere"] = page.add(text(elsewhere, "Updated now"));
  const SnapshotTables snap = parse_snapshot_reply(make_snapshot({page.d}));
  const std::vector<std::pair<int64_t, int>> items = {{at["button"], 1}};

  const Watched cases[] = {
      // Harm first: the row drawn anew in its nodes, every text of it but the button's.
      {"row drawn anew", {{"name", "Dee's stream"}, {"count", "3"}, {"word", "viewers"}}, {}, {}, "", ""},
      // An element of the row had children put in or taken out.
      {"element redrawn", {{"count", "36"}}, {}, {"count box"}, "", ""},
      {"row redrawn", {{"count", "36"}}, {}, {"row"}, "", ""},
      // Written again as it was: it reads as now.
      {"same text", {{"count", "37"}}, {}, {}, "", ""},
      // A change outside the row is none of it.
      {"outside", {{"elsewhere", "Updated then"}}, {}, {}, "", ""},
      // The count ticked once, and twice.
      {"ticked", {{"count", "36"}}, {}, {}, "Ann's stream 36 watching Join", ""},
      {"ticked twice", {{"count", "35"}}, {{"count", "36"}}, {}, "Ann's stream 35 watching Join",
       "Ann's stream 36 watching Join"},
      // The name and the count both changed, the word stayed: a reading.
      {"two parts", {{"name", "Ann"}, {"count", "36"}}, {}, {}, "Ann 36 watching Join", ""},
  };
  check(snap, items, at, cases);
}

// What the rows beside an item read at the scan and when the wait began
// is kept beside its reading (a hidden row read too), so that a list whose
// rows traded places is told from a part that changed; a list that gained
// or lost a row while the scan waited gives nothing.
TEST(ScanItemsWaited, TheRowsBesideAnItemAreKeptWithIt) {
  Page page;
  std::map<std::string, int> at;
  const int list = page.add({.parent = page.body, .name = "DIV"});
  at["list"] = list;
  for (const auto& [name, count] : {std::pair{"Bo Li", "36"}, std::pair{"Ann", "35"}, std::pair{"Cy", "7"}}) {
    const int row = page.add({.parent = list, .name = "DIV"});
    const int n = page.add({.parent = row, .name = "SPAN"});
    at[std::string(name)] = page.add(text(n, name));
    const int c = page.add({.parent = row, .name = "SPAN"});
    at[std::string(name) + " count"] = page.add(text(c, count));
    page.add(text(page.add({.parent = row, .name = "SPAN"}), "watching"));
    const int b = page.add({.parent = row, .name = "BUTTON", .bounds = {10, 10, 60, 20}});
    page.add(text(b, "Join"));
    if (!at.contains("button")) at["button"] = b;
  }
  const SnapshotTables snap = parse_snapshot_reply(make_snapshot({page.d}));
  const struct {
    const char* what;
    std::vector<std::pair<const char*, const char*>> start;
    std::vector<const char*> redrawn;
    const char* start_reads;
    std::vector<std::string> beside;
  } cases[] = {
      // Harm first: the first two rows traded places, their counts ticking.
      {"traded", {{"Bo Li", "Ann"}, {"Bo Li count", "34"}, {"Ann", "Bo Li"}, {"Ann count", "33"}}, {},
       "Ann 34 watching Join",
       {"Bo Li 33 watching Join", "Ann 35 watching Join", "Cy 7 watching Join"}},
      {"the list lost a row", {{"Bo Li", "Ann"}, {"Bo Li count", "34"}}, {"list"}, "", {}},
      {"ticked", {{"Bo Li count", "35"}}, {}, "Bo Li 35 watching Join",
       {"Ann 35 watching Join", "Cy 7 watching Join"}},
  };
  for (const auto& c : cases) {
    WatchedTexts watched;
    for (const auto& [part, was] : c.start) watched.start[backend(at[part])] = was;
    for (const char* part : c.redrawn) watched.redrawn.insert(backend(at[part]));
    const std::vector<ItemBefore> got = items_before(snap, snap.documents[0], {{at["button"], 1}}, watched);
    ASSERT_EQ(got.size(), 1u) << c.what;
    EXPECT_EQ(got[0].start, c.start_reads) << c.what;
    EXPECT_EQ(got[0].beside, c.beside) << c.what;
  }
}

// Boxes beside an item that read more than is kept leave it no reading.
TEST(ScanItemsWaited, BoxesBesideThatReadTooMuchLeaveNoReading) {
  for (const size_t size : {kMostBesideChars / 2, kMostBesideChars + 1}) {
    Page page;
    const int list = page.add({.parent = page.body, .name = "DIV"});
    const int row = page.add({.parent = list, .name = "DIV"});
    const int count = page.add(text(page.add({.parent = row, .name = "SPAN"}), "36"));
    page.add(text(page.add({.parent = row, .name = "SPAN"}), "watching"));
    const int b = page.add({.parent = row, .name = "BUTTON", .bounds = {10, 10, 60, 20}});
    page.add(text(b, "Join"));
    page.add(text(page.add({.parent = list, .name = "P"}), std::string(size, 'x')));
    const SnapshotTables snap = parse_snapshot_reply(make_snapshot({page.d}));
    WatchedTexts watched;
    watched.start[backend(count)] = "35";
    const std::vector<ItemBefore> got = items_before(snap, snap.documents[0], {{b, 1}}, watched);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].start, size > kMostBesideChars ? "" : "35 watching Join") << size;
    EXPECT_EQ(got[0].beside.size(), size > kMostBesideChars ? 0u : 1u) << size;
  }
}

TEST(ScanItemsWaited, ALabelHoldingANameAndAFigureIsLeftToItsWords) {
  // NiceGUI's ui.row: one label holds the name and the figure.
  Page page;
  std::map<std::string, int> at;
  const int row = page.add({.parent = page.body, .name = "DIV"});
  const int label = page.add({.parent = row, .name = "DIV"});
  at["label box"] = label;
  at["label"] = page.add(text(label, "Live stream 36 watching"));
  at["button"] = page.add({.parent = row, .name = "BUTTON", .bounds = {10, 10, 60, 20}});
  page.add(text(at["button"], "Join"));
  const SnapshotTables snap = parse_snapshot_reply(make_snapshot({page.d}));
  const Watched cases[] = {
      {"label redrawn", {{"label", "Live stream 35 watching"}}, {}, {"label box"}, "", ""},
      {"label ticked", {{"label", "Live stream 35 watching"}}, {}, {}, "Live stream 35 watching Join", ""},
  };
  check(snap, {{at["button"], 1}}, at, cases);
}

}  // namespace
}  // namespace qv
