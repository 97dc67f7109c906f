// What the collection of a document reads of its snapshot, shared by the
// collection's passes and the rules that settle which records take numbers.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tree/collect.hpp"

namespace qv::collect_detail {

inline constexpr uint64_t kMaxValueChars = 40;

const AxNodeInfo& ax_record(const AxNodeMap& ax, int64_t backend_id);
bool ax_value_truthy(const Json* v);
bool contains(const TextSet& set, std::string_view s);
std::string_view style_value(const SnapshotTables& snap, const SnapshotDocument& doc, int64_t row, size_t col);
// The value of the first attribute pair whose name is `name`; nullopt when absent.
std::optional<std::string_view> node_attribute(const SnapshotTables& snap, const SnapshotDocument& doc, int64_t node,
                                               std::string_view name);
// The layout text of a text node, untrimmed; empty when it is not laid out.
std::string_view text_node_text(const SnapshotTables& snap, const SnapshotDocument& doc, int64_t node);
// Appends a piece of inline text with each run of white space folded to one
// space, keeping a space at either end.
void append_folded(std::string& out, std::string_view text);
// The tag of an element node, lower-cased.
std::string tag_of(const SnapshotTables& snap, const SnapshotDocument& doc, int64_t node);
// Pushes a node's children so that they pop in document order.
void push_children(const SnapshotDocument& doc, int64_t node, std::vector<int64_t>& stack);
// Appends the text of every text node below `node` (laid out or not), in
// document order, a space around each element that is not inline text; at
// most `budget` nodes are visited.
void append_node_values(const SnapshotTables& snap, const SnapshotDocument& doc, int64_t node, std::string& out,
                        size_t& budget);
// Whether the element is the root of an editable area.
bool is_editable_area(const SnapshotTables& snap, const SnapshotDocument& doc, int64_t node);
// The nearest element given an interactive record (`controls`, per node)
// that a node lies inside, at most 64 links up; -1 when none.
int64_t control_around(const SnapshotDocument& doc, int64_t node, const std::vector<uint8_t>& controls);
// Whether a node lies inside an element given an interactive record, at
// most 64 links up.
bool in_control(const SnapshotDocument& doc, int64_t node, const std::vector<uint8_t>& controls);
ScanRect cut_box(const ScanRect& box, const ScanRect& clip);
bool has_area(const ScanRect& r);
// Whether a visible box is large enough for a record.
bool big_enough(const ScanRect& r, const ScanLimits& limits);
ScanRect row_box(const SnapshotDocument& doc, int64_t row, double ox, double oy);
bool is_transparent(const SnapshotTables& snap, const SnapshotDocument& doc, int64_t row);
// Whether an element is a form control a user presses or types into, by
// its tag or its role.
bool is_form_control(std::string_view tag, std::string_view role, std::string_view type);
// The node that starts the tree `node` is in: its document or shadow root.
int64_t tree_root(const SnapshotDocument& doc, int64_t node);
// Whether `node` lies within `top` (or is it), at most 64 links up.
bool within(const SnapshotDocument& doc, int64_t node, int64_t top);

// How a box is placed among the clips of its ancestors: an absolutely placed
// box escapes the clips below its containing block (its nearest positioned
// ancestor), a fixed one every clip below its own (the viewport, or an
// ancestor with layout or paint containment).
enum class Placement { Static, Positioned, Absolute, Fixed };

Placement placement_of(const SnapshotTables& snap, const SnapshotDocument& doc, int64_t row);

// Whether a node, or an element it sits in up to its document, is one that
// `Own` tells of (own(node), of that node alone). Read once per node of a
// document: a walk up stops at the first node read before.
template <typename Own>
class UpwardMemo {
 public:
  UpwardMemo(const SnapshotDocument& doc, Own own) : doc_(doc), own_(std::move(own)) {}

  bool of(int64_t node) {
    if (!doc_.in_dense(node)) return false;
    if (state_.empty()) state_.assign(doc_.dense_size, kUnknown);
    path_.clear();
    int64_t n = node;
    while (doc_.in_dense(n) && state_[n] == kUnknown && path_.size() < doc_.dense_size) {
      path_.push_back(n);
      n = doc_.parent_of(n);
    }
    bool found = doc_.in_dense(n) && state_[n] == kFound;
    for (auto it = path_.rbegin(); it != path_.rend(); ++it) {
      found = found || own_(*it);
      state_[*it] = found ? kFound : kNone;
    }
    return state_[node] == kFound;
  }

 private:
  static constexpr uint8_t kUnknown = 0, kNone = 1, kFound = 2;
  const SnapshotDocument& doc_;
  Own own_;
  std::vector<uint8_t> state_;
  std::vector<int64_t> path_;
};

// An (all but) transparent element.
struct TransparentElement {
  const SnapshotTables& snap;
  const SnapshotDocument& doc;
  bool operator()(int64_t n) const {
    const int64_t row = doc.row_of(n);
    return doc.type_of(n) == 1 && row >= 0 && is_transparent(snap, doc, row);
  }
};

// Whether a node shows nothing of itself: it or an element it is drawn in is
// (all but) transparent.
using FadeMemo = UpwardMemo<TransparentElement>;

// The elements of a document by their "id", in document order; built when
// first asked.
class IdIndex {
 public:
  const std::vector<int64_t>& nodes(const SnapshotTables& snap, const SnapshotDocument& doc, std::string_view id) {
    if (!built_) {
      built_ = true;
      for (int64_t n = 0; doc.in_dense(n); ++n)
        if (doc.type_of(n) == 1)
          if (auto v = node_attribute(snap, doc, n, "id")) by_id_[*v].push_back(n);
    }
    static const std::vector<int64_t> kNone;
    auto it = by_id_.find(id);
    return it == by_id_.end() ? kNone : it->second;
  }

 private:
  bool built_ = false;
  std::unordered_map<std::string_view, std::vector<int64_t>> by_id_;
};
// The control of a label: the element of the label's own tree that its "for"
// attribute names, else the first labelable element inside it; -1 when none.
int64_t label_control(const SnapshotTables& snap, const SnapshotDocument& doc, int64_t label, IdIndex& ids);

}  // namespace qv::collect_detail
