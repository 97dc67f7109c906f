#include "tree/collect.hpp"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "core/text.hpp"
#include "tree/text_clean.hpp"

namespace qv {

namespace {

constexpr uint32_t kMaxDocumentDepth = 8;
constexpr int kMaxScrollAncestors = 40;
constexpr uint64_t kMaxValueChars = 40;

const AxNodeInfo& empty_ax_node() {
  static const AxNodeInfo kEmpty;
  return kEmpty;
}

const AxNodeInfo& ax_record(const AxNodeMap& ax, int64_t backend_id) {
  auto it = ax.find(backend_id);
  return it == ax.end() ? empty_ax_node() : it->second;
}

bool ax_value_truthy(const Json* v) {
  if (v == nullptr) return false;
  if (v->is_boolean()) return v->get<bool>();
  return v->is_string() && v->get_ref<const std::string&>() == "true";
}

bool contains(const TextSet& set, std::string_view s) { return set.find(s) != set.end(); }

// Whether an element of tag `tag` (lowercase) can hold a frame.
bool is_frame_owner(std::string_view tag) {
  return tag == "iframe" || tag == "frame" || tag == "object" || tag == "embed";
}

std::string_view style_value(const SnapshotTables& snap, const SnapshotDocument& doc, int64_t row,
                             size_t col) {
  return snap.str(doc.style_index(row, col));
}

// The value of the first attribute pair whose name is `name`; nullopt when absent.
std::optional<std::string_view> node_attribute(const SnapshotTables& snap,
                                               const SnapshotDocument& doc, int64_t node,
                                               std::string_view name) {
  if (node < 0 || static_cast<size_t>(node) + 1 >= doc.attr_offsets.size()) return std::nullopt;
  size_t begin = doc.attr_offsets[node], end = doc.attr_offsets[node + 1];
  for (size_t k = begin; k + 1 < end; k += 2)
    if (snap.str(doc.attr_values[k]) == name) return snap.str(doc.attr_values[k + 1]);
  return std::nullopt;
}

// The layout text of a text node, untrimmed; empty when it is not laid out.
// A node of white space alone counts: it is the space the page shows
// between two inline pieces.
std::string_view text_node_text(const SnapshotTables& snap, const SnapshotDocument& doc,
                                int64_t node) {
  const int64_t row = doc.row_of(node);
  return row < 0 ? std::string_view() : snap.str(doc.text_of_row(row));
}

// Appends a piece of inline text with each run of white space folded to one
// space, never writing two spaces in a row; unlike collapse_ws, a space at
// either end is kept, since it parts the piece from its neighbours.
void append_folded(std::string& out, std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const size_t start = i;
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const bool space = c < 0x80 ? (++i, c == ' ' || (c >= 0x09 && c <= 0x0D)) : is_unicode_space(utf8_next(text, i));
    if (!space) out.append(text.substr(start, i - start));
    else if (out.empty() || out.back() != ' ') out.push_back(' ');
  }
}

// The tag of an element node, lower-cased.
std::string tag_of(const SnapshotTables& snap, const SnapshotDocument& doc, int64_t node) {
  return lowercase_owned(snap.str(doc.name_of(node)));
}

// Pushes a node's children so that they pop in document order.
void push_children(const SnapshotDocument& doc, int64_t node, std::vector<int64_t>& stack) {
  for (uint32_t k = doc.child_offsets[node + 1]; k > doc.child_offsets[node]; --k)
    stack.push_back(doc.child_list[k - 1]);
}

// The text of every text node below `node` (which need not be laid out), in
// document order, with a space around each element below it that is not
// inline text (a line typed into an editable area is a block of its own);
// at most `budget` nodes are visited, and the walk ends once the text is far
// longer than any value the tree shows.
void append_node_values(const SnapshotTables& snap, const SnapshotDocument& doc, int64_t node,
                        std::string& out, size_t& budget) {
  constexpr int64_t kBlockEnd = -1;
  constexpr size_t kEnoughBytes = 4096;
  std::vector<int64_t> stack{node};
  while (!stack.empty() && budget > 0 && out.size() < kEnoughBytes) {
    const int64_t c = stack.back();
    stack.pop_back();
    if (c == kBlockEnd) {
      out.push_back(' ');
      continue;
    }
    --budget;
    if (!doc.in_dense(c)) continue;
    const int64_t type = doc.type_of(c);
    if (type == 3) {
      out.append(snap.str(doc.value_of(c)));
    } else if (type == 1 && c != node && !is_inline_text_tag(tag_of(snap, doc, c))) {
      out.push_back(' ');
      stack.push_back(kBlockEnd);
    }
    push_children(doc, c, stack);
  }
}

// Whether the element is the root of an editable area (its own
// "contenteditable", other than "false").
bool is_editable_area(const SnapshotTables& snap, const SnapshotDocument& doc, int64_t node) {
  auto v = node_attribute(snap, doc, node, "contenteditable");
  return v && lowercase_owned(*v) != "false";
}

// What an editable area holds now: its text, white space folded.
std::string editable_area_text(const SnapshotTables& snap, const SnapshotDocument& doc, int64_t node) {
  std::string out;
  size_t budget = doc.dense_size;
  append_node_values(snap, doc, node, out, budget);
  return collapse_ws(out);
}

// What a select box shows as chosen: the shown text of each selected option
// (its label, else its text), joined with ", "; nullopt when none is.
std::optional<std::string> chosen_options_text(const SnapshotTables& snap, const SnapshotDocument& doc,
                                               int64_t select) {
  std::optional<std::string> out;
  size_t budget = doc.dense_size;  // a malformed parent list cannot make the walk endless
  std::vector<int64_t> stack;
  push_children(doc, select, stack);
  while (!stack.empty() && budget > 0) {
    const int64_t c = stack.back();
    stack.pop_back();
    --budget;
    if (!doc.in_dense(c) || doc.type_of(c) != 1) continue;
    if (tag_of(snap, doc, c) != "option") {
      push_children(doc, c, stack);
      continue;
    }
    if (!doc.option_selected[c]) continue;
    std::string shown;
    if (auto label = node_attribute(snap, doc, c, "label"); label && has_visible_char(*label)) {
      shown = collapse_ws(*label);
    } else {
      append_node_values(snap, doc, c, shown, budget);
      shown = collapse_ws(shown);
    }
    if (out) out->append(", ");
    else out.emplace();
    out->append(shown);
  }
  return out;
}

ScanRect cut_box(const ScanRect& box, const ScanRect& clip) {
  double x0 = std::max(clip.x, box.x);
  double y0 = std::max(clip.y, box.y);
  double x1 = std::min(clip.x + clip.w, box.x + box.w);
  double y1 = std::min(clip.y + clip.h, box.y + box.h);
  return {x0, y0, x1 - x0, y1 - y0};
}

bool has_area(const ScanRect& r) { return r.w > 0.0 && r.h > 0.0; }

// Whether a visible box is large enough for a record.
bool big_enough(const ScanRect& r, const ScanLimits& limits) {
  return has_area(r) && r.w >= limits.min_width && r.h >= limits.min_height;
}

ScanRect row_box(const SnapshotDocument& doc, int64_t row, double ox, double oy) {
  auto b = doc.bounds_of_row(row);
  return {b[0] + ox, b[1] + oy, b[2], b[3]};
}

// A box inside its left and top borders, the right and bottom ones taken to
// be as wide (padding is not subtracted): where a frame's document or a scroll
// box's content shows.
ScanRect inside_borders(const SnapshotTables& snap, const SnapshotDocument& doc, int64_t row, double ox,
                        double oy) {
  const ScanRect b = row_box(doc, row, ox, oy);
  const double bl = parse_css_number(style_value(snap, doc, row, kStyleBorderLeft)).value_or(0.0);
  const double bt = parse_css_number(style_value(snap, doc, row, kStyleBorderTop)).value_or(0.0);
  return {b.x + bl, b.y + bt, std::max(b.w - 2.0 * bl, 0.0), std::max(b.h - 2.0 * bt, 0.0)};
}

// How a box is placed among the overflow clips of its ancestors: an
// absolutely placed box escapes the clips below its containing block (its
// nearest positioned ancestor), a fixed one every clip of its document.
enum class Placement { Static, Positioned, Absolute, Fixed };

Placement placement_of(const SnapshotTables& snap, const SnapshotDocument& doc, int64_t row) {
  const std::string_view p = style_value(snap, doc, row, kStylePosition);
  if (p == "fixed") return Placement::Fixed;
  if (p == "absolute") return Placement::Absolute;
  if (p == "relative" || p == "sticky") return Placement::Positioned;
  return Placement::Static;
}

bool overflow_shown(std::string_view v) { return v.empty() || v == "visible"; }

// The box an element's overflow clips its content to; nullopt when it clips
// nothing. The root element's overflow belongs to the viewport, and so does
// the body's while the root shows its own overflow.
std::optional<ScanRect> overflow_clip(const SnapshotTables& snap, const SnapshotDocument& doc, int64_t node,
                                      int64_t row, double ox, double oy) {
  if (doc.style_count(row) < 7) return std::nullopt;
  if (overflow_shown(style_value(snap, doc, row, kStyleOverflowX)) &&
      overflow_shown(style_value(snap, doc, row, kStyleOverflowY)))
    return std::nullopt;
  const std::string tag = tag_of(snap, doc, node);
  if (tag == "html") return std::nullopt;
  if (tag == "body") {
    const int64_t root = doc.parent_of(node);
    const int64_t root_row = doc.row_of(root);
    if (tag_of(snap, doc, root) == "html" && overflow_shown(style_value(snap, doc, root_row, kStyleOverflowX)) &&
        overflow_shown(style_value(snap, doc, root_row, kStyleOverflowY)))
      return std::nullopt;
  }
  return inside_borders(snap, doc, row, ox, oy);
}

// What the overflow clips (scroll boxes, hidden overflow) of a node's
// ancestors leave of `box`: the walk starts at ancestor `a` and passes at most
// 40 ancestors; `placement` is the node's own. nullopt when nothing is left.
std::optional<ScanRect> cut_by_ancestors(const SnapshotTables& snap, const SnapshotDocument& doc, int64_t a,
                                         Placement placement, ScanRect box, double ox, double oy) {
  for (int k = 0; k < kMaxScrollAncestors && a >= 0 && placement != Placement::Fixed;
       ++k, a = doc.parent_of(a)) {
    const int64_t row = doc.row_of(a);
    if (row < 0) continue;
    const Placement own = placement_of(snap, doc, row);
    // A static ancestor below an absolutely placed box's containing block does not clip it.
    if (placement == Placement::Absolute && own == Placement::Static) continue;
    placement = own;
    if (auto clip = overflow_clip(snap, doc, a, row, ox, oy)) {
      box = cut_box(box, *clip);
      if (!has_area(box)) return std::nullopt;
    }
  }
  return box;
}

// The visible part of element `node` (layout row `row`): its box cut to the
// clip; nullopt when too small, hidden or transparent.
std::optional<ScanRect> shown_box(const SnapshotTables& snap, const SnapshotDocument& doc, int64_t row,
                                  const ScanRect& clip, double ox, double oy, const ScanLimits& limits) {
  const ScanRect vis = cut_box(row_box(doc, row, ox, oy), clip);
  if (!big_enough(vis, limits)) return std::nullopt;
  if (style_value(snap, doc, row, kStyleVisibility) == "hidden") return std::nullopt;
  std::string_view opacity = style_value(snap, doc, row, kStyleOpacity);
  if (!opacity.empty() && parse_px(opacity) < 0.05) return std::nullopt;
  return vis;
}

// Whether a checkbox, radio or other control is checked: the snapshot's
// input state, else its accessibility state.
bool is_checked(const SnapshotDocument& doc, const AxNodeMap& ax, int64_t node) {
  return (doc.in_dense(node) && doc.input_checked[node] != 0) ||
         ax_value_truthy(ax_record(ax, doc.backend_of(node)).property("checked"));
}

// The node that starts the tree `node` is in: its document or shadow root
// (or the top of a broken parent chain).
int64_t tree_root(const SnapshotDocument& doc, int64_t node) {
  for (size_t steps = 0; steps < doc.dense_size; ++steps) {
    const int64_t p = doc.parent_of(node);
    if (p < 0 || doc.type_of(node) == 11) return node;
    node = p;
  }
  return node;
}

bool is_labelable(const SnapshotTables& snap, const SnapshotDocument& doc, int64_t node) {
  const std::string tag = tag_of(snap, doc, node);
  if (tag == "input") {
    auto type = node_attribute(snap, doc, node, "type");
    return !type || lowercase_owned(collapse_ws(*type)) != "hidden";
  }
  return tag == "button" || tag == "select" || tag == "textarea" || tag == "meter" || tag == "output" ||
         tag == "progress";
}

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
int64_t label_control(const SnapshotTables& snap, const SnapshotDocument& doc, int64_t label, IdIndex& ids) {
  if (auto target = node_attribute(snap, doc, label, "for")) {
    const int64_t root = tree_root(doc, label);
    for (int64_t n : ids.nodes(snap, doc, *target))
      if (tree_root(doc, n) == root) return is_labelable(snap, doc, n) ? n : -1;
    return -1;
  }
  std::vector<int64_t> stack;
  push_children(doc, label, stack);
  for (size_t budget = doc.dense_size; !stack.empty() && budget > 0; --budget) {
    const int64_t c = stack.back();
    stack.pop_back();
    if (!doc.in_dense(c) || doc.type_of(c) != 1) continue;  // shadow roots inside are other trees
    if (is_labelable(snap, doc, c)) return c;
    push_children(doc, c, stack);
  }
  return -1;
}

// Whether a label draws a checked checkbox or radio that is not shown on its
// own (transparent, a pixel wide, not laid out): the label then carries its
// state.
bool draws_checked_control(const SnapshotTables& snap, const SnapshotDocument& doc, const AxNodeMap& ax,
                           int64_t label, IdIndex& ids, const ScanRect& clip, double ox, double oy,
                           const ScanLimits& limits) {
  const int64_t control = label_control(snap, doc, label, ids);
  if (control < 0 || tag_of(snap, doc, control) != "input") return false;
  auto type = node_attribute(snap, doc, control, "type");
  const std::string kind = type ? lowercase_owned(collapse_ws(*type)) : std::string();
  if (kind != "checkbox" && kind != "radio") return false;
  const int64_t row = doc.row_of(control);
  if (row >= 0 && shown_box(snap, doc, row, clip, ox, oy, limits)) return false;
  return is_checked(doc, ax, control);
}

}  // namespace

