// The scan's pure steps on recorded Chromium replies of a small form page.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tree/collect.hpp"
#include "tree/element_config.hpp"
#include "tree/element_mapping.hpp"
#include "tree/numbering.hpp"
#include "tree/scan_config.hpp"
#include "tree/snapshot_tables.hpp"
#include "tree/tree_text.hpp"

namespace qv {
namespace {

std::string read_fixture(const std::string& name) {
  std::ifstream f(std::string(QV_TEST_DATA) + "/scan/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

struct FormScan {
  ScanSettings settings;
  LayoutMetrics metrics;
  std::vector<ScanElement> records;
  NodeBoxes boxes;
};

FormScan scan_form(const Json& config) {
  FormScan s;
  auto tree = parse_json(read_fixture("form_frame_tree.json"));
  auto metrics = parse_json(read_fixture("form_metrics.json"));
  s.settings = scan_settings(config, tree.ok() ? &tree.value() : nullptr);
  s.metrics = layout_metrics_from_reply(metrics.value());
  SnapshotTables snap = parse_snapshot_reply(read_fixture("form_snapshot.json"));
  AxNodeMap ax = parse_ax_tree_reply(read_fixture("form_ax.json"));
  const ScanRect clip = page_clip(s.metrics.width, s.metrics.height, 0.0);
  collect_session_elements(snap, 0, clip, clip, 0.0, 0.0, ax, s.settings.sets, s.settings.signals, s.settings.limits,
                           s.records, s.boxes);
  return s;
}

const ScanElement* find(const std::vector<ScanElement>& rs, std::string_view tag, std::string_view text) {
  for (const auto& r : rs)
    if (r.tag == tag && r.text == text) return &r;
  return nullptr;
}

TEST(ScanFixture, FormPageRecords) {
  FormScan s = scan_form(load_element_config("/nonexistent/element.config.json"));
  const auto& rs = s.records;
  EXPECT_EQ(s.settings.url, "http://127.0.0.1:8000/form.html");
  EXPECT_EQ(s.settings.host, "127.0.0.1");

  // A disabled button is demoted to a text record.
  const ScanElement* save = find(rs, "button", "Save");
  ASSERT_NE(save, nullptr);
  EXPECT_EQ(save->kind, ElementKind::Text);
  const ScanElement* signin = find(rs, "button", "Sign in");
  ASSERT_NE(signin, nullptr);
  EXPECT_EQ(signin->kind, ElementKind::Interactive);
  EXPECT_EQ(signin->input_type, "submit");

  // The paragraph's text runs through its bold child, which gets no record.
  const ScanElement* para = find(rs, "p", "Read the bold words here");
  ASSERT_NE(para, nullptr);
  EXPECT_EQ(para->kind, ElementKind::Text);
  for (const auto& r : rs) EXPECT_NE(r.tag, "b");
  EXPECT_EQ(find(rs, "#text", "bold words"), nullptr);

  // Pointer events off: text; a pointer cursor: interactive.
  EXPECT_EQ(find(rs, "a", "Not a target")->kind, ElementKind::Text);
  EXPECT_EQ(find(rs, "div", "Pointer text")->kind, ElementKind::Interactive);
  const ScanElement* user = find(rs, "input", "User");
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(user->input_type, "text");  // written "Text"
  EXPECT_EQ(user->value, "alice");
  const ScanElement* home = find(rs, "a", "Home");
  ASSERT_NE(home, nullptr);
  EXPECT_EQ(home->href, "/home?from=nav");

  // Text directly in body, and text cut by an overflow-hidden ancestor.
  EXPECT_NE(find(rs, "#text", "Loose body text"), nullptr);
  EXPECT_NE(find(rs, "#text", "second line"), nullptr);
  EXPECT_EQ(find(rs, "#text", "hidden line"), nullptr);

  // The iframe (left 40, top 300, border 10) holds a document scrolled by 60:
  // its clip is the inner box (50, 310, 300, 120), its offset (50, 250).
  const ScanElement* frame = find(rs, "iframe", "");
  const ScanElement* top = find(rs, "button", "Top");
  const ScanElement* inner = find(rs, "button", "Inner");
  ASSERT_TRUE(frame && top && inner);
  EXPECT_EQ(frame->y, 300);
  EXPECT_EQ(top->document, 1u);
  EXPECT_EQ(top->x, 50);
  EXPECT_EQ(top->y, 310);  // laid out at 50 - 60 + 310 = 300, cut by the border
  EXPECT_EQ(top->h, 11);
  EXPECT_EQ(inner->y, 351);  // 101 in its document
  EXPECT_LT(top - rs.data(), frame - rs.data());  // the child document comes before its owner

  // node_boxes keeps the unclipped box.
  SnapshotTables snap = parse_snapshot_reply(read_fixture("form_snapshot.json"));
  ASSERT_EQ(snap.documents.size(), 2u);
  EXPECT_EQ(snap.documents[1].scroll_y, 60);
  int64_t top_backend = snap.documents[1].backend_of(static_cast<int64_t>(top->node));
  ASSERT_TRUE(s.boxes.count(top_backend));
  EXPECT_EQ(s.boxes.at(top_backend).y, 300);
  EXPECT_EQ(s.boxes.at(top_backend).h, 21);
}

TEST(ScanFixture, FormPageTreeAndMapping) {
  FormScan s = scan_form(load_element_config("/nonexistent/element.config.json"));
  Numbering n = number_elements(s.records, s.metrics.width, s.metrics.height, s.settings.limits.max_elements);
  ElementTree tree = write_element_tree(s.records);
  std::string pruned = prune_empty_landmarks(tree.text);
  EXPECT_NE(tree.text.find("\n  <iframe role=\"Iframe\">\n"), std::string::npos);
  EXPECT_EQ(pruned.find("<iframe"), std::string::npos);
  EXPECT_NE(pruned.find("\n  <nav role=\"navigation\">\n    [2] <a role=\"link\" href=\"/home?from=nav\">Home</a>\n"),
            std::string::npos);
  Json mapping = build_element_mapping(tree.numbered);
  apply_element_boxes(mapping, n.boxes, s.metrics.dpr);
  ASSERT_EQ(mapping.size(), n.boxes.size());
  EXPECT_EQ(mapping["1"]["tag"], "page");
  EXPECT_EQ(to_json_compact(mapping["1"]["rect"]), "[0.0,0.0,1280.0,800.0]");
  bool seen_submit = false;
  for (const auto& [key, entry] : mapping.items()) {
    // The label of the User field names it and takes no number of its own.
    if (entry["line"] == "[5] <button type=\"submit\">Sign in</button>") seen_submit = true;
    EXPECT_EQ(pruned.find(entry["line"].get<std::string>()) != std::string::npos, true) << key;
  }
  EXPECT_TRUE(seen_submit);

  // The video-site override lowers the cap; a cap of 3 leaves [1]..[3].
  Json cfg = load_element_config("/nonexistent/element.config.json");
  cfg["limits"]["max_elements"] = 3;
  FormScan capped = scan_form(cfg);
  Numbering c = number_elements(capped.records, 1280, 800, capped.settings.limits.max_elements);
  EXPECT_EQ(c.counter, 3u);
  EXPECT_EQ(c.boxes.size(), 3u);
}

}  // namespace
}  // namespace qv
