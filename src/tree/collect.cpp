#include "tree/collect.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/fmt.hpp"
#include "core/text.hpp"
#include "tree/rows.hpp"
#include "tree/text_clean.hpp"

namespace qv {

namespace {

constexpr uint32_t kMaxDocumentDepth = 8;
constexpr int kMaxScrollAncestors = 40;
constexpr uint64_t kMaxValueChars = 40;
constexpr size_t kMaxGhosts = 1000;  // transparent controls tried per document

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
  size_t run = 0;  // start of the characters not yet appended, none of them white space
  while (i < text.size()) {
    const size_t start = i;
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const bool space = c < 0x80 ? (++i, c == ' ' || (c >= 0x09 && c <= 0x0D)) : is_unicode_space(utf8_next(text, i));
    if (!space) continue;
    out.append(text.substr(run, start - run));
    run = i;
    if (out.empty() || out.back() != ' ') out.push_back(' ');
  }
  out.append(text.substr(run));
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

// Whether a field (a text field, text area or select box) holds a value to
// show: what was typed or put into it, or the option chosen.
bool holds_shown_value(const SnapshotTables& snap, const SnapshotDocument& doc, int64_t node, std::string_view tag) {
  if (tag == "select") return chosen_options_text(snap, doc, node).has_value();
  if (tag == "input") {
    static constexpr std::string_view kNoText[] = {"hidden", "checkbox", "radio", "button", "submit",
                                                   "reset",  "image",    "file",  "range",  "color"};
    const std::string type = lowercase_owned(collapse_ws(node_attribute(snap, doc, node, "type").value_or("")));
    for (std::string_view t : kNoText)
      if (type == t) return false;
  } else if (tag != "textarea") {
    return false;
  }
  const int64_t value = doc.input_value[node];
  return value != SnapshotDocument::kNoValue && has_visible_char(snap.str(value));
}

// Whether a node lies inside an element given an interactive record
// (`controls`, per node), at most 64 links up.
bool in_control(const SnapshotDocument& doc, int64_t node, const std::vector<uint8_t>& controls) {
  int links = 0;
  for (int64_t a = doc.parent_of(node); a >= 0 && links < 64; a = doc.parent_of(a), ++links)
    if (doc.in_dense(a) && controls[a]) return true;
  return false;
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

double border_width(const SnapshotTables& snap, const SnapshotDocument& doc, int64_t row, size_t col) {
  return parse_css_number(style_value(snap, doc, row, col)).value_or(0.0);
}

// A box inside its four borders (padding is not subtracted): where a frame's
// document or a scroll box's content shows.
ScanRect inside_borders(const SnapshotTables& snap, const SnapshotDocument& doc, int64_t row, double ox,
                        double oy) {
  const ScanRect b = row_box(doc, row, ox, oy);
  const double bl = border_width(snap, doc, row, kStyleBorderLeft);
  const double bt = border_width(snap, doc, row, kStyleBorderTop);
  const double br = border_width(snap, doc, row, kStyleBorderRight);
  const double bb = border_width(snap, doc, row, kStyleBorderBottom);
  return {b.x + bl, b.y + bt, std::max(b.w - bl - br, 0.0), std::max(b.h - bt - bb, 0.0)};
}

// How a box is placed among the clips of its ancestors: an absolutely placed
// box escapes the clips below its containing block (its nearest positioned
// ancestor), a fixed one every clip below its own (the viewport, or an
// ancestor with layout or paint containment).
enum class Placement { Static, Positioned, Absolute, Fixed };

Placement placement_of(const SnapshotTables& snap, const SnapshotDocument& doc, int64_t row) {
  const std::string_view p = style_value(snap, doc, row, kStylePosition);
  if (p == "fixed") return Placement::Fixed;
  if (p == "absolute") return Placement::Absolute;
  if (p == "relative" || p == "sticky") return Placement::Positioned;
  return Placement::Static;
}

// Whether a "contain" value holds paint containment (which clips the
// element's content to its padding box); `layout_too`: or layout containment.
// Either makes the element the containing block of absolute and fixed boxes.
bool has_containment(std::string_view v, bool layout_too) {
  if (v.empty() || v == "none") return false;
  if (v == "strict" || v == "content") return true;
  for (std::string_view word : split_ws(v))
    if (word == "paint" || (layout_too && word == "layout")) return true;
  return false;
}

bool overflow_shown(std::string_view v) { return v.empty() || v == "visible"; }

// An axis no clip bounds.
constexpr double kOpenStart = -1e15;
constexpr double kOpenSize = 2e15;

// What an element's own clips do to its content, per axis: the overflow of
// that axis (its computed value: "clip" beside "visible" leaves the other
// axis visible, "hidden" beside "visible" makes it "auto") and paint
// containment. A clip that no scrolling can undo ("clip", containment) is
// `hard`; a scroll box's is not.
struct OwnClip {
  std::optional<ScanRect> scroll;  // every clip of the element
  std::optional<ScanRect> hard;    // its hard clips alone
};

// The root element's overflow belongs to the viewport, and so does the
// body's while the root shows its own overflow.
bool overflow_is_viewports(const SnapshotTables& snap, const SnapshotDocument& doc, int64_t node) {
  const std::string tag = tag_of(snap, doc, node);
  if (tag == "html") return true;
  if (tag != "body") return false;
  const int64_t root = doc.parent_of(node);
  const int64_t root_row = doc.row_of(root);
  return tag_of(snap, doc, root) == "html" && overflow_shown(style_value(snap, doc, root_row, kStyleOverflowX)) &&
         overflow_shown(style_value(snap, doc, root_row, kStyleOverflowY));
}

OwnClip own_clip(const SnapshotTables& snap, const SnapshotDocument& doc, int64_t node, int64_t row, double ox,
                 double oy) {
  OwnClip out;
  if (doc.style_count(row) < 7) return out;
  const bool contained = has_containment(style_value(snap, doc, row, kStyleContain), false);
  std::string_view vx = style_value(snap, doc, row, kStyleOverflowX);
  std::string_view vy = style_value(snap, doc, row, kStyleOverflowY);
  if (!contained && overflow_shown(vx) && overflow_shown(vy)) return out;
  if (!(overflow_shown(vx) && overflow_shown(vy)) && overflow_is_viewports(snap, doc, node)) {
    if (!contained) return out;
    vx = vy = "visible";
  }
  // 0 none, 1 a scroll box's, 2 hard.
  auto kind = [&](std::string_view v) { return v == "clip" ? 2 : !overflow_shown(v) ? 1 : contained ? 2 : 0; };
  const int kx = kind(vx), ky = kind(vy);
  const ScanRect inner = inside_borders(snap, doc, row, ox, oy);
  auto axes = [&](bool x, bool y) {
    ScanRect r = inner;
    if (!x) r.x = kOpenStart, r.w = kOpenSize;
    if (!y) r.y = kOpenStart, r.h = kOpenSize;
    return r;
  };
  if (kx || ky) out.scroll = axes(kx != 0, ky != 0);
  if (kx == 2 || ky == 2) out.hard = axes(kx == 2, ky == 2);
  return out;
}

// The part of `box` that an element's clip-path leaves visible (all of it
// when it has none the scan reads).
ScanRect cut_by_clip_path(const SnapshotTables& snap, const SnapshotDocument& doc, int64_t row, double ox,
                          double oy, const ScanRect& box) {
  const std::string_view v = style_value(snap, doc, row, kStyleClipPath);
  if (v.empty() || v == "none") return box;
  const std::optional<ScanRect> shape = clip_path_bounds(v, row_box(doc, row, ox, oy));
  return shape ? cut_box(box, *shape) : box;
}

bool in_top_layer(const SnapshotTables& snap, const SnapshotDocument& doc, int64_t row) {
  return style_value(snap, doc, row, kStyleOverlay) == "auto";
}

// What of an element's own clips its descendants meet, read once per
// document from its styles.
struct ClipFacts {
  bool top = false;          // in the top layer: no ancestor clips it
  bool holds_fixed = false;  // the containing block of fixed and absolute boxes
  Placement own = Placement::Static;
  std::optional<ScanRect> path;  // what its clip-path leaves
  OwnClip clip;
};

class ClipFactsCache {
 public:
  ClipFactsCache(const SnapshotTables& snap, const SnapshotDocument& doc, double ox, double oy)
      : snap_(snap), doc_(doc), ox_(ox), oy_(oy) {}

  // The facts of element `node` with layout row `row`.
  const ClipFacts& of(int64_t node, int64_t row) {
    if (!doc_.in_dense(node)) return scratch_ = read(node, row);
    if (slot_.empty()) slot_.assign(doc_.dense_size, -1);
    int32_t& k = slot_[node];
    if (k < 0) {
      k = static_cast<int32_t>(facts_.size());
      facts_.push_back(read(node, row));
    }
    return facts_[k];
  }

 private:
  ClipFacts read(int64_t node, int64_t row) const {
    ClipFacts f;
    f.top = in_top_layer(snap_, doc_, row);
    f.own = placement_of(snap_, doc_, row);
    f.holds_fixed = has_containment(style_value(snap_, doc_, row, kStyleContain), true);
    const std::string_view path = style_value(snap_, doc_, row, kStyleClipPath);
    if (!path.empty() && path != "none") f.path = clip_path_bounds(path, row_box(doc_, row, ox_, oy_));
    f.clip = own_clip(snap_, doc_, node, row, ox_, oy_);
    return f;
  }

  const SnapshotTables& snap_;
  const SnapshotDocument& doc_;
  double ox_, oy_;
  std::vector<int32_t> slot_;
  std::vector<ClipFacts> facts_;
  ClipFacts scratch_;
};

// What the clips of a node's ancestors leave of `box`, once cut to `seen`
// (what scroll boxes around the document leave): the walk starts at
// ancestor `a` and passes at most 40 ancestors; `placement` is the node's
// own. `seen` is nullopt when they leave nothing; `gone` when clips that no
// scrolling undoes leave nothing (clip-path, containment, overflow "clip").
// An element of the top layer is clipped by none of its ancestors.
struct AncestorCut {
  std::optional<ScanRect> seen;
  bool gone = false;
};

AncestorCut cut_by_ancestors(const SnapshotDocument& doc, ClipFactsCache& facts, int64_t a, Placement placement,
                             ScanRect hard, const ScanRect& seen) {
  ScanRect box = cut_box(hard, seen);
  bool top = false;
  for (int k = 0; k < kMaxScrollAncestors && a >= 0 && !top; ++k, a = doc.parent_of(a)) {
    const int64_t row = doc.row_of(a);
    if (row < 0) continue;
    const ClipFacts& f = facts.of(a, row);
    top = f.top;
    // A clip-path clips every box drawn inside the element, however placed.
    if (f.path) {
      box = cut_box(box, *f.path);
      hard = cut_box(hard, *f.path);
    }
    // An ancestor below the containing block of an absolute or fixed box does not clip it.
    if (placement == Placement::Fixed && !f.holds_fixed) continue;
    if (placement == Placement::Absolute && f.own == Placement::Static && !f.holds_fixed) continue;
    placement = (f.own == Placement::Static && f.holds_fixed) ? Placement::Positioned : f.own;
    if (f.clip.scroll) box = cut_box(box, *f.clip.scroll);
    if (f.clip.hard) hard = cut_box(hard, *f.clip.hard);
  }
  AncestorCut out;
  out.gone = !has_area(hard);
  if (has_area(box)) out.seen = box;
  return out;
}

bool is_transparent(const SnapshotTables& snap, const SnapshotDocument& doc, int64_t row) {
  const std::string_view opacity = style_value(snap, doc, row, kStyleOpacity);
  return !opacity.empty() && parse_px(opacity) < 0.05;
}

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

// The visible part of element `node` (layout row `row`): its box cut to the
// clip; nullopt when too small, hidden or, unless `transparent_too`,
// transparent.
std::optional<ScanRect> shown_box(const SnapshotTables& snap, const SnapshotDocument& doc, int64_t row,
                                  const ScanRect& clip, double ox, double oy, const ScanLimits& limits,
                                  bool transparent_too = false) {
  const ScanRect vis = cut_by_clip_path(snap, doc, row, ox, oy, cut_box(row_box(doc, row, ox, oy), clip));
  if (!big_enough(vis, limits)) return std::nullopt;
  if (style_value(snap, doc, row, kStyleVisibility) == "hidden") return std::nullopt;
  if (!transparent_too && is_transparent(snap, doc, row)) return std::nullopt;
  return vis;
}

// Whether an element is a form control a user presses or types into: a
// checkbox, radio, button or field, by its tag or its role.
bool is_form_control(std::string_view tag, std::string_view role, std::string_view type) {
  if (tag == "input") return type != "hidden";
  if (tag == "button" || tag == "select" || tag == "textarea") return true;
  static constexpr std::string_view kRoles[] = {"checkbox", "radio",    "switch",     "button",
                                                "textbox",  "searchbox", "combobox",  "spinbutton",
                                                "slider",   "menuitemcheckbox", "menuitemradio"};
  for (std::string_view r : kRoles)
    if (r == role) return true;
  return false;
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

// Whether `node` lies within `top` (or is it), at most 64 links up.
bool within(const SnapshotDocument& doc, int64_t node, int64_t top) {
  for (int links = 0; node >= 0 && links < 64; ++links, node = doc.parent_of(node))
    if (node == top) return true;
  return false;
}

// Whether node `m` draws something a user sees at a point of its box:
// text, a picture, a background image or a pseudo-element's content.
bool draws_something(const SnapshotTables& snap, const SnapshotDocument& doc, int64_t m, int64_t row) {
  if (has_visible_char(snap.str(doc.text_of_row(row)))) return true;
  if (doc.type_of(m) != 1) return false;
  const std::string_view name = snap.str(doc.name_of(m));
  if (name.starts_with("::")) return true;
  const std::string tag = lowercase_owned(name);
  if (tag == "img" || tag == "svg" || tag == "canvas" || tag == "video" || tag == "picture") return true;
  const std::string_view image = style_value(snap, doc, row, kStyleBackgroundImage);
  return !image.empty() && image != "none";
}

// Whether a transparent control `n` (layout row `row`) shows to a user at its
// centre, the point a press takes: nothing its document paints above it
// there takes the press (an element or text that is neither its ancestor nor
// inside it, painted later, with pointer events), and something visible is
// drawn there for it: a label of it, or within its parent text, a picture,
// a background image or a pseudo-element (the circle a todo row draws for its
// checkbox). A control over empty space shows nothing a user would press.
// Read from the snapshot's boxes and paint order, without a hit test per
// element.
bool shows_for_a_press(const SnapshotTables& snap, const SnapshotDocument& doc, int64_t n, int64_t row,
                       FadeMemo& faded, IdIndex& ids) {
  constexpr int kLinks = 64;
  const auto b = doc.bounds_of_row(row);
  const double cx = b[0] + b[2] * 0.5, cy = b[1] + b[3] * 0.5;
  const int64_t paint = doc.paint_of_row(row);
  const int64_t parent = doc.parent_of(n);
  std::vector<int64_t> ancestors;
  for (int64_t a = parent; a >= 0 && ancestors.size() < kLinks; a = doc.parent_of(a)) ancestors.push_back(a);
  // A range input is drawn by whatever plain boxes lie beside it: a rail, a
  // thumb.
  const bool range = tag_of(snap, doc, n) == "input" &&
                     lowercase_owned(collapse_ws(node_attribute(snap, doc, n, "type").value_or(""))) == "range";
  bool drawn = false;
  for (int64_t m = 0; doc.in_dense(m); ++m) {
    if (m == n) continue;
    const int64_t r = doc.row_of(m);
    if (r < 0) continue;
    const auto mb = doc.bounds_of_row(r);
    if (!(mb[0] <= cx && cx <= mb[0] + mb[2] && mb[1] <= cy && cy <= mb[1] + mb[3])) continue;
    if (style_value(snap, doc, r, kStyleVisibility) == "hidden" || within(doc, doc.parent_of(m), n)) continue;
    // A press on the control's own label (or its text) reaches the control.
    const int64_t element = doc.type_of(m) == 3 ? doc.parent_of(m) : m;
    const bool own_label = doc.in_dense(element) && doc.type_of(element) == 1 &&
                           tag_of(snap, doc, element) == "label" && label_control(snap, doc, element, ids) == n;
    const bool ancestor = std::find(ancestors.begin(), ancestors.end(), m) != ancestors.end();
    if (!ancestor && !own_label && doc.paint_of_row(r) > paint &&
        style_value(snap, doc, r, kStylePointerEvents) != "none")
      return false;
    if (drawn || faded.of(element)) continue;
    drawn = own_label || (parent >= 0 && within(doc, m, parent) && draws_something(snap, doc, m, r)) ||
            (range && parent >= 0 && doc.type_of(m) == 1 && mb[2] > 0 && mb[3] > 0 &&
             within(doc, doc.parent_of(m), parent));
  }
  return drawn;
}

// The layout row of the thumb a range input `n` (layout row `row`), unseen,
// is drawn with: of the plain boxes beside it (within its parent) whose
// middle lies on it, the thickest that is not three times longer than it is
// thick (a rail and its fill are); -1 when none is.
int64_t drawn_thumb(const SnapshotDocument& doc, int64_t n, int64_t row) {
  const int64_t parent = doc.parent_of(n);
  if (parent < 0) return -1;
  const auto b = doc.bounds_of_row(row);
  int64_t best = -1;
  double thickest = 0.0;
  for (int64_t m = 0; doc.in_dense(m); ++m) {
    if (m == n || doc.type_of(m) != 1 || !within(doc, m, parent) || within(doc, m, n)) continue;
    const int64_t r = doc.row_of(m);
    if (r < 0) continue;
    const auto mb = doc.bounds_of_row(r);
    const double cx = mb[0] + mb[2] * 0.5, cy = mb[1] + mb[3] * 0.5;
    const double thin = std::min(mb[2], mb[3]);
    if (thin <= 0 || std::max(mb[2], mb[3]) >= 3 * thin || cx < b[0] || cx > b[0] + b[2] || cy < b[1] ||
        cy > b[1] + b[3] || thin <= thickest)
      continue;
    best = r;
    thickest = thin;
  }
  return best;
}

// An element the page hears double presses on.
struct HeardForDoublePresses {
  const SnapshotDocument& doc;
  const PressHints* hints;
  bool operator()(int64_t n) const {
    const int64_t b = doc.backend_of(n);
    return hints != nullptr && b >= 0 && hints->double_press.contains(b);
  }
};

// Whether an element, or one it sits in up to its document, hears double
// presses.
using DoubleHeard = UpwardMemo<HeardForDoublePresses>;

// Whether an element is a row of a list or table: an li or tr, or one whose
// role says so.
bool is_list_row(const SnapshotTables& snap, const SnapshotDocument& doc, int64_t node, std::string_view tag) {
  if (tag == "li" || tag == "tr") return true;
  const std::string role = lowercase_owned(collapse_ws(node_attribute(snap, doc, node, "role").value_or("")));
  return role == "listitem" || role == "row";
}

// The list row `node` sits in, at most kRowLevels elements up; -1 when none.
int64_t list_row_around(const SnapshotTables& snap, const SnapshotDocument& doc, int64_t node) {
  int64_t a = doc.parent_of(node);
  for (int k = 0; k < kRowLevels && a >= 0 && doc.in_dense(a) && doc.type_of(a) == 1; ++k, a = doc.parent_of(a))
    if (is_list_row(snap, doc, a, tag_of(snap, doc, a))) return a;
  return -1;
}

// Whether an element holds a control a user presses or types into (a
// checkbox, a button, a field); at most kRowNodes of its nodes are looked
// at. Memoised per element.
bool holds_form_control(const SnapshotTables& snap, const SnapshotDocument& doc, const AxNodeMap& ax, int64_t row,
                        std::unordered_map<int64_t, bool>& memo) {
  constexpr size_t kRowNodes = 400;
  if (auto it = memo.find(row); it != memo.end()) return it->second;
  bool found = false;
  std::vector<int64_t> stack;
  push_children(doc, row, stack);
  for (size_t budget = kRowNodes; !stack.empty() && budget > 0 && !found; --budget) {
    const int64_t c = stack.back();
    stack.pop_back();
    if (!doc.in_dense(c) || doc.type_of(c) != 1) continue;
    const std::string tag = tag_of(snap, doc, c);
    const std::string type = lowercase_owned(collapse_ws(node_attribute(snap, doc, c, "type").value_or("")));
    found = is_form_control(tag, ax_record(ax, doc.backend_of(c)).role, type);
    push_children(doc, c, stack);
  }
  memo.emplace(row, found);
  return found;
}

// What a user reads inside an element outside the controls in it (elements
// given an interactive record, `controls` and `represented`): the text of
// its laid-out text nodes and the alt text of its pictures, in document
// order, white space folded; at most kContentNodes nodes are looked at.
// `held_controls`: how many such controls it holds; `held` (when given)
// takes their nodes.
std::string contents_text(const SnapshotTables& snap, const SnapshotDocument& doc, int64_t node,
                          const std::vector<uint8_t>& controls, const std::vector<uint8_t>& represented,
                          size_t& held_controls, std::vector<int64_t>* held = nullptr) {
  constexpr int64_t kBlockEnd = -1;
  constexpr size_t kContentNodes = 400;
  constexpr size_t kEnoughBytes = 1024;
  std::string out;
  std::vector<int64_t> stack;
  push_children(doc, node, stack);
  for (size_t budget = kContentNodes; !stack.empty() && budget > 0 && out.size() < kEnoughBytes; --budget) {
    const int64_t c = stack.back();
    stack.pop_back();
    if (c == kBlockEnd) {
      out.push_back(' ');
      continue;
    }
    if (!doc.in_dense(c)) continue;
    const int64_t type = doc.type_of(c);
    if (type == 3) {
      append_folded(out, text_node_text(snap, doc, c));
      continue;
    }
    if (type != 1) continue;
    if (controls[c] && represented[c]) {
      ++held_controls;
      if (held != nullptr) held->push_back(c);
      continue;
    }
    if (doc.row_of(c) < 0) continue;
    // Hidden text (an editor's measuring line) is no part of what it reads.
    if (style_value(snap, doc, doc.row_of(c), kStyleVisibility) == "hidden") continue;
    const std::string tag = tag_of(snap, doc, c);
    if (tag.starts_with("::")) continue;
    if (tag == "img") {
      if (auto alt = node_attribute(snap, doc, c, "alt")) {
        out.push_back(' ');
        append_folded(out, *alt);
        out.push_back(' ');
      }
      continue;
    }
    if (!is_inline_text_tag(tag)) {
      out.push_back(' ');
      stack.push_back(kBlockEnd);
    }
    push_children(doc, c, stack);
  }
  return collapse_ws(out);
}

// Whether an input of this type (lower case, white space folded) takes
// typed text: it is neither pressed (a button, a box to tick, a file
// picker, a range) nor hidden.
bool is_typed_input_type(std::string_view type) {
  static constexpr std::string_view kUntyped[] = {"button", "submit", "reset", "checkbox", "radio",
                                                  "image",  "range",  "color", "file",     "hidden"};
  return std::find(std::begin(kUntyped), std::end(kUntyped), type) == std::end(kUntyped);
}

// Whether an element is a field that takes typed text: a text area, an
// input of such a type, or the root of an editable area.
bool is_typed_field(const SnapshotTables& snap, const SnapshotDocument& doc, int64_t node) {
  const std::string tag = tag_of(snap, doc, node);
  if (tag == "textarea") return true;
  if (tag == "input")
    return is_typed_input_type(lowercase_owned(collapse_ws(node_attribute(snap, doc, node, "type").value_or(""))));
  return is_editable_area(snap, doc, node);
}

// How many characters that are not white space the text nodes inside an
// element hold, counted up to `most` + 1; at most kMarkNodes nodes are
// looked at.
size_t chars_within(const SnapshotTables& snap, const SnapshotDocument& doc, int64_t node, size_t most) {
  constexpr size_t kMarkNodes = 32;
  size_t n = 0;
  std::vector<int64_t> stack;
  push_children(doc, node, stack);
  for (size_t budget = kMarkNodes; !stack.empty() && budget > 0 && n <= most; --budget) {
    const int64_t c = stack.back();
    stack.pop_back();
    if (!doc.in_dense(c)) continue;
    if (doc.type_of(c) == 3) n += visible_chars(text_node_text(snap, doc, c));
    else push_children(doc, c, stack);
  }
  return n;
}

// Whether an element holds a picture with a text of its own (alt), at
// most kPictureNodes of its nodes looked at.
bool holds_named_picture(const SnapshotTables& snap, const SnapshotDocument& doc, int64_t node) {
  constexpr size_t kPictureNodes = 64;
  std::vector<int64_t> stack;
  push_children(doc, node, stack);
  for (size_t budget = kPictureNodes; !stack.empty() && budget > 0; --budget) {
    const int64_t c = stack.back();
    stack.pop_back();
    if (!doc.in_dense(c) || doc.type_of(c) != 1) continue;
    if (tag_of(snap, doc, c) == "img") {
      if (auto alt = node_attribute(snap, doc, c, "alt"); alt && has_visible_char(*alt)) return true;
      continue;
    }
    push_children(doc, c, stack);
  }
  return false;
}

// Whether an element is a stop of the focus order: a tabindex of 0 or more.
bool is_focus_stop(const SnapshotTables& snap, const SnapshotDocument& doc, int64_t node) {
  auto t = node_attribute(snap, doc, node, "tabindex");
  if (!t) return false;
  const std::string_view v = trim_ws(*t);
  return !v.empty() && v.find_first_not_of("0123456789") == std::string_view::npos;
}

// A slider drawn by plain elements: its track, and the value its handle shows.
struct DrawnSlider {
  int64_t track = -1;
  std::string value;
};

// Whether `handle` (an element with layout row `row`, pressed for itself,
// without a name) is the handle of a slider drawn by plain elements: a
// focus stop (or an element whose role says slider) with nothing inside it
// to press, lying along a track at most two elements up that is at least
// three times longer than it is thick and holds no more than two focus
// stops. Its value: the aria-valuetext or aria-valuenow of the handle or the
// track, else where the handle stands along the track, in percent.
std::optional<DrawnSlider> drawn_slider(const SnapshotTables& snap, const SnapshotDocument& doc, int64_t handle,
                                        int64_t row, std::string_view role) {
  if (role != "slider" && !is_focus_stop(snap, doc, handle)) return std::nullopt;
  const auto hb = doc.bounds_of_row(row);
  const double hx = hb[0] + hb[2] * 0.5, hy = hb[1] + hb[3] * 0.5;
  int64_t track = doc.parent_of(handle);
  for (int k = 0; k < 2 && track >= 0 && doc.in_dense(track) && doc.type_of(track) == 1; ++k) {
    const int64_t tr = doc.row_of(track);
    if (tr >= 0) {
      const auto b = doc.bounds_of_row(tr);
      const bool across = b[2] >= 3 * b[3] && b[3] > 0 && b[0] <= hx && hx <= b[0] + b[2];
      const bool down = b[3] >= 3 * b[2] && b[2] > 0 && b[1] <= hy && hy <= b[1] + b[3];
      if (across || down) {
        // The focus stops along the track: one handle, or two of a range.
        size_t stops = 0;
        std::vector<int64_t> stack;
        push_children(doc, track, stack);
        for (size_t budget = 64; !stack.empty() && budget > 0 && stops <= 2; --budget) {
          const int64_t c = stack.back();
          stack.pop_back();
          if (!doc.in_dense(c) || doc.type_of(c) != 1) continue;
          if (is_focus_stop(snap, doc, c)) ++stops;
          push_children(doc, c, stack);
        }
        if (stops == 0 || stops > 2) return std::nullopt;
        DrawnSlider out;
        out.track = track;
        for (int64_t n : {handle, track}) {
          for (const char* attr : {"aria-valuetext", "aria-valuenow"}) {
            if (auto v = node_attribute(snap, doc, n, attr); v && has_visible_char(*v)) {
              out.value = collapse_ws(*v);
              return out;
            }
          }
        }
        const double at = across ? (hx - b[0]) / b[2] : (b[1] + b[3] - hy) / b[3];
        out.value = format("{}%", static_cast<int>(std::lround(std::clamp(at, 0.0, 1.0) * 100)));
        return out;
      }
    }
    track = doc.parent_of(track);
  }
  return std::nullopt;
}

// The text of the label that names element `node` by its id ("for"), in the
// element's own tree; empty when none does.
std::string label_text_for(const SnapshotTables& snap, const SnapshotDocument& doc, int64_t node,
                           NodeTextMemo& memo) {
  auto id = node_attribute(snap, doc, node, "id");
  if (!id || id->empty()) return {};
  const int64_t root = tree_root(doc, node);
  for (int64_t n = 0; doc.in_dense(n); ++n) {
    if (doc.type_of(n) != 1 || tag_of(snap, doc, n) != "label") continue;
    auto target = node_attribute(snap, doc, n, "for");
    if (target && *target == *id && tree_root(doc, n) == root) return node_text(snap, doc, n, memo);
  }
  return {};
}

// Whether the page made an element to be pressed on its own: a press
// listener of its own (or an editable area), a label of a control, a stop
// of the focus order (tabindex 0 or more), or a pointer cursor it does not
// inherit from its parent.
bool made_for_presses(const SnapshotTables& snap, const SnapshotDocument& doc, int64_t node, int64_t row,
                      std::string_view tag, IdIndex& ids) {
  if (doc.clickable[node]) return true;
  if (tag == "label" && label_control(snap, doc, node, ids) >= 0) return true;
  if (auto t = node_attribute(snap, doc, node, "tabindex")) {
    const std::string_view v = trim_ws(*t);
    if (!v.empty() && v.find_first_not_of("0123456789") == std::string_view::npos) return true;
  }
  if (style_value(snap, doc, row, kStyleCursor) != "pointer") return false;
  const int64_t parent_row = doc.row_of(doc.parent_of(node));
  return parent_row < 0 || style_value(snap, doc, parent_row, kStyleCursor) != "pointer";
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
                      NodeBoxes& node_boxes, uint32_t depth, const ChildAxFn& child_ax, FrameViews* views,
                      const PressHints* hints) {
  if (depth > kMaxDocumentDepth || !snap.valid || document >= snap.documents.size()) return;
  const SnapshotDocument& doc = snap.documents[document];
  const int64_t node_count = static_cast<int64_t>(doc.node_name.size());
  std::vector<uint8_t> represented(doc.dense_size, 0);
  std::vector<uint8_t> controls(doc.dense_size, 0);  // the nodes given an interactive record
  NodeTextMemo memo;
  RowMemo rows;
  IdIndex ids;
  ClipFactsCache clip_facts(snap, doc, ox, oy);
  FadeMemo faded(doc, TransparentElement{snap, doc});
  DoubleHeard double_heard(doc, HeardForDoublePresses{doc, hints});
  const bool double_presses = hints != nullptr && !hints->double_press.empty();
  std::unordered_map<int64_t, bool> rows_with_controls;
  // The labels given an interactive record that the page does not listen
  // on itself.
  std::unordered_set<int64_t> labels;
  // The nameless interactive elements that are no fields.
  std::unordered_set<int64_t> nameless;
  const size_t first_record = out.size();
  // The transparent form controls recorded: where, and their node and row.
  struct Ghost {
    size_t record;
    int64_t node;
    int64_t row;
  };
  std::vector<Ghost> ghosts;

  // Pass 1: elements.
  for (int64_t i = 0; i < node_count; ++i) {
    if (doc.type_of(i) != 1 || represented[i]) continue;
    std::string tag = lowercase_owned(snap.str(doc.node_name[i]));
    if (contains(sets.skip_tags, tag)) continue;
    const int64_t row = doc.row_of(i);
    if (row < 0) continue;
    const Placement placement = placement_of(snap, doc, row);
    // What the clips of the boxes the node sits in leave of a box of it; no
    // box clips an element of the top layer.
    auto seen_part = [&](const ScanRect& box) -> AncestorCut {
      if (!seen) return {};
      if (in_top_layer(snap, doc, row)) {
        AncestorCut whole;
        if (const ScanRect r = cut_box(box, *seen); has_area(r)) whole.seen = r;
        return whole;
      }
      return cut_by_ancestors(doc, clip_facts, doc.parent_of(i), placement, box, *seen);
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
      if (has_area(child_clip)) child_seen = seen_part(child_clip).seen;
      if (child_seen && !has_area(*child_seen)) child_seen.reset();
      if (!same_process) {
        views->insert_or_assign(backend, child_seen);
      } else if (has_area(child_clip)) {
        const SnapshotDocument& cd = snap.documents[child];
        const AxNodeMap* frame_ax = child_ax ? child_ax(static_cast<uint64_t>(child)) : nullptr;
        collect_document(snap, static_cast<uint64_t>(child), frame, child_clip, child_seen,
                         frame_ax ? *frame_ax : ax, sets, inner.x - cd.scroll_x, inner.y - cd.scroll_y, signals,
                         limits, out, node_boxes, depth + 1, child_ax, views, hints);
      }
    }

    const ScanRect absolute = row_box(doc, row, ox, oy);
    if (backend >= 0) node_boxes.insert_or_assign(backend, absolute);

    const std::optional<ScanRect> vis = shown_box(snap, doc, row, clip, ox, oy, limits, true);
    if (!vis) continue;
    // A transparent element shows nothing; only a form control that takes
    // the presses on what draws it stays (decided once the pass is done).
    const bool transparent = faded.of(i);
    // The part the boxes around it leave visible; a node that scroll boxes
    // hide wholly keeps its box in view, and is flagged; one that clips no
    // scrolling undoes hide wholly is not shown at all.
    const AncestorCut cut = seen_part(*vis);
    if (cut.gone) continue;
    const std::optional<ScanRect>& visible = cut.seen;
    const bool scrolled_out = !visible || !big_enough(*visible, limits);
    const ScanRect box = scrolled_out ? *vis : *visible;

    const AxNodeInfo& axn = ax_record(ax, backend);
    // The body and root of a document hear presses for the whole page; a
    // listener or a pointer there says nothing of them (an editable one
    // still is a field).
    const bool page_box = (tag == "body" || tag == "html") && !is_editable_area(snap, doc, i);
    bool listens = !page_box && hints && backend >= 0 && hints->listens.contains(backend);
    // An element heard for double presses alone that holds controls (a list
    // row, the list, the app around it): the text inside it is what a user
    // double-presses, and is numbered instead.
    if (listens && !hints->pointer_press.contains(backend) &&
        holds_form_control(snap, doc, ax, i, rows_with_controls))
      listens = false;
    const bool hover_pointer = !page_box && hints && backend >= 0 && hints->hover_pointer.contains(backend);
    const bool candidate =
        (signals.ax_role && !axn.ignored && contains(sets.interactive_roles, axn.role)) ||
        (signals.interactive_tag && contains(sets.interactive_tags, tag)) ||
        (signals.is_clickable && !page_box && (doc.clickable[i] || listens)) ||
        (signals.cursor_pointer && !page_box &&
         (hover_pointer || style_value(snap, doc, row, kStyleCursor) == "pointer")) ||
        (signals.focusable && ax_value_truthy(axn.property("focusable")));
    // A disabled field still shows what it holds, as a read-only one does.
    const bool disabled = ax_value_truthy(axn.property("disabled"));
    const bool shown_disabled = candidate && disabled && holds_shown_value(snap, doc, i, tag);
    const bool takes_pointer = style_value(snap, doc, row, kStylePointerEvents) != "none";
    bool interactive = candidate && (!disabled || shown_disabled) && takes_pointer;

    std::string_view raw_text = snap.str(doc.text_of_row(row));
    std::string text = has_visible_char(raw_text)
                           ? clean_text(raw_text, limits.max_text_chars)
                           : clean_text(node_text(snap, doc, i, memo), limits.max_text_chars);
    // A picture with a text of its own stands by that text; one inside a
    // control is named by it already, and decorative ones (empty alt) show
    // nothing.
    if (tag == "img" && text.empty() && !interactive && !in_control(doc, i, controls))
      if (auto alt = node_attribute(snap, doc, i, "alt"); alt && has_visible_char(*alt))
        text = clean_text(*alt, limits.max_text_chars);
    const bool landmark = contains(sets.landmark_roles, axn.role) || contains(sets.landmark_tags, tag);

    // The text of a list row that holds controls, where the page hears double
    // presses on it or on anything around it: a double press there edits it.
    // (A box around the whole list or app that hears presses does not make
    // the text part of a control; one inside the row does.)
    bool row_text_press = false;
    if (!interactive && !landmark && !transparent && takes_pointer && !page_box && double_presses &&
        double_heard.of(i) && has_visible_char(text)) {
      const int64_t r = list_row_around(snap, doc, i);
      bool in_row_control = false;
      for (int64_t a = doc.parent_of(i); r >= 0 && a >= 0 && a != r && doc.in_dense(a); a = doc.parent_of(a))
        in_row_control = in_row_control || controls[a];
      row_text_press = r >= 0 && !in_row_control && holds_form_control(snap, doc, ax, r, rows_with_controls);
      interactive = row_text_press;
    }

    if (transparent &&
        !(interactive &&
          is_form_control(tag, axn.role, lowercase_owned(collapse_ws(node_attribute(snap, doc, i, "type").value_or(""))))))
      continue;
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
      rec.disabled = shown_disabled;
      rec.pressable = listens || hover_pointer || row_text_press || made_for_presses(snap, doc, i, row, tag, ids);
      // A nameless element pressed as a whole is named by what it holds,
      // once the controls inside it are known (a field is named by its
      // label alone).
      if ((rec.text.empty() || (axn.name.empty() && holds_named_picture(snap, doc, i))) && !held &&
          !rec.editable && !is_form_control(tag, axn.role, rec.input_type.value_or("")))
        nameless.insert(i);
      if (tag == "label" && !listens && !(hints && backend >= 0 && hints->click.contains(backend))) labels.insert(i);
      controls[i] = 1;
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
          // An inline element pressed for itself (a listener of its own, a
          // pointer on hover) keeps a record of its own.
          const int64_t cb = doc.backend_of(c);
          const bool own_press = hints && cb >= 0 && (hints->listens.contains(cb) || hints->hover_pointer.contains(cb));
          // The line's own number would press the same words: it keeps none.
          if ((own_press || doc.clickable[c]) && is_inline_text_tag(ctag)) rec.no_number = true;
          if (is_inline_text_tag(ctag) && !contains(sets.interactive_tags, ctag) && !doc.clickable[c] && !own_press &&
              !contains(sets.interactive_roles, ax_record(ax, cb).role)) {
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
    if (interactive) {
      rec.row = row_text(snap, doc, i, rows);
      rec.own = own_text(snap, doc, i);
    }
    rec.document = document;
    rec.frame = frame;
    rec.x = box.x;
    rec.y = box.y;
    rec.w = box.w;
    rec.h = box.h;
    rec.scrolled_out = scrolled_out;
    rec.paint_order = doc.paint_of_row(row);
    rec.kind = kind;
    if (transparent) ghosts.push_back({out.size(), i, row});
    out.push_back(std::move(rec));
  }

  // A transparent control stays where it shows to a user, at its centre; at
  // most kMaxGhosts of a document are tried, the others go.
  if (!ghosts.empty()) {
    std::vector<char> drop(out.size(), 0);
    bool any = false;
    for (size_t k = 0; k < ghosts.size(); ++k) {
      const Ghost& g = ghosts[k];
      if (k < kMaxGhosts && shows_for_a_press(snap, doc, g.node, g.row, faded, ids)) {
        // A range input drawn by plain boxes is pressed at the thumb they
        // draw (a press elsewhere on it moves the value there).
        ScanElement& rec = out[g.record];
        if (rec.tag == "input" && rec.input_type == "range") {
          if (const int64_t thumb = drawn_thumb(doc, g.node, g.row); thumb >= 0) {
            const ScanRect at = cut_box(row_box(doc, thumb, ox, oy), ScanRect{rec.x, rec.y, rec.w, rec.h});
            if (has_area(at)) rec.x = at.x, rec.y = at.y, rec.w = at.w, rec.h = at.h;
          }
        }
        continue;
      }
      drop[g.record] = 1;
      represented[g.node] = 0;
      any = true;
    }
    if (any) {
      size_t kept = ghosts.front().record;
      for (size_t r = kept; r < out.size(); ++r) {
        if (drop[r]) continue;
        if (kept != r) out[kept] = std::move(out[r]);
        ++kept;
      }
      out.resize(kept);
    }
  }

  // A slider drawn by plain elements has one number, at its handle: named by
  // its label, showing its value; its track, which hears the presses, has
  // none of its own.
  // A handle the page gives the slider role and a name of its own keeps
  // that name.
  for (size_t r = first_record; r < out.size(); ++r) {
    ScanElement& rec = out[r];
    const int64_t n = static_cast<int64_t>(rec.node);
    if (rec.document != document || rec.kind != ElementKind::Interactive ||
        (!nameless.contains(n) && rec.role != "slider"))
      continue;
    const int64_t row = doc.row_of(n);
    if (row < 0 || (rec.tag == "a" || rec.tag == "button")) continue;
    std::optional<DrawnSlider> slider = drawn_slider(snap, doc, n, row, rec.role);
    if (!slider) continue;
    nameless.erase(n);
    if (rec.role.empty() || rec.role == "generic" || rec.role == "none") rec.role = "slider";
    if (!rec.value || rec.value->empty()) rec.value = clean_text(slider->value, kMaxValueChars);
    if (rec.text.empty()) {
      std::string name = label_text_for(snap, doc, n, memo);
      if (!has_visible_char(name)) name = label_text_for(snap, doc, slider->track, memo);
      rec.text = clean_text(name, limits.max_name_chars);
    }
    rec.pressable = true;
    for (size_t t = first_record; t < out.size(); ++t) {
      ScanElement& track = out[t];
      if (track.document != document || static_cast<int64_t>(track.node) != slider->track ||
          track.kind != ElementKind::Interactive)
        continue;
      nameless.erase(slider->track);
      if (rec.text.empty()) rec.text = track.text;
      track.kind = ElementKind::Removed;
    }
  }

  // Whether the one control an element holds is a field typed into (a code
  // editor's box draws the text its hidden field takes, and is what a user
  // presses).
  const auto holds_typed_field = [&](int64_t n) {
    for (size_t r = first_record; r < out.size(); ++r) {
      const ScanElement& c = out[r];
      const int64_t cn = static_cast<int64_t>(c.node);
      if (c.document != document || c.kind != ElementKind::Interactive || cn == n || !within(doc, cn, n)) continue;
      if (c.editable || c.tag == "textarea" || (c.tag == "input" && is_typed_input_type(c.input_type.value_or(""))))
        return true;
    }
    return false;
  };
  // The record of a node of this document, once the records are made.
  std::unordered_map<int64_t, size_t> record_at;
  bool records_indexed = false;
  const auto record_of = [&](int64_t node) -> const ScanElement* {
    if (!records_indexed) {
      for (size_t r = first_record; r < out.size(); ++r)
        if (out[r].document == document) record_at.emplace(static_cast<int64_t>(out[r].node), r);
      records_indexed = true;
    }
    const auto it = record_at.find(node);
    return it == record_at.end() ? nullptr : &out[it->second];
  };
  // Where the fields that take typed text and show no box of their own (no
  // record, or one the boxes around it hide wholly) within `top` are laid
  // out, and which child of `top` holds each (`holder`; `bare`: the field
  // itself, or a wrapper of no size around it): at most kMostFields of
  // them, kFieldNodes of its nodes looked at. Such a field is placed by the
  // page where it is (an editor keeps it at its caret): one in the flow (a
  // reply box folded away) lies where its box is. One hidden by visibility
  // takes no text. Read once per element: boxes side by side share their
  // parent.
  struct UnseenField {
    ScanRect at;
    int64_t holder;
    bool bare;
  };
  std::unordered_map<int64_t, std::vector<UnseenField>> unseen_fields;
  const auto unseen_fields_in = [&](int64_t top) -> const std::vector<UnseenField>& {
    constexpr size_t kFieldNodes = 400, kMostFields = 16;
    auto [at, fresh] = unseen_fields.try_emplace(top);
    std::vector<UnseenField>& found = at->second;
    if (!fresh) return found;
    std::vector<int64_t> stack;
    push_children(doc, top, stack);
    for (size_t budget = kFieldNodes; !stack.empty() && budget > 0 && found.size() < kMostFields; --budget) {
      const int64_t c = stack.back();
      stack.pop_back();
      if (!doc.in_dense(c) || doc.type_of(c) != 1) continue;
      if (!is_typed_field(snap, doc, c)) {
        push_children(doc, c, stack);
        continue;
      }
      const ScanElement* field = record_of(c);
      const int64_t row = doc.row_of(c);
      if (row < 0 || (field != nullptr && field->kind == ElementKind::Interactive && !field->scrolled_out) ||
          placement_of(snap, doc, row) == Placement::Static ||
          style_value(snap, doc, row, kStyleVisibility) == "hidden" ||
          style_value(snap, doc, row, kStyleVisibility) == "collapse")
        continue;
      int64_t holder = c;
      for (int64_t up = doc.parent_of(c); up >= 0 && up != top; up = doc.parent_of(up)) holder = up;
      const int64_t holder_row = doc.row_of(holder);
      const ScanRect wrap = holder_row >= 0 ? row_box(doc, holder_row, ox, oy) : ScanRect{};
      found.push_back({row_box(doc, row, ox, oy), holder, holder == c || (holder_row >= 0 && !has_area(wrap))});
    }
    return found;
  };
  // Whether a nameless box holding several controls is an editor's: it
  // draws lines of text (`text`, what it reads outside its controls) for a
  // field that takes typed text and shows no box of its own (a code
  // editor's hidden text area, laid out at its caret: it starts inside the
  // box), inside it or beside it in the element that holds both (a child of
  // that element, or in a wrapper of no size there: not one deep in another
  // box, as an editor's is for a dialog or a popup laid over its caret),
  // and what it holds (`held`) besides is no more than a few small marks of
  // its own (a gutter's fold marker, the mark of a folded region): plain
  // elements of a few characters at most, small beside the box, all of them
  // together reading far less than its lines. A press on it goes to the
  // field. A list or an app that hears the presses of its items holds
  // controls of their own (buttons, links, items named by their text).
  const auto is_editor_box = [&](const ScanElement& box, int64_t n, std::string_view text,
                                 const std::vector<int64_t>& held) {
    constexpr size_t kMostMarks = 32, kMarkChars = 3, kMarkShare = 16, kTextPerMarkChar = 4;
    const size_t text_chars = visible_chars(text);
    if (text_chars == 0 || held.empty() || held.size() > kMostMarks) return false;
    size_t mark_chars = 0;
    for (const int64_t c : held) {
      const ScanElement* mark = record_of(c);
      if (mark == nullptr || mark->editable || contains(sets.interactive_tags, mark->tag) ||
          contains(sets.interactive_roles, mark->role) ||
          is_form_control(mark->tag, mark->role, mark->input_type.value_or("")) ||
          mark->w * mark->h * kMarkShare > box.w * box.h)
        return false;
      const size_t chars = std::max(visible_chars(mark->text), chars_within(snap, doc, c, kMarkChars));
      if (chars > kMarkChars) return false;
      mark_chars += chars;
    }
    if (mark_chars * kTextPerMarkChar > text_chars) return false;
    const int64_t around = doc.parent_of(n);
    const int64_t top = around >= 0 && doc.in_dense(around) && doc.type_of(around) == 1 ? around : n;
    const auto& fields = unseen_fields_in(top);
    return std::any_of(fields.begin(), fields.end(), [&](const UnseenField& f) {
      const ScanRect& at = f.at;
      return (top == n || f.holder == n || f.bare) && at.x >= box.x && at.x <= box.x + box.w && at.y >= box.y &&
             at.y <= box.y + box.h;
    });
  };
  // A nameless element pressed as a whole is named by the text and the
  // pictures' alt text it holds outside the controls inside it. One that
  // holds several controls (a grid or list that hears the presses of its
  // cells, the root of an app that hears every press) passes presses on to
  // them: it is no target of its own, nor is one around a single control
  // with nothing else to read (a press there is the control's); an
  // editor's box, whose controls are but the marks it draws beside its
  // lines, is pressed to type. One that reads its text but holds pictures
  // keeps their alt text in its name.
  for (size_t r = first_record; r < out.size() && !nameless.empty(); ++r) {
    ScanElement& rec = out[r];
    const int64_t n = static_cast<int64_t>(rec.node);
    if (rec.document != document || rec.kind != ElementKind::Interactive || !nameless.contains(n)) continue;
    size_t held_controls = 0;
    std::vector<int64_t> held_nodes;
    std::string held = contents_text(snap, doc, n, controls, represented, held_controls, &held_nodes);
    if (!rec.text.empty()) {
      if (has_visible_char(held)) rec.text = clean_text(held, limits.max_name_chars);
    } else if (held_controls > 1 ? !is_editor_box(rec, n, held, held_nodes)
                                 : held_controls == 1 && !has_visible_char(held) && !holds_typed_field(n)) {
      rec.pressable = false;
      controls[n] = 0;
    } else {
      rec.text = clean_text(held, limits.max_name_chars);
    }
  }

  // A label whose control has a number of its own names it and takes none:
  // it stays as the text it shows.
  if (!labels.empty()) {
    for (size_t r = first_record; r < out.size(); ++r) {
      ScanElement& rec = out[r];
      if (rec.document != document || rec.kind != ElementKind::Interactive || !labels.contains(int64_t(rec.node)))
        continue;
      const int64_t control = label_control(snap, doc, static_cast<int64_t>(rec.node), ids);
      if (control < 0 || !controls[control] || !represented[control]) continue;
      rec.kind = ElementKind::Text;
      rec.no_number = true;
      rec.input_type.reset();
      rec.href.reset();
      rec.value.reset();
      rec.checked = rec.selected = rec.editable = rec.disabled = rec.pressable = rec.filled = false;
      rec.expanded = 2;
      rec.row.clear();
    }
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
        cut_by_ancestors(doc, clip_facts, p, Placement::Static, row_box(doc, row, ox, oy), *seen).seen;
    if (!visible || !big_enough(*visible, limits)) continue;
    // Last, as it reads every element around it: one drawn in a faded box.
    if (p >= 0 && faded.of(p)) continue;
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

  // A text inside a control is pressed through the control's number.
  for (size_t r = first_record; r < out.size(); ++r) {
    ScanElement& rec = out[r];
    if (rec.document == document && rec.kind == ElementKind::Text && !rec.no_number)
      rec.no_number = in_control(doc, static_cast<int64_t>(rec.node), controls);
  }
}

}  // namespace

namespace {

// A length of a basic shape: "<n>px", "<n>%" of `ref`, or a bare 0.
std::optional<double> shape_length(std::string_view v, double ref) {
  if (v.size() > 1 && v.back() == '%') {
    auto n = parse_float_strict(v.substr(0, v.size() - 1));
    return n ? std::optional<double>(*n / 100.0 * ref) : std::nullopt;
  }
  if (v.size() > 2 && v.substr(v.size() - 2) == "px") return parse_float_strict(v.substr(0, v.size() - 2));
  auto n = parse_float_strict(v);
  return (n && *n == 0.0) ? n : std::nullopt;
}

// A coordinate of a shape's centre: a length, or left/top (0%),
// center (50%), right/bottom (100%).
std::optional<double> shape_position(std::string_view v, double ref) {
  if (v == "left" || v == "top") return 0.0;
  if (v == "center") return ref / 2;
  if (v == "right" || v == "bottom") return ref;
  return shape_length(v, ref);
}

// A circle's or an ellipse's radius along an axis of size `ref`, whose
// centre lies at `at` on it.
std::optional<double> shape_radius(std::string_view v, double ref, double at) {
  if (v == "closest-side") return std::min(std::abs(at), std::abs(ref - at));
  if (v == "farthest-side") return std::max(std::abs(at), std::abs(ref - at));
  return shape_length(v, ref);
}

}  // namespace

std::optional<ScanRect> clip_path_bounds(std::string_view value, const ScanRect& box) {
  const size_t open = value.find('(');
  const size_t close = value.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
  const std::string_view fn = trim_ws(value.substr(0, open));
  std::string_view args = trim_ws(value.substr(open + 1, close - open - 1));
  const double w = box.w, h = box.h;
  if (fn == "inset") {
    if (size_t r = args.find("round"); r != std::string_view::npos) args = args.substr(0, r);
    const std::vector<std::string_view> parts = split_ws(args);
    if (parts.empty() || parts.size() > 4) return std::nullopt;
    // top, right, bottom, left as CSS expands one to four values.
    static constexpr size_t kPick[4][4] = {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 2, 1}, {0, 1, 2, 3}};
    const size_t* pick = kPick[parts.size() - 1];
    const auto t = shape_length(parts[pick[0]], h), r = shape_length(parts[pick[1]], w),
               b = shape_length(parts[pick[2]], h), l = shape_length(parts[pick[3]], w);
    if (!t || !r || !b || !l) return std::nullopt;
    return ScanRect{box.x + *l, box.y + *t, std::max(w - *l - *r, 0.0), std::max(h - *t - *b, 0.0)};
  }
  if (fn == "circle" || fn == "ellipse") {
    std::string_view radii = args, at;
    if (size_t k = args.find("at"); k != std::string_view::npos && (k == 0 || args[k - 1] == ' ')) {
      radii = trim_ws(args.substr(0, k));
      at = trim_ws(args.substr(k + 2));
    }
    double cx = w / 2, cy = h / 2;
    if (!at.empty()) {
      const std::vector<std::string_view> p = split_ws(at);
      if (p.size() != 2) return std::nullopt;
      const auto x = shape_position(p[0], w), y = shape_position(p[1], h);
      if (!x || !y) return std::nullopt;
      cx = *x, cy = *y;
    }
    std::vector<std::string_view> r = split_ws(radii);
    double rx = 0, ry = 0;
    if (fn == "circle") {
      const std::string_view one = r.empty() ? std::string_view("closest-side") : r[0];
      if (r.size() > 1) return std::nullopt;
      std::optional<double> v;
      if (one == "closest-side" || one == "farthest-side") {
        const auto a = shape_radius(one, w, cx), b = shape_radius(one, h, cy);
        if (a && b) v = one == "closest-side" ? std::min(*a, *b) : std::max(*a, *b);
      } else {
        v = shape_length(one, std::sqrt((w * w + h * h) / 2));
      }
      if (!v) return std::nullopt;
      rx = ry = *v;
    } else {
      if (r.empty()) r = {"closest-side", "closest-side"};
      if (r.size() != 2) return std::nullopt;
      const auto a = shape_radius(r[0], w, cx), b = shape_radius(r[1], h, cy);
      if (!a || !b) return std::nullopt;
      rx = *a, ry = *b;
    }
    return ScanRect{box.x + cx - rx, box.y + cy - ry, std::max(2 * rx, 0.0), std::max(2 * ry, 0.0)};
  }
  if (fn == "polygon") {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool any = false;
    size_t start = 0;
    while (start <= args.size()) {
      size_t comma = args.find(',', start);
      if (comma == std::string_view::npos) comma = args.size();
      const std::vector<std::string_view> p = split_ws(args.substr(start, comma - start));
      start = comma + 1;
      if (p.size() == 1 && (p[0] == "nonzero" || p[0] == "evenodd") && !any) continue;
      if (p.size() != 2) return std::nullopt;
      const auto x = shape_length(p[0], w), y = shape_length(p[1], h);
      if (!x || !y) return std::nullopt;
      x0 = any ? std::min(x0, *x) : *x, x1 = any ? std::max(x1, *x) : *x;
      y0 = any ? std::min(y0, *y) : *y, y1 = any ? std::max(y1, *y) : *y;
      any = true;
    }
    if (!any) return std::nullopt;
    return ScanRect{box.x + x0, box.y + y0, x1 - x0, y1 - y0};
  }
  return std::nullopt;
}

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
                               FrameViews* views, const PressHints* hints) {
  collect_document(snap, document, frame, clip, clip, ax, sets, ox, oy, signals, limits, out, node_boxes, depth,
                   child_ax, views, hints);
}

void collect_session_elements(const SnapshotTables& snap, uint64_t frame, const ScanRect& clip,
                              const std::optional<ScanRect>& seen, double frame_x, double frame_y,
                              const AxNodeMap& ax, const ElementSets& sets, const ScanSignals& signals,
                              const ScanLimits& limits, std::vector<ScanElement>& out,
                              NodeBoxes& node_boxes, const ChildAxFn& child_ax, FrameViews* views,
                              const PressHints* hints) {
  if (!snap.valid || snap.documents.empty()) return;
  const SnapshotDocument& top = snap.documents[0];
  collect_document(snap, 0, frame, clip, seen, ax, sets, frame_x - top.scroll_x, frame_y - top.scroll_y, signals,
                   limits, out, node_boxes, 0, child_ax, views, hints);
}

}  // namespace qv