std::string node_text(const SnapshotTables& snap, const SnapshotDocument& doc, int64_t node,
                      NodeTextMemo& memo) {
  if (!doc.in_dense(node)) return {};
  if (memo.state.size() < doc.dense_size) {
    memo.state.resize(doc.dense_size, 0);
    memo.text.resize(doc.dense_size);
  }
  // The memo holds each node's text folded but not trimmed, so that the
  // spaces at its edges still part it from its neighbours' text.
  if (memo.state[node] == 2) return std::string(trim_ws(memo.text[node]));

  // Depth-first over inline descendants with an explicit stack, so deep
  // nesting cannot exhaust the call stack; a node met again while its own
  // text is being built (a parent cycle) adds nothing.
  struct Frame {
    int64_t node;
    uint32_t next;
    std::string buf;
  };
  std::vector<Frame> stack;
  stack.push_back({node, doc.child_offsets[node], {}});
  memo.state[node] = 1;
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next == doc.child_offsets[f.node + 1]) {
      std::string done = std::move(f.buf);
      int64_t n = f.node;
      stack.pop_back();
      memo.state[n] = 2;
      if (!stack.empty()) append_folded(stack.back().buf, done);
      memo.text[n] = std::move(done);
      continue;
    }
    int64_t c = doc.child_list[f.next++];
    int64_t type = doc.type_of(c);
    if (type == 3) {
      append_folded(f.buf, text_node_text(snap, doc, c));
    } else if (type == 1 && is_inline_text_tag(lowercase_owned(snap.str(doc.name_of(c))))) {
      if (memo.state[c] == 2) {
        append_folded(f.buf, memo.text[c]);
      } else if (memo.state[c] == 0) {
        memo.state[c] = 1;
        uint32_t first = doc.child_offsets[c];
        stack.push_back({c, first, {}});
      }
    }
  }
  return std::string(trim_ws(memo.text[node]));
}

