// DevTools DOMSnapshot and accessibility replies, parsed straight from their
// JSON text into dense per-document tables (no general JSON value): a 4 MB
// snapshot and a 15 MB accessibility tree parse in milliseconds.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tree/scan_element.hpp"

namespace qv {

// One document of a snapshot. Integer lists keep an entry that is a signed
// 64-bit integer and read anything else as -1. Tables indexed by node cover
// the nodes 0 .. dense_size - 1 (the longest node list).
struct SnapshotDocument {
  static constexpr int64_t kNoValue = INT64_MIN;

  std::vector<int64_t> parent;      // nodes.parentIndex
  std::vector<int64_t> node_type;   // nodes.nodeType
  std::vector<int64_t> node_name;   // nodes.nodeName (string index)
  std::vector<int64_t> backend_id;  // nodes.backendNodeId
  // nodes.attributes: the flat name/value index list of node n is
  // attr_values[attr_offsets[n] .. attr_offsets[n + 1]).
  std::vector<uint32_t> attr_offsets;
  std::vector<int64_t> attr_values;
  size_t dense_size = 0;
  std::vector<uint8_t> clickable;       // nodes.isClickable, by node
  std::vector<uint8_t> input_checked;   // nodes.inputChecked, by node
  std::vector<int64_t> content_doc;     // by node; -1 (or other negative) none
  std::vector<int64_t> input_value;     // by node; string index, kNoValue none (a field's
                                        // inputValue, a text area's textValue)
  std::vector<uint8_t> option_selected; // nodes.optionSelected, by node
  std::vector<int64_t> node_value;      // nodes.nodeValue (string index), -1 none
  // nodes.shadowRootType (string index) by node, -1 none: the nodes of a
  // shadow tree carry it, and stand under its host as its children do.
  std::vector<int64_t> shadow_type;

  // Layout rows (one per entry of layout.nodeIndex).
  std::vector<int32_t> row_of_node;  // by node: first layout row, -1 none
  std::unordered_map<int64_t, int32_t> row_of_far_node;  // nodes beyond dense_size
  std::vector<std::array<double, 4>> bounds;             // layout.bounds
  std::vector<int64_t> layout_text;                      // layout.text
  std::vector<int64_t> paint_order;                      // layout.paintOrders
  // layout.styles: row r's string indices are
  // style_values[style_offsets[r] .. style_offsets[r + 1]).
  std::vector<uint32_t> style_offsets;
  std::vector<int64_t> style_values;

  // Children in document order: child_list[child_offsets[n] .. child_offsets[n + 1]).
  std::vector<uint32_t> child_offsets;
  std::vector<uint32_t> child_list;

  int64_t frame_id = -1;  // frameId (string index): the frame this document fills
  double scroll_x = 0.0;  // scrollOffsetX when a number
  double scroll_y = 0.0;

  int64_t parent_of(int64_t n) const {
    return (n >= 0 && static_cast<size_t>(n) < parent.size()) ? parent[n] : -1;
  }
  int64_t type_of(int64_t n) const {
    return (n >= 0 && static_cast<size_t>(n) < node_type.size()) ? node_type[n] : -1;
  }
  int64_t backend_of(int64_t n) const {
    return (n >= 0 && static_cast<size_t>(n) < backend_id.size()) ? backend_id[n] : -1;
  }
  int64_t value_of(int64_t n) const {
    return (n >= 0 && static_cast<size_t>(n) < node_value.size()) ? node_value[n] : -1;
  }
  int64_t shadow_of(int64_t n) const {
    return (n >= 0 && static_cast<size_t>(n) < shadow_type.size()) ? shadow_type[n] : -1;
  }
  int64_t name_of(int64_t n) const {
    return (n >= 0 && static_cast<size_t>(n) < node_name.size()) ? node_name[n] : -1;
  }
  bool in_dense(int64_t n) const { return n >= 0 && static_cast<size_t>(n) < dense_size; }
  int64_t row_of(int64_t n) const;
  size_t style_count(int64_t row) const {
    return (row >= 0 && static_cast<size_t>(row) + 1 < style_offsets.size())
               ? style_offsets[row + 1] - style_offsets[row]
               : 0;
  }
  int64_t style_index(int64_t row, size_t col) const {
    return col < style_count(row) ? style_values[style_offsets[row] + col] : -1;
  }
  int64_t text_of_row(int64_t row) const {
    return (row >= 0 && static_cast<size_t>(row) < layout_text.size()) ? layout_text[row] : -1;
  }
  int64_t paint_of_row(int64_t row) const {
    return (row >= 0 && static_cast<size_t>(row) < paint_order.size()) ? paint_order[row] : 0;
  }
  std::array<double, 4> bounds_of_row(int64_t row) const {
    return (row >= 0 && static_cast<size_t>(row) < bounds.size()) ? bounds[row]
                                                                  : std::array<double, 4>{};
  }
};

// A parsed DOMSnapshot.captureSnapshot reply.
struct SnapshotTables {
  bool valid = false;       // an object with a "documents" array
  bool unreadable = false;  // the text is not JSON (lone surrogates aside, which read as U+FFFD)
  std::vector<std::string_view> strings;  // non-text entries read as ""
  std::vector<SnapshotDocument> documents;
  std::shared_ptr<const void> storage;  // owns the text the views point into

  std::string_view str(int64_t index) const {
    return (index >= 0 && static_cast<size_t>(index) < strings.size()) ? strings[index]
                                                                        : std::string_view();
  }
};

// Bytes that must be readable past the end of a reply's text for the parsers
// to read it where it lies; with fewer the text is copied first.
inline constexpr size_t kReplyParsePadding = 64;

// Parses the reply's JSON text (the "result" object, or a whole DevTools
// message holding it). The escape of a lone UTF-16 surrogate reads as
// U+FFFD; text that is not valid JSON otherwise gives valid == false and
// unreadable == true.
// `readable_after`: how many bytes after the text's end are allocated and
// readable (their values do not matter), e.g. a receive buffer's spare room.
SnapshotTables parse_snapshot_reply(std::string_view json_text, size_t readable_after = 0);

// The accessibility map of an Accessibility.getFullAXTree reply (its
// "result" object or the whole message), read as parse_snapshot_reply reads;
// invalid JSON gives an empty map and sets *unreadable when given.
AxNodeMap parse_ax_tree_reply(std::string_view json_text, size_t readable_after = 0, bool* unreadable = nullptr);

// Frees the calling thread's parse buffers, which grow to fit the largest
// reply parsed (several times its size), when they were sized for more than
// `keep_bytes` of text; the next parse allocates afresh.
void release_parse_buffers(size_t keep_bytes = 0);
// What a scan keeps for its next parses: buffers for a slice of an
// accessibility tree (reused, they cost no fresh pages).
inline constexpr size_t kKeptParseBytes = size_t{5} << 20;

}  // namespace qv
