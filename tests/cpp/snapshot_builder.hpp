// Hand-built DOM snapshots for the scan's tests: documents of nodes, each
// with the snapshot members the collection reads.
#pragma once
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.hpp"

namespace qv {

// Defaults describe a laid-out element with a 100 by 20 box at the origin and one value for each
// style the snapshot carries.
struct NodeSpec {
  // Index of the parent node within the same document; -1 marks the root.
  int parent = -1;
  // DOM node type: 1 for an element, 3 for a text node.
  int type = 1;
  std::string name;
  std::vector<std::pair<std::string, std::string>> attrs;
  bool layout = true;
  std::array<double, 4> bounds{0, 0, 100, 20};
  std::string text;  // layout text ("" none)
  // Fifteen style values in the order the snapshot's style rows list them; each becomes a
  // string-table index.
  std::vector<std::string> styles{"auto",  "auto",    "visible", "1",    "0px",  "0px", "visible",
                                  "visible", "static", "0px",   "0px",  "none", "none", "none", "none"};
  bool clickable = false;
  // Index of the document shown inside this node, or -1 for none.
  int content_doc = -1;
  std::optional<std::string> input_value;
  std::optional<std::string> text_value;  // a text area's
  // The kind of shadow root the node is in ("open", "closed"); Chromium
  // marks every node of a shadow tree so and puts its top nodes under the
  // host.
  std::optional<std::string> shadow_root_type;
  std::optional<std::string> node_value;  // a text node's own text
  bool option_selected = false;
  int extra_rows = 0;  // further layout rows for the node (ignored by the collection)
};

struct DocSpec {
  std::vector<NodeSpec> nodes;
  // Written to the document's scrollOffsetX and scrollOffsetY.
  double sx = 0, sy = 0;
  std::string frame_id;  // "" none
};

// Backend ids are 1000 * document + node index + 1.
inline std::string make_snapshot(const std::vector<DocSpec>& docs) {
  // Every name, attribute, value and style text is appended to one shared table and referred to by
  // index; equal texts are not merged, so a text may appear many times.
  Json strings = Json::array();
  auto idx = [&](const std::string& s) {
    strings.push_back(s);
    return static_cast<int64_t>(strings.size() - 1);
  };
  Json out_docs = Json::array();
  for (size_t d = 0; d < docs.size(); ++d) {
    Json parent = Json::array(), type = Json::array(), name = Json::array(), backend = Json::array(),
         attrs = Json::array(), click = Json::array(), cdi = Json::array(), cdv = Json::array(),
         ivi = Json::array(), ivv = Json::array(), tvi = Json::array(), tvv = Json::array(), sri = Json::array(), srv = Json::array(),
         nv = Json::array(), sel = Json::array(), ni = Json::array(), bounds = Json::array(),
         text = Json::array(), styles = Json::array(), paint = Json::array();
    for (size_t i = 0; i < docs[d].nodes.size(); ++i) {
      const NodeSpec& n = docs[d].nodes[i];
      parent.push_back(n.parent);
      type.push_back(n.type);
      name.push_back(idx(n.name));
      // For example, node 2 of document 1 gets backend id 1003.
      backend.push_back(1000 * d + i + 1);
      Json a = Json::array();
      for (const auto& [k, v] : n.attrs) {
        a.push_back(idx(k));
        a.push_back(idx(v));
      }
      attrs.push_back(a);
      // Sparse members list only the node indices that have the property; the paired value arrays
      // follow the same order.
      if (n.clickable) click.push_back(i);
      if (n.content_doc >= 0) {
        cdi.push_back(i);
        cdv.push_back(n.content_doc);
      }
      if (n.input_value) {
        ivi.push_back(i);
        ivv.push_back(idx(*n.input_value));
      }
      if (n.text_value) {
        tvi.push_back(i);
        tvv.push_back(idx(*n.text_value));
      }
      if (n.shadow_root_type) {
        sri.push_back(i);
        srv.push_back(idx(*n.shadow_root_type));
      }
      // nodeValue is dense: one entry per node, -1 where the node has none.
      nv.push_back(n.node_value ? idx(*n.node_value) : -1);
      if (n.option_selected) sel.push_back(i);
      // A node with layout false gets no layout row; the others get 1 + extra_rows rows, each
      // repeating node index, text and styles, where only the first carries the real bounds and
      // the rest are 1 by 1.
      if (!n.layout) continue;
      for (int r = 0; r <= n.extra_rows; ++r) {
        ni.push_back(i);
        bounds.push_back(r == 0 ? Json(n.bounds) : Json::array({0, 0, 1, 1}));
        text.push_back(n.text.empty() ? -1 : idx(n.text));
        Json st = Json::array();
        for (const auto& s : n.styles) st.push_back(idx(s));
        styles.push_back(st);
        // The paint order is the node's index.
        paint.push_back(i);
      }
    }
    Json doc = {{"nodes",
                 {{"parentIndex", parent}, {"nodeType", type}, {"nodeName", name}, {"nodeValue", nv},
                  {"backendNodeId", backend}, {"attributes", attrs}, {"isClickable", {{"index", click}}},
                  {"contentDocumentIndex", {{"index", cdi}, {"value", cdv}}},
                  {"inputValue", {{"index", ivi}, {"value", ivv}}}, {"textValue", {{"index", tvi}, {"value", tvv}}},
                  {"shadowRootType", {{"index", sri}, {"value", srv}}},
                  {"optionSelected", {{"index", sel}}}}},
                {"layout", {{"nodeIndex", ni}, {"bounds", bounds}, {"text", text}, {"styles", styles},
                            {"paintOrders", paint}}},
                {"scrollOffsetX", docs[d].sx},
                {"scrollOffsetY", docs[d].sy}};
    // frameId is stored as a string-table index, like the other texts.
    if (!docs[d].frame_id.empty()) doc["frameId"] = idx(docs[d].frame_id);
    out_docs.push_back(std::move(doc));
  }
  return to_json_compact(Json{{"documents", out_docs}, {"strings", strings}});
}

// html > body > the node under test (index 2) and its children.
inline DocSpec page_with(NodeSpec el, std::vector<NodeSpec> children = {}) {
  DocSpec d;
  NodeSpec html{.parent = -1, .name = "HTML", .bounds = {0, 0, 1280, 800}};
  NodeSpec body{.parent = 0, .name = "BODY", .bounds = {0, 0, 1280, 800}};
  // el is always placed under BODY (index 1); children keep their own parent indices, so 2 refers
  // to el.
  el.parent = 1;
  d.nodes = {html, body, el};
  for (auto& c : children) d.nodes.push_back(c);
  return d;
}

}  // namespace qv
