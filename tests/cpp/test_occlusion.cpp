// Occlusion: which records a large element painted above them hides, what
// becomes of them, and how many are counted.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tree/occlusion.hpp"

namespace qv {
namespace {

using K = ElementKind;

// One record as a test writes it; `parent` holds the parent's node number, and the tests pass -1
// where a record has no parent.
struct Rec {
  uint64_t node;
  int64_t parent;
  K kind;
  double x, y, w, h;
  int64_t paint;
  std::string text = "";
  uint64_t frame = 0;
};

// Each Rec becomes one ScanElement in the same order, so a test can address a record by its index.
// Every element gets the tag "div", so the tag never decides a case.
std::vector<ScanElement> build(const std::vector<Rec>& recs) {
  std::vector<ScanElement> out;
  for (const Rec& r : recs) {
    ScanElement e;
    e.node = r.node;
    e.parent_node = r.parent;
    e.kind = r.kind;
    e.x = r.x, e.y = r.y, e.w = r.w, e.h = r.h;
    e.paint_order = r.paint;
    e.text = r.text;
    e.frame = r.frame;
    e.tag = "div";
    out.push_back(e);
  }
  return out;
}

// node:kind of every record, in list order.
std::string kinds(const std::vector<ScanElement>& v) {
  std::string s;
  // Each `e.kind` is written as its character value, so an expected string such as "5:t 1:l "
  // reads as node 5 of kind 't', then node 1 of kind 'l'.
  for (const auto& e : v) s += std::to_string(e.node) + ":" + char(e.kind) + " ";
  return s;
}

// A dialog overlay: 600 x 400 = 240,000 square pixels, painted at 50.
Rec overlay(uint64_t node = 1, int64_t parent = -1, int64_t paint = 50, uint64_t frame = 0) {
  // At 240,000 square pixels, the overlay is above the 122,880 square pixels of the threshold
  // cases. It spans x 100..700 and y 100..500.
  return {node, parent, K::Landmark, 100, 100, 600, 400, paint, "", frame};
}
Rec button(uint64_t node, int64_t parent, std::string text = "Save", int64_t paint = 10) {
  // This box's centre is (340, 215), inside the default overlay. The default paint order of 10 is
  // below the overlay's 50.
  return {node, parent, K::Interactive, 300, 200, 80, 30, paint, text};
}

// `occluded` is the count that apply_occlusion should return, and `after` is the string that
// kinds() should give afterwards.
struct Case {
  const char* name;
  std::vector<Rec> records;
  Json config;
  uint64_t occluded;
  std::string after;
};

// A chain of records 1000 (top), 1001, ..., 1000 + n - 1, each the DOM
// parent of the next; the button hangs below the last one.
std::vector<Rec> chain_with_button(int n, int occluder_links_up) {
  std::vector<Rec> v;
  for (int i = 0; i < n; ++i) {
    const uint64_t node = 1000 + uint64_t(i);
    const int64_t parent = i == 0 ? -1 : int64_t(node) - 1;
    // Index n - L sits L links above the button. With n = 45 and L = 39, the occluder is record
    // 1006, which is 1044 - 1006 + 1 = 39 links up.
    if (i == n - occluder_links_up)
      v.push_back({node, parent, K::Landmark, 0, 0, 1280, 800, 99});
    else
      v.push_back({node, parent, K::Landmark, 0, 0, 1, 1, 0});
  }
  v.push_back(button(5, int64_t(1000 + n - 1)));
  return v;
}

// This builds the `after` string for chain_with_button: every chain record keeps kind 'l', and
// only the button's kind varies.
std::string chain_kinds(int n, const std::string& button_kind) {
  std::string s;
  for (int i = 0; i < n; ++i) s += std::to_string(1000 + i) + ":l ";
  return s + "5:" + button_kind + " ";
}

TEST(Occlusion, WhatScrollBoxesHideCoversNothing) {
  // A filler scrolled out of the top of its box keeps the box it would have
  // in view, over the buttons above the box.
  auto records = build({button(5, 2), overlay(1, -1), button(6, 2, "Send", 60)});
  // `scrolled_out` is set on the overlay, at index 1, not on either button. Button 6 paints at 60,
  // above the overlay, so it is never a candidate.
  records[1].scrolled_out = true;
  EXPECT_EQ(apply_occlusion(records, 1280, 800, Json::object()), 0u);
  EXPECT_EQ(kinds(records), "5:a 1:l 6:a ");
  // What the box still shows of it covers as before.
  records[1].scrolled_out = false;
  EXPECT_EQ(apply_occlusion(records, 1280, 800, Json::object()), 1u);
  EXPECT_EQ(kinds(records), "5:t 1:l 6:a ");
  // A button hidden by its own scroll box can still be covered.
  records = build({button(5, 2), overlay()});
  records[0].scrolled_out = true;
  EXPECT_EQ(apply_occlusion(records, 1280, 800, Json::object()), 1u);
}

TEST(Occlusion, Cases) {
  // These configurations probe type handling: a string fraction, a string "false" and an array are
  // each treated as absent, while the integer 1 is taken as a number.
  const Json off = parse_json(R"({"occlusion":{"enabled":false}})").value();
  const Json text_fraction =
      parse_json(R"({"occlusion":{"min_occluder_viewport_fraction":"0.5"}})").value();
  const Json fraction_one = parse_json(R"({"occlusion":{"min_occluder_viewport_fraction":1}})").value();
  const Json enabled_text = parse_json(R"({"occlusion":{"enabled":"false"}})").value();
  const Json not_object = parse_json(R"([1,2])").value();
  const Json empty = Json::object();

  const std::vector<Case> cases{
      {"button under an overlay becomes text",
       {button(5, 2), overlay()}, empty, 1, "5:t 1:l "},
      {"icon button without text goes",
       {button(5, 2, ""), overlay()}, empty, 1, "1:l "},
      {"covered landmark and text keep their kind but count",
       {{5, 2, K::Landmark, 300, 200, 80, 30, 1}, {6, 2, K::Text, 300, 200, 80, 30, 1, "Hi"},
        overlay()},
       empty, 2, "5:l 6:t 1:l "},
      {"occluder of exactly the threshold area (384 x 320 = 122,880)",
       {button(5, 2), {1, -1, K::Landmark, 200, 100, 384, 320, 50}}, empty, 1, "5:t 1:l "},
      {"just below the threshold",
       {button(5, 2), {1, -1, K::Landmark, 200, 100, 384, 319.999, 50}}, empty, 0, "5:a 1:l "},
      {"centre on the overlay's right edge is covered",
       {{5, 2, K::Interactive, 660, 200, 80, 30, 1, "Go"}, overlay()}, empty, 1, "5:t 1:l "},
      {"centre just past the right edge",
       {{5, 2, K::Interactive, 660.5, 200, 80, 30, 1, "Go"}, overlay()}, empty, 0, "5:a 1:l "},
      {"same paint order hides nothing",
       {button(5, 2, "Save", 50), overlay()}, empty, 0, "5:a 1:l "},
      {"lower paint order hides nothing",
       {button(5, 2, "Save", 60), overlay()}, empty, 0, "5:a 1:l "},
      {"another frame hides nothing",
       {button(5, 2), overlay(1, -1, 50, 1)}, empty, 0, "5:a 1:l "},
      {"the button's parent record never hides it",
       {overlay(2), button(5, 2)}, empty, 0, "2:l 5:a "},
      {"a relation through a node without a record does not protect",
       {overlay(2), button(5, 3)}, empty, 1, "2:l 5:t "},
      {"an element never hides its own ancestors",
       {{2, -1, K::Landmark, 300, 200, 80, 30, 1}, overlay(1, 2)}, empty, 0, "2:l 1:l "},
      {"an ancestor 39 links up protects", chain_with_button(45, 39), empty, 0,
       chain_kinds(45, "a")},
      {"an ancestor 40 links up does not", chain_with_button(45, 40), empty, 1,
       chain_kinds(45, "t")},
      {"a cycle of parent records ends the walk",
       {{7, 8, K::Landmark, 0, 0, 1, 1, 0}, {8, 7, K::Landmark, 0, 0, 1, 1, 0}, button(5, 7),
        overlay()},
       empty, 1, "7:l 8:l 5:t 1:l "},
      {"NaN boxes neither cover nor are covered",
       {{5, 2, K::Interactive, NAN, 200, 80, 30, 1, "a"}, {1, -1, K::Landmark, NAN, 0, 1280, 800, 50}},
       empty, 0, "5:a 1:l "},
      {"switched off", {button(5, 2, ""), overlay()}, off, 0, "5:a 1:l "},
      {"removed records go also when switched off",
       {{9, -1, K::Removed, 0, 0, 5, 5, 0}, button(5, 2)}, off, 0, "5:a "},
      {"a fraction given as text is ignored",
       {button(5, 2), overlay()}, text_fraction, 1, "5:t 1:l "},
      {"an integer fraction counts",
       {button(5, 2), overlay()}, fraction_one, 0, "5:a 1:l "},
      {"enabled given as text leaves occlusion on",
       {button(5, 2), overlay()}, enabled_text, 1, "5:t 1:l "},
      {"a configuration that is not an object gives the defaults",
       {button(5, 2), overlay()}, not_object, 1, "5:t 1:l "},
  };
  // Each case rebuilds its records, so no kind changed by an earlier case carries over.
  for (const Case& c : cases) {
    auto records = build(c.records);
    EXPECT_EQ(apply_occlusion(records, 1280, 800, c.config), c.occluded) << c.name;
    EXPECT_EQ(kinds(records), c.after) << c.name;
  }
}

TEST(Occlusion, FirstCoveringOccluderCountsOnce) {
  // Two overlays above the button (neither above the other's centre): it
  // is counted once.
  auto records = build({button(5, 9), overlay(1), {2, -1, K::Landmark, 0, 0, 390, 400, 60}});
  EXPECT_EQ(apply_occlusion(records, 1280, 800, Json::object()), 1u);
}

TEST(Occlusion, LaterRecordWithTheSameNodeIsTheParent) {
  // Two records claim node 2 of frame 0, document 0: the later one is the
  // button's parent record, so only it protects the button.
  auto records = build({overlay(2), {2, -1, K::Landmark, 0, 0, 1, 1, 0}, button(5, 2)});
  EXPECT_EQ(apply_occlusion(records, 1280, 800, Json::object()), 1u);
  // Here the overlay comes later, so it is the button's parent and protects it, which gives a
  // count of 0.
  auto protected_by_later = build({{2, -1, K::Landmark, 0, 0, 1, 1, 0}, overlay(2), button(5, 2)});
  EXPECT_EQ(apply_occlusion(protected_by_later, 1280, 800, Json::object()), 0u);
}

TEST(Occlusion, ParentRecordIndices) {
  // Record 3 repeats node 2 with parent 1, but in frame 1. Node 1 exists only in frame 0, so
  // record 3 gets no parent record, just like record 2, whose parent node 7 has no record at all.
  auto records = build({{1, -1, K::Landmark, 0, 0, 1, 1, 0}, {2, 1, K::Text, 0, 0, 1, 1, 0},
                        {3, 7, K::Text, 0, 0, 1, 1, 0}, {2, 1, K::Text, 0, 0, 1, 1, 0, "", 1}});
  const auto parent = parent_record_indices(records);
  EXPECT_EQ(parent, (std::vector<size_t>{kNoRecord, 0, kNoRecord, kNoRecord}));
}

}  // namespace
}  // namespace qv
