// The records one page scan works on: collected elements, their numbered
// boxes, the accessibility facts of a node, and the element configuration
// as one scan reads it (sets of roles and tags, signal switches, limits).
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/json.hpp"

namespace qv {

// One character per kind, as the scan's later steps test them.
enum class ElementKind : char {
  Interactive = 'a',
  Landmark = 'l',
  Text = 't',
  Page = 'v',     // the page record [1]
  Removed = 'x',  // covered by another element
};

// One element collected by the scan. Boxes are in screenshot pixels, cut to
// what the viewport and the scroll boxes the element sits in leave visible.
// (frame, document, node) identifies the record's node; its parent record
// is the one at (frame, document, parent_node).
struct ScanElement {
  std::optional<uint64_t> number;  // given by the numbering step
  std::string tag;                 // lower-cased node name, "#text", "page"
  std::string role;
  std::string text;  // the label, already cleaned and cut
  std::optional<std::string> input_type;
  std::optional<std::string> href;
  std::optional<std::string> value;
  int64_t parent_node = -1;
  uint64_t node = 0;
  uint64_t document = 0;
  uint64_t frame = 0;
  int64_t backend_node = -1;  // the node's backend id in its session (-1 unknown)
  double x = 0.0;
  double y = 0.0;
  double w = 0.0;
  double h = 0.0;
  int64_t paint_order = 0;
  ElementKind kind = ElementKind::Text;
  bool checked = false;
  bool selected = false;  // a chosen option
  bool editable = false;
  // The root of a code editor or an element in one (tree/code_editor.hpp):
  // a text typed through it goes to the editor whole.
  bool code_editor = false;
  // A field the page has turned off, shown for what it holds.
  bool disabled = false;
  // Made by the page to be pressed on its own: a press listener of its own,
  // a label of a control, a focus stop, a pointer cursor of its own; kept
  // without a name.
  bool pressable = false;
  uint8_t expanded = 2;  // 0 collapsed, 1 expanded, 2 not applicable
  // A text that is pressed through something else's number: a label that
  // names its control, a line whose parts are pressed for themselves, a text
  // inside a control. Shown, never numbered.
  bool no_number = false;
  // A password field holding characters; its value is never kept.
  bool filled = false;
  // Wholly hidden by the scroll boxes it sits in: its box is the one it would
  // have in view; it covers nothing and gets no mark.
  bool scrolled_out = false;
  // What the item it stands for reads (an interactive element's; see
  // tree/rows.hpp), and how many boxes above it that item is (0: none).
  std::string row;
  int item_levels = 0;
  // What it reads itself, read as its row is.
  std::string own;
  // What its item read while the scan waited for the page to settle
  // (tree/rows.hpp: ItemBefore); "" where it read as now or is not known.
  std::string row_start;
  std::string row_later;
  std::vector<std::string> row_beside;
};

// One numbered element's rectangle (screenshot pixels).
struct ElementBox {
  uint64_t number = 0;
  double x = 0.0;
  double y = 0.0;
  double w = 0.0;
  double h = 0.0;
};

// A rectangle in screenshot pixels (clip rectangles, unclipped node boxes).
struct ScanRect {
  double x = 0.0;
  double y = 0.0;
  double w = 0.0;
  double h = 0.0;
};

// Accessibility facts of one node, keyed by backend node id. A node without
// an entry counts as the default-constructed record.
struct AxNodeInfo {
  std::string role;
  std::string name;
  // Property name -> value; a later property of the same name replaces the
  // earlier one (kept unique on insertion).
  std::vector<std::pair<std::string, Json>> properties;
  bool ignored = false;

  const Json* property(std::string_view name) const {
    for (const auto& p : properties)
      if (p.first == name) return &p.second;
    return nullptr;
  }
  bool has_property(std::string_view name) const { return property(name) != nullptr; }
};

// Backend node id -> accessibility facts.
using AxNodeMap = std::unordered_map<int64_t, AxNodeInfo>;
// Backend node id -> the unclipped box of every element measured so far.
using NodeBoxes = std::unordered_map<int64_t, ScanRect>;

// A set of texts that can be probed with a string_view.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
using TextSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

// The configuration's role and tag sets (compared exactly, case-sensitively).
struct ElementSets {
  TextSet interactive_roles;
  TextSet landmark_roles;
  TextSet interactive_tags;
  TextSet landmark_tags;
  TextSet skip_tags;
};

// Which interactive signals count.
struct ScanSignals {
  bool ax_role = true;
  bool is_clickable = true;
  bool interactive_tag = true;
  bool cursor_pointer = true;
  bool focusable = false;
};

// Caps and minimum sizes (sizes in screenshot pixels).
struct ScanLimits {
  uint64_t max_elements = 300;
  uint64_t max_name_chars = 90;
  uint64_t max_text_chars = 140;
  uint64_t max_href_chars = 60;
  double min_width = 2.0;
  double min_height = 2.0;
  double viewport_margin = 0.0;
};

}  // namespace qv
