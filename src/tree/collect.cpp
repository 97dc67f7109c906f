#include "tree/collect.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/fmt.hpp"
#include "core/text.hpp"
#include "tree/code_editor.hpp"
#include "tree/number_rules.hpp"
#include "tree/rows.hpp"
#include "tree/text_clean.hpp"

namespace qv {

namespace collect_detail {

constexpr uint32_t kMaxDocumentDepth = 8;
constexpr int kMaxScrollAncestors = 40;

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

// Whether an element lies inside an editable area (below its root), at
// most 64 links up.
bool in_editable_area(const SnapshotTables& snap, const SnapshotDocument& doc, int64_t node) {
  int links = 0;
  for (int64_t a = doc.parent_of(node); a >= 0 && links < 64 && doc.in_dense(a); a = doc.parent_of(a), ++links)
    if (doc.type_of(a) == 1 && is_editable_area(snap, doc, a)) return true;
  return false;
}

// Whether an element is the root of a code editor or lies in one
// (code_editor.hpp): the nearest element at or above it, at most 64 links
// up, with a "contenteditable" of its own is the root whose editing the
// browser reports, and whose own listeners it told (`hints`).
bool in_code_editor(const SnapshotTables& snap, const SnapshotDocument& doc, const AxNodeMap& ax,
                    const PressHints* hints, int64_t node) {
  int links = 0;
  for (int64_t a = node; a >= 0 && links < 64 && doc.in_dense(a); a = doc.parent_of(a), ++links) {
    if (doc.type_of(a) != 1) continue;
    auto attr = node_attribute(snap, doc, a, "contenteditable");
    if (!attr) continue;
    const int64_t backend = doc.backend_of(a);
    const Json* editable = ax_record(ax, backend).property("editable");
    return code_editor_root({attr,
                             editable != nullptr && editable->is_string()
                                 ? std::string_view(editable->get_ref<const std::string&>())
                                 : std::string_view(),
                             hints != nullptr && hints->before_input.contains(backend)});
  }
  return false;
}

// Whether an element holds nothing but white space, line breaks (the <br>
// an editor puts in a new empty line) and what it draws itself.
bool is_empty_line(const SnapshotTables& snap, const SnapshotDocument& doc, int64_t node) {
  for (uint32_t k = doc.child_offsets[node]; k < doc.child_offsets[node + 1]; ++k) {
    const int64_t c = doc.child_list[k];
    if (!doc.in_dense(c)) continue;
    if (doc.type_of(c) == 3) {
      if (has_visible_char(snap.str(doc.value_of(c)))) return false;
    } else if (const std::string tag = tag_of(snap, doc, c); tag != "br" && !tag.starts_with("::")) {
      return false;  // a list item's marker is drawn by the item itself
    }
  }
  return true;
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
int64_t control_around(const SnapshotDocument& doc, int64_t node, const std::vector<uint8_t>& controls) {
  int links = 0;
  for (int64_t a = doc.parent_of(node); a >= 0 && links < 64; a = doc.parent_of(a), ++links)
    if (doc.in_dense(a) && controls[a]) return a;
  return -1;
}

bool in_control(const SnapshotDocument& doc, int64_t node, const std::vector<uint8_t>& controls) {
  return control_around(doc, node, controls) >= 0;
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

// Whether a box around element `n` (at most 4 up) clips what it holds to
// less than the scan's smallest box: a wrapper of no size that an editor
// keeps its text area in, not a scroll box that scrolled it out of view.
bool clipped_to_nothing(const SnapshotDocument& doc, ClipFactsCache& facts, int64_t n, const ScanLimits& limits) {
  constexpr int kLevels = 4;
  int64_t a = doc.parent_of(n);
  for (int level = 0; level < kLevels && doc.in_dense(a) && doc.type_of(a) == 1; ++level, a = doc.parent_of(a)) {
    const int64_t row = doc.row_of(a);
    if (row < 0) continue;
    const ClipFacts& f = facts.of(a, row);
    for (const std::optional<ScanRect>& c : {f.clip.scroll, f.clip.hard, f.path})
      if (c && !big_enough(*c, limits)) return true;
  }
  return false;
}

bool is_transparent(const SnapshotTables& snap, const SnapshotDocument& doc, int64_t row) {
  const std::string_view opacity = style_value(snap, doc, row, kStyleOpacity);
  return !opacity.empty() && parse_px(opacity) < 0.05;
}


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

// The items of the interactive records of one document (from `first`),
// once their names are final: namesakes are those of one name and one role
// (or tag).
void read_items(const SnapshotTables& snap, const SnapshotDocument& doc, uint64_t document,
                std::vector<ScanElement>& out, size_t first) {
  std::vector<size_t> itemed;
  for (size_t r = first; r < out.size(); ++r)
    if (out[r].document == document && out[r].kind == ElementKind::Interactive) itemed.push_back(r);
  std::vector<ItemNode> asked;
  asked.reserve(itemed.size());
  for (size_t k : itemed) {
    const ScanElement& rec = out[k];
    asked.push_back({static_cast<int64_t>(rec.node), rec.text + '\n' + (rec.role.empty() ? rec.tag : rec.role)});
  }
  std::vector<ItemRead> items = items_of(snap, doc, asked);
  for (size_t j = 0; j < itemed.size(); ++j) {
    ScanElement& rec = out[itemed[j]];
    rec.row = std::move(items[j].text);
    rec.item_levels = items[j].levels;
    rec.own = std::move(items[j].own);
  }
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

}  // namespace collect_detail

using namespace collect_detail;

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

// Whether `text` is part of the name the page gives the record of control
// node `owner` of document `document` (one of the records from `first` on,
// the latest looked at first).
bool reads_in_name(const std::vector<ScanElement>& out, size_t first, uint64_t document, int64_t owner,
                   const AxNodeInfo& owner_ax, std::string_view text) {
  if (owner_ax.name.empty()) return false;
  for (size_t r = out.size(); r > first; --r) {
    const ScanElement& rec = out[r - 1];
    if (rec.document == document && static_cast<int64_t>(rec.node) == owner)
      return rec.text.find(text) != std::string::npos;
  }
  return false;
}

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
  IdIndex ids;
  ClipFactsCache clip_facts(snap, doc, ox, oy);
  FadeMemo faded(doc, TransparentElement{snap, doc});
  DoubleHeard double_heard(doc, HeardForDoublePresses{doc, hints});
  ClickHeard heard_clicks(doc, HeardForClicks{snap, doc, hints});
  AlikeItems alike_items(snap, doc);
  const bool double_presses = hints != nullptr && !hints->double_press.empty();
  std::unordered_map<int64_t, bool> rows_with_controls;
  // The labels given an interactive record that the page does not listen
  // on itself.
  std::unordered_set<int64_t> labels;
  // The nameless interactive elements that are no fields.
  std::unordered_set<int64_t> nameless;
  const size_t first_record = out.size();
  // The transparent form controls recorded.
  std::vector<TransparentControl> ghosts;
  // The boxes that draw range inputs clipped to nothing.
  std::vector<int64_t> range_boxes;
  // The text controls the user cannot see, inside boxes that draw their text.
  std::vector<UnseenTextControl> unseen_text;

  // Pass 1: elements.
  std::vector<int64_t> swallowed;  // the text nodes a text record swallows
  // The controls of their own that a text record left out.
  std::unordered_set<int64_t> apart;
  // The controls whose pointer parts inside them take no record.
  std::unordered_set<int64_t> part_owners;
  // The lines of text such parts read, with their controls.
  std::vector<PartLine> part_lines;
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

    std::optional<ScanRect> vis = shown_box(snap, doc, row, clip, ox, oy, limits, true);
    // The part the boxes around it leave visible; a node that scroll boxes
    // hide wholly keeps its box in view, and is flagged; one that clips no
    // scrolling undoes hide wholly is not shown at all.
    AncestorCut cut;
    if (vis) cut = seen_part(*vis);
    // A range input clipped to nothing, whose rail and handle the page
    // draws beside it, stands where they are drawn: the box holding them.
    int64_t drawn_box = -1;
    // (Where the box shows while the range does not: a range scrolled out
    // of view with its box keeps its own.)
    if ((!vis || cut.gone || !cut.seen || !big_enough(*cut.seen, limits)) && tag == "input" &&
        lowercase_owned(collapse_ws(node_attribute(snap, doc, i, "type").value_or(""))) == "range" &&
        style_value(snap, doc, row, kStyleVisibility) != "hidden") {
      if (const int64_t a = drawn_control_box(snap, doc, ax, i, limits, ox, oy, DrawnBy::Parts); a >= 0) {
        const int64_t box_row = doc.row_of(a);
        const std::optional<ScanRect> box_vis = shown_box(snap, doc, box_row, clip, ox, oy, limits, true);
        AncestorCut box_cut;
        if (box_vis && seen)
          box_cut = in_top_layer(snap, doc, box_row)
                        ? AncestorCut{cut_box(*box_vis, *seen), false}
                        : cut_by_ancestors(doc, clip_facts, doc.parent_of(a), placement_of(snap, doc, box_row),
                                           *box_vis, *seen);
        if (box_vis && !box_cut.gone && box_cut.seen && big_enough(*box_cut.seen, limits)) {
          drawn_box = a;
          vis = box_vis;
          cut = box_cut;
        }
      }
    }
    if (!vis || cut.gone) continue;
    // A transparent element shows nothing; only a form control that takes
    // the presses on what draws it stays (decided once the pass is done).
    const bool transparent = faded.of(drawn_box >= 0 ? drawn_box : i);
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
    const bool by_other_signal =
        (signals.ax_role && !axn.ignored && contains(sets.interactive_roles, axn.role)) ||
        (signals.interactive_tag && contains(sets.interactive_tags, tag)) ||
        (signals.is_clickable && !page_box && (doc.clickable[i] || listens)) ||
        (signals.cursor_pointer && !page_box && hover_pointer) ||
        (signals.focusable && ax_value_truthy(axn.property("focusable"))) || (!apart.empty() && apart.contains(i));
    // A pointer alone makes a control, unless it is the pointer of a control
    // around the element that hears the clicks: then what it reads names that
    // control.
    bool candidate = by_other_signal;
    int64_t part_of = -1;
    if (!candidate && signals.cursor_pointer && !page_box && style_value(snap, doc, row, kStyleCursor) == "pointer") {
      if (!is_pointer_part(snap, doc, i, heard_clicks, alike_items)) {
        candidate = true;
      } else if (part_of = control_around(doc, i, controls); part_of >= 0) {
        part_owners.insert(part_of);
      }
    }
    // A disabled field still shows what it holds, as a read-only one does.
    const bool disabled = ax_value_truthy(axn.property("disabled"));
    const bool shown_disabled = candidate && disabled && holds_shown_value(snap, doc, i, tag);
    const bool takes_pointer = style_value(snap, doc, row, kStylePointerEvents) != "none";
    bool interactive = candidate && (!disabled || shown_disabled) && takes_pointer;
    bool passed_on = false;
    // A box heard as a whole that is a list of alike items (a menu's options
    // under the menu's one listener) passes its presses on to them: each
    // item has its number, the list none. One the page makes a control of
    // its own (a focus stop, a control's tag or role) stays one.
    if (interactive && signals.cursor_pointer && !page_box && axn.name.empty() &&
        !contains(sets.interactive_tags, tag) && !contains(sets.interactive_roles, axn.role) &&
        !ax_value_truthy(axn.property("focusable")) && style_value(snap, doc, row, kStyleCursor) == "pointer" &&
        !inherits_press(snap, doc, i, heard_clicks) && alike_items.of(i)) {
      interactive = false;
      passed_on = true;
    }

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
      // The list whose items have their numbers reads in them.
      if (passed_on) continue;
      // The words of a part that the control's name reads are that name: no
      // line repeats them.
      if (part_of >= 0 &&
          reads_in_name(out, first_record, document, part_of, ax_record(ax, doc.backend_of(part_of)), text)) {
        represented[i] = 1;
        continue;
      }
      kind = ElementKind::Text;
      if (part_of >= 0) part_lines.push_back({i, part_of});
    }

    ScanElement rec;
    rec.text = clean_text(axn.name.empty() ? std::string_view(text) : std::string_view(axn.name),
                          limits.max_name_chars);
    // An icon font's glyph is no name: a control that shows one alone is
    // named by its title, as readers name it.
    if (interactive && only_private_use_chars(rec.text)) {
      const auto title = node_attribute(snap, doc, i, "title");
      rec.text = title ? clean_text(*title, limits.max_name_chars) : std::string();
    } else if (interactive) {
      // A glyph beside words (hidden ones for readers among them) leaves
      // the words to name the control.
      if (std::string words = without_private_use_chars(rec.text); words.size() != rec.text.size())
        rec.text = clean_text(words, limits.max_name_chars);
    }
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
      // An empty block of an editable area (a new paragraph or list item)
      // holds an empty text a user types into: a field of its own.
      if (!held && rec.text.empty() && !is_inline_text_tag(tag) && is_empty_line(snap, doc, i) &&
          in_editable_area(snap, doc, i))
        rec.value = "";
      rec.selected = doc.option_selected[i] != 0;
      if (tag == "select")
        if (auto chosen = chosen_options_text(snap, doc, i)) rec.value = clean_text(*chosen, kMaxValueChars);
      rec.editable = ax_value_truthy(axn.property("editable"));
      // The parts of an area the browser edits as plain text report so as
      // its root does: no other element looks for a root.
      if (const Json* e = axn.property("editable"); e != nullptr && e->is_string() &&
                                                    e->get_ref<const std::string&>() == "plaintext")
        rec.code_editor = in_code_editor(snap, doc, ax, hints, i);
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

    // A text record swallows the inline elements and text nodes inside it,
    // but for the controls of their own below an element that hears clicks;
    // when it leaves some out, its text is what it swallowed.
    bool left_out = false;
    swallowed.clear();
    if (kind == ElementKind::Text && !rec.text.empty()) {
      std::vector<int64_t> stack(doc.child_list.begin() + doc.child_offsets[i],
                                 doc.child_list.begin() + doc.child_offsets[i + 1]);
      while (!stack.empty()) {
        int64_t c = stack.back();
        stack.pop_back();
        int64_t type = doc.type_of(c);
        if (type == 3) {
          represented[c] = 1;
          swallowed.push_back(c);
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
            if (!represented[c] && stands_apart_in_text(snap, doc, c) && heard_clicks.of(i)) {
              left_out = true;
              apart.insert(c);
            } else if (!represented[c]) {
              represented[c] = 1;
              stack.insert(stack.end(), doc.child_list.begin() + doc.child_offsets[c],
                           doc.child_list.begin() + doc.child_offsets[c + 1]);
            }
          }
        }
      }
    }
    // The line beside them is read, not pressed: it keeps no number.
    if (left_out) rec.no_number = true;
    if (left_out && axn.name.empty()) {
      std::sort(swallowed.begin(), swallowed.end());
      std::string rest;
      for (const int64_t t : swallowed) append_folded(rest, text_node_text(snap, doc, t));
      rec.text = clean_text(rest, limits.max_name_chars);
      if (rec.text.empty()) continue;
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
    if (drawn_box >= 0 && kind == ElementKind::Interactive) {
      // Marked and pressed at the handle drawn for it.
      if (const int64_t thumb = range_thumb(doc, i, drawn_box); thumb >= 0)
        if (const ScanRect at = cut_box(row_box(doc, thumb, ox, oy), box); has_area(at))
          rec.x = at.x, rec.y = at.y, rec.w = at.w, rec.h = at.h;
      range_boxes.push_back(drawn_box);
    }
    if (transparent) ghosts.push_back({out.size(), i, row});
    // A text field or text area the user cannot see (clipped to nothing or
    // transparent) inside a box that draws its text and holds no other
    // control: its number may be that box's. One a scroll box scrolled out
    // of view shows once scrolled to.
    if (kind == ElementKind::Interactive &&
        ((scrolled_out && clipped_to_nothing(doc, clip_facts, i, limits)) || transparent) &&
        (rec.tag == "textarea" || (rec.tag == "input" && is_typed_input_type(rec.input_type.value_or("")))) &&
        style_value(snap, doc, row, kStyleVisibility) != "hidden")
      if (const int64_t a = drawn_control_box(snap, doc, ax, i, limits, ox, oy, DrawnBy::Text); a >= 0)
        unseen_text.push_back({i, a});
    out.push_back(std::move(rec));
  }

  // Which records take numbers, and their names, once every element is judged.
  DocumentRecords records{snap, doc,          ax,          document, sets, limits, ox,   oy,
                          out,  first_record, represented, controls, memo, ids,    faded};
  keep_shown_transparent_controls(records, ghosts);
  drop_range_parts(records, range_boxes);
  number_drawn_sliders(records, nameless);
  name_nameless_boxes(records, nameless, part_owners);
  number_unseen_text_controls_on_their_boxes(records, unseen_text);
  drop_lines_read_in_names(records, part_lines);
  unnumber_labels_of_numbered_controls(records, labels);
  read_items(snap, doc, document, out, first_record);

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