namespace {

// One document's collection. `seen`: the part of `clip` that the scroll boxes
// around the document leave visible; nullopt when they hide all of it.
void collect_document(const SnapshotTables& snap, uint64_t document, uint64_t frame, const ScanRect& clip,
                      const std::optional<ScanRect>& seen, const AxNodeMap& ax, const ElementSets& sets, double ox,
                      double oy, const ScanSignals& signals, const ScanLimits& limits, std::vector<ScanElement>& out,
                      NodeBoxes& node_boxes, uint32_t depth, const ChildAxFn& child_ax, FrameViews* views) {
  if (depth > kMaxDocumentDepth || !snap.valid || document >= snap.documents.size()) return;
  const SnapshotDocument& doc = snap.documents[document];
  const int64_t node_count = static_cast<int64_t>(doc.node_name.size());
  std::vector<uint8_t> represented(doc.dense_size, 0);
  NodeTextMemo memo;
  IdIndex ids;

  // Pass 1: elements.
  for (int64_t i = 0; i < node_count; ++i) {
    if (doc.type_of(i) != 1 || represented[i]) continue;
    std::string tag = lowercase_owned(snap.str(doc.node_name[i]));
    if (contains(sets.skip_tags, tag)) continue;
    const int64_t row = doc.row_of(i);
    if (row < 0) continue;
    const Placement placement = placement_of(snap, doc, row);
    // What the scroll boxes the node sits in leave of a box of it.
    auto seen_part = [&](const ScanRect& box) -> std::optional<ScanRect> {
      if (!seen) return std::nullopt;
      return cut_by_ancestors(snap, doc, doc.parent_of(i), placement, cut_box(box, *seen), ox, oy);
    };

    const int64_t backend = doc.backend_of(i);
    // A same-process child document is collected before its owner is judged;
    // of another renderer's frame, what is in view is kept for its own turn.
    const int64_t child = doc.content_doc[i];
    const bool same_process = child >= 0 && static_cast<uint64_t>(child) < snap.documents.size();
    if (same_process || (views && backend >= 0 && is_frame_owner(tag))) {
      const ScanRect inner = inside_borders(snap, doc, row, ox, oy);
      const ScanRect child_clip = cut_box(inner, clip);
      std::optional<ScanRect> child_seen;
      if (has_area(child_clip)) child_seen = seen_part(child_clip);
      if (child_seen && !has_area(*child_seen)) child_seen.reset();
      if (!same_process) {
        views->insert_or_assign(backend, child_seen);
      } else if (has_area(child_clip)) {
        const SnapshotDocument& cd = snap.documents[child];
        const AxNodeMap* frame_ax = child_ax ? child_ax(static_cast<uint64_t>(child)) : nullptr;
        collect_document(snap, static_cast<uint64_t>(child), frame, child_clip, child_seen,
                         frame_ax ? *frame_ax : ax, sets, inner.x - cd.scroll_x, inner.y - cd.scroll_y, signals,
                         limits, out, node_boxes, depth + 1, child_ax, views);
      }
    }

    const ScanRect absolute = row_box(doc, row, ox, oy);
    if (backend >= 0) node_boxes.insert_or_assign(backend, absolute);

    const std::optional<ScanRect> vis = shown_box(snap, doc, row, clip, ox, oy, limits);
    if (!vis) continue;
    // The part the scroll boxes around it leave visible; a node they hide
    // wholly keeps its box in view, and is flagged.
    const std::optional<ScanRect> visible = seen_part(*vis);
    const bool scrolled_out = !visible || !big_enough(*visible, limits);
    const ScanRect box = scrolled_out ? *vis : *visible;

    const AxNodeInfo& axn = ax_record(ax, backend);
    const bool candidate =
        (signals.ax_role && !axn.ignored && contains(sets.interactive_roles, axn.role)) ||
        (signals.interactive_tag && contains(sets.interactive_tags, tag)) ||
        (signals.is_clickable && doc.clickable[i]) ||
        (signals.cursor_pointer && style_value(snap, doc, row, kStyleCursor) == "pointer") ||
        (signals.focusable && ax_value_truthy(axn.property("focusable")));
    const bool interactive = candidate && !ax_value_truthy(axn.property("disabled")) &&
                             style_value(snap, doc, row, kStylePointerEvents) != "none";

    std::string_view raw_text = snap.str(doc.text_of_row(row));
    std::string text = has_visible_char(raw_text)
                           ? clean_text(raw_text, limits.max_text_chars)
                           : clean_text(node_text(snap, doc, i, memo), limits.max_text_chars);
    const bool landmark = contains(sets.landmark_roles, axn.role) || contains(sets.landmark_tags, tag);

    ElementKind kind;
    if (interactive) {
      kind = ElementKind::Interactive;
    } else if (landmark) {
      kind = ElementKind::Landmark;
    } else {
      if (text.empty() || tag == "body" || tag == "html") continue;
      kind = ElementKind::Text;
    }

    ScanElement rec;
    rec.text = clean_text(axn.name.empty() ? std::string_view(text) : std::string_view(axn.name),
                          limits.max_name_chars);
    if (interactive) {
      if (auto type = node_attribute(snap, doc, i, "type")) rec.input_type = collapse_ws(lowercase_owned(*type));
      if (auto href = node_attribute(snap, doc, i, "href")) rec.href = cut_href(*href, limits.max_href_chars);
      rec.checked = is_checked(doc, ax, i) ||
                    (tag == "label" && draws_checked_control(snap, doc, ax, i, ids, clip, ox, oy, limits));
      if (const Json* e = axn.property("expanded")) rec.expanded = ax_value_truthy(e) ? 1 : 0;
      // What the field holds now: a field's or text area's value, an editable area's text.
      std::optional<std::string> held;
      if (int64_t value = doc.input_value[i]; value != SnapshotDocument::kNoValue)
        held = std::string(snap.str(value));
      else if (is_editable_area(snap, doc, i))
        held = editable_area_text(snap, doc, i);
      if (held) {
        // A password's characters never leave the page: only whether it holds any.
        if (rec.input_type == "password") {
          rec.filled = !held->empty();
        } else {
          rec.value = clean_text(*held, kMaxValueChars);
        }
      }
      rec.selected = doc.option_selected[i] != 0;
      if (tag == "select")
        if (auto chosen = chosen_options_text(snap, doc, i)) rec.value = clean_text(*chosen, kMaxValueChars);
      rec.editable = ax_value_truthy(axn.property("editable"));
    }
    represented[i] = 1;

    // A text record swallows the inline elements and text nodes inside it.
    if (kind == ElementKind::Text && !rec.text.empty()) {
      std::vector<int64_t> stack(doc.child_list.begin() + doc.child_offsets[i],
                                 doc.child_list.begin() + doc.child_offsets[i + 1]);
      while (!stack.empty()) {
        int64_t c = stack.back();
        stack.pop_back();
        int64_t type = doc.type_of(c);
        if (type == 3) {
          represented[c] = 1;
        } else if (type == 1) {
          std::string ctag = lowercase_owned(snap.str(doc.name_of(c)));
          if (is_inline_text_tag(ctag) && !contains(sets.interactive_tags, ctag) && !doc.clickable[c] &&
              !contains(sets.interactive_roles, ax_record(ax, doc.backend_of(c)).role)) {
            if (!represented[c]) {
              represented[c] = 1;
              stack.insert(stack.end(), doc.child_list.begin() + doc.child_offsets[c],
                           doc.child_list.begin() + doc.child_offsets[c + 1]);
            }
          }
        }
      }
    }

    rec.tag = std::move(tag);
    rec.role = axn.role;
    rec.parent_node = doc.parent_of(i);
    rec.node = static_cast<uint64_t>(i);
    rec.backend_node = doc.backend_of(i);
    rec.document = document;
    rec.frame = frame;
    rec.x = box.x;
    rec.y = box.y;
    rec.w = box.w;
    rec.h = box.h;
    rec.scrolled_out = scrolled_out;
    rec.paint_order = doc.paint_of_row(row);
    rec.kind = kind;
    out.push_back(std::move(rec));
  }

  // Pass 2: text runs no record has swallowed and whose parent has no record.
  for (int64_t i = 0; i < node_count; ++i) {
    if (doc.type_of(i) != 3 || represented[i]) continue;
    const int64_t p = doc.parent_of(i);
    if (p >= 0 && doc.in_dense(p) && represented[p]) continue;
    const int64_t row = doc.row_of(i);
    if (row < 0) continue;
    if (style_value(snap, doc, row, kStyleVisibility) == "hidden") continue;
    std::string_view opacity = style_value(snap, doc, row, kStyleOpacity);
    if (!opacity.empty()) {
      auto o = parse_css_number(opacity);
      if (o && *o < 0.05) continue;
    }
    std::string text = clean_text(snap.str(doc.text_of_row(row)), limits.max_name_chars);
    if (text.empty()) continue;
    // Text lies in its parent's flow; what its scroll boxes hide is dropped.
    if (!seen) continue;
    const std::optional<ScanRect> visible =
        cut_by_ancestors(snap, doc, p, Placement::Static, cut_box(row_box(doc, row, ox, oy), *seen), ox, oy);
    if (!visible || !big_enough(*visible, limits)) continue;
    const ScanRect& box = *visible;

    ScanElement rec;
    rec.tag = "#text";
    rec.text = std::move(text);
    rec.parent_node = p;
    rec.node = static_cast<uint64_t>(i);
    rec.backend_node = doc.backend_of(i);
    rec.document = document;
    rec.frame = frame;
    rec.x = box.x;
    rec.y = box.y;
    rec.w = box.w;
    rec.h = box.h;
    rec.paint_order = doc.paint_of_row(row);
    rec.kind = ElementKind::Text;
    out.push_back(std::move(rec));
  }
}

}  // namespace

