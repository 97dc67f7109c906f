// Hand-built pages for the row tests: a document of an HTML and a BODY
// element to add nodes to, text nodes, and the scan's records of it.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "snapshot_builder.hpp"
#include "tree/collect.hpp"
#include "tree/element_config.hpp"
#include "tree/scan_config.hpp"

namespace qv::row_page {

inline std::vector<ScanElement> collect(const std::vector<DocSpec>& docs) {
  ScanSettings s = scan_settings(parse_json(builtin_element_config_text()).value(), nullptr);
  SnapshotTables snap = parse_snapshot_reply(make_snapshot(docs));
  AxNodeMap ax = parse_ax_tree_reply("{\"nodes\": []}");
  std::vector<ScanElement> out;
  NodeBoxes boxes;
  const ScanRect clip = page_clip(1280, 800, 0);
  collect_session_elements(snap, 0, clip, clip, 0, 0, ax, s.sets, s.signals, s.limits, out, boxes, {}, nullptr);
  return out;
}

inline NodeSpec text(int parent, const std::string& value) {
  return NodeSpec{.parent = parent, .type = 3, .name = "#text", .text = value, .node_value = value};
}

// A document of an HTML and a BODY element, to add nodes to.
struct Page {
  DocSpec d;
  int body = -1;
  Page() {
    const int html = add({.name = "HTML", .bounds = {0, 0, 1280, 800}});
    body = add({.parent = html, .name = "BODY", .bounds = {0, 0, 1280, 800}});
  }
  int add(NodeSpec n) {
    d.nodes.push_back(std::move(n));
    return static_cast<int>(d.nodes.size() - 1);
  }
};

}  // namespace qv::row_page