std::optional<ScanRect> seen_through_owner(const FrameViews& views, int64_t owner, const ScanRect& clip) {
  auto it = views.find(owner);
  if (it == views.end()) return clip;
  if (!it->second) return std::nullopt;
  const ScanRect r = cut_box(clip, *it->second);
  if (!has_area(r)) return std::nullopt;
  return r;
}

void collect_document_elements(const SnapshotTables& snap, uint64_t document, uint64_t frame,
                               const ScanRect& clip, const AxNodeMap& ax, const ElementSets& sets,
                               double ox, double oy, const ScanSignals& signals,
                               const ScanLimits& limits, std::vector<ScanElement>& out,
                               NodeBoxes& node_boxes, uint32_t depth, const ChildAxFn& child_ax,
                               FrameViews* views) {
  collect_document(snap, document, frame, clip, clip, ax, sets, ox, oy, signals, limits, out, node_boxes, depth,
                   child_ax, views);
}

void collect_session_elements(const SnapshotTables& snap, uint64_t frame, const ScanRect& clip,
                              const std::optional<ScanRect>& seen, double frame_x, double frame_y,
                              const AxNodeMap& ax, const ElementSets& sets, const ScanSignals& signals,
                              const ScanLimits& limits, std::vector<ScanElement>& out,
                              NodeBoxes& node_boxes, const ChildAxFn& child_ax, FrameViews* views) {
  if (!snap.valid || snap.documents.empty()) return;
  const SnapshotDocument& top = snap.documents[0];
  collect_document(snap, 0, frame, clip, seen, ax, sets, frame_x - top.scroll_x, frame_y - top.scroll_y, signals,
                   limits, out, node_boxes, 0, child_ax, views);
}

}  // namespace qv
