#include "tree/number_rules.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/fmt.hpp"
#include "core/text.hpp"
#include "tree/text_clean.hpp"

namespace qv::collect_detail {

namespace {

constexpr size_t kMaxGhosts = 1000;  // transparent controls tried per document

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
// is drawn with: of the plain boxes beside it (within `parent`) whose
// middle lies on it, the thickest that is not three times longer than it is
// thick (a rail and its fill are); -1 when none is.
int64_t drawn_thumb(const SnapshotDocument& doc, int64_t n, int64_t row, int64_t parent) {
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

// What a user reads inside an element outside the controls in it (elements
// given an interactive record, `controls` and `represented`): the text of
// its laid-out text nodes and the alt text of its pictures, in document
// order, white space folded; at most kContentNodes nodes are looked at.
// `held_controls`: how many such controls it holds; `held` (when given)
// takes their nodes; `for_readers` (when given) takes the same text less
// what the page hides from readers (aria-hidden="true": an icon font's
// ligature word such as a dropdown's arrow), and `first_words` the first
// text node of that text with a box (-1: none).
std::string contents_text(const SnapshotTables& snap, const SnapshotDocument& doc, int64_t node,
                          const std::vector<uint8_t>& controls, const std::vector<uint8_t>& represented,
                          size_t& held_controls, std::vector<int64_t>* held = nullptr,
                          std::string* for_readers = nullptr, int64_t* first_words = nullptr) {
  constexpr int64_t kBlockEnd = -1;
  constexpr size_t kContentNodes = 400;
  constexpr size_t kEnoughBytes = 1024;
  std::string out;
  std::string read;
  std::vector<int64_t> stack;
  std::vector<uint8_t> hidden;  // per stack entry: inside an element hidden from readers
  const auto push = [&](int64_t parent, bool hide) {
    push_children(doc, parent, stack);
    hidden.resize(stack.size(), hide ? 1 : 0);
  };
  push(node, false);
  for (size_t budget = kContentNodes; !stack.empty() && budget > 0 && out.size() < kEnoughBytes; --budget) {
    const int64_t c = stack.back();
    const bool hide = hidden.back() != 0;
    stack.pop_back();
    hidden.pop_back();
    const auto add_space = [&] {
      out.push_back(' ');
      read.push_back(' ');
    };
    if (c == kBlockEnd) {
      add_space();
      continue;
    }
    if (!doc.in_dense(c)) continue;
    const int64_t type = doc.type_of(c);
    if (type == 3) {
      // White space between boxes laid out apart (flex items) has no
      // layout text of its own, yet parts their words.
      if (doc.row_of(c) < 0 && doc.value_of(c) >= 0 && !snap.str(doc.value_of(c)).empty() &&
          !has_visible_char(snap.str(doc.value_of(c)))) {
        add_space();
        continue;
      }
      append_folded(out, text_node_text(snap, doc, c));
      if (!hide) {
        append_folded(read, text_node_text(snap, doc, c));
        if (first_words != nullptr && *first_words < 0 && doc.row_of(c) >= 0 &&
            has_visible_char(text_node_text(snap, doc, c)))
          *first_words = c;
      }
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
    const bool hide_here = hide || node_attribute(snap, doc, c, "aria-hidden") == "true";
    if (tag == "img") {
      if (auto alt = node_attribute(snap, doc, c, "alt")) {
        add_space();
        append_folded(out, *alt);
        if (!hide_here) append_folded(read, *alt);
        add_space();
      }
      continue;
    }
    if (!is_inline_text_tag(tag)) {
      add_space();
      stack.push_back(kBlockEnd);
      hidden.push_back(0);
    }
    push(c, hide_here);
  }
  if (for_readers != nullptr) *for_readers = collapse_ws(read);
  return collapse_ws(out);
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

// Whether an element is a stop of the focus order or can take focus of its
// own: a tabindex that is a whole number, negative ones included.
bool has_own_tabindex(const SnapshotTables& snap, const SnapshotDocument& doc, int64_t node) {
  auto t = node_attribute(snap, doc, node, "tabindex");
  if (!t) return false;
  std::string_view v = trim_ws(*t);
  if (v.starts_with('-')) v.remove_prefix(1);
  return !v.empty() && v.find_first_not_of("0123456789") == std::string_view::npos;
}

// The table header cell an icon control sits in (a column's sort mark, a
// hide-column mark), at most kHeaderLinks links up; -1 when none.
int64_t header_cell_of(const DocumentRecords& d, int64_t n) {
  constexpr int kHeaderLinks = 8;
  const SnapshotTables& snap = d.snap;
  const SnapshotDocument& doc = d.doc;
  int links = 0;
  for (int64_t a = doc.parent_of(n); a >= 0 && links < kHeaderLinks; a = doc.parent_of(a), ++links) {
    if (!doc.in_dense(a) || doc.type_of(a) != 1) return -1;
    const auto role = node_attribute(snap, doc, a, "role");
    if (tag_of(snap, doc, a) == "th" || (role && trim_ws(*role) == "columnheader")) return a;
  }
  return -1;
}

// What names an icon control that shows no words (a picture drawn in a box
// that hears presses) by its own facts: a label for it, its title, the
// title of a picture inside it; empty when nothing does. The words around
// it (its header cell's) are no name of it: a hide-column mark is no column.
std::string icon_name(DocumentRecords& d, int64_t n) {
  const SnapshotTables& snap = d.snap;
  const SnapshotDocument& doc = d.doc;
  constexpr size_t kIconNodes = 64;
  if (std::string name = label_text_for(snap, doc, n, d.memo); has_visible_char(name)) return name;
  if (auto title = node_attribute(snap, doc, n, "title"); title && has_visible_char(*title)) return std::string(*title);
  std::vector<int64_t> stack;
  push_children(doc, n, stack);
  for (size_t budget = kIconNodes; !stack.empty() && budget > 0; --budget) {
    const int64_t c = stack.back();
    stack.pop_back();
    if (!doc.in_dense(c) || doc.type_of(c) != 1) continue;
    if (tag_of(snap, doc, c) == "title" && tag_of(snap, doc, doc.parent_of(c)) == "svg") {
      std::string text;
      size_t nodes = kIconNodes;
      append_node_values(snap, doc, c, text, nodes);
      if (has_visible_char(text)) return text;
      continue;
    }
    push_children(doc, c, stack);
  }
  return {};
}

// Whether a node lies inside a control a user knows by its kind (a button,
// a link, a field), at most 64 links up: a picture there is a part of it.
bool in_named_control(DocumentRecords& d, int64_t node) {
  int links = 0;
  for (int64_t a = d.doc.parent_of(node); a >= 0 && links < 64; a = d.doc.parent_of(a), ++links) {
    if (!d.doc.in_dense(a) || !d.controls[a]) continue;
    const std::string tag = tag_of(d.snap, d.doc, a);
    const AxNodeInfo& axn = ax_record(d.ax, d.doc.backend_of(a));
    if (contains(d.sets.interactive_tags, tag) || contains(d.sets.interactive_roles, axn.role)) return true;
  }
  return false;
}

}  // namespace

bool is_typed_input_type(std::string_view type) {
  static constexpr std::string_view kUntyped[] = {"button", "submit", "reset", "checkbox", "radio",
                                                  "image",  "range",  "color", "file",     "hidden"};
  return std::find(std::begin(kUntyped), std::end(kUntyped), type) == std::end(kUntyped);
}

int64_t drawn_control_box(const SnapshotTables& snap, const SnapshotDocument& doc, const AxNodeMap& ax, int64_t n,
                          const ScanLimits& limits, double ox, double oy, DrawnBy drawn_by) {
  constexpr int kLevels = 4;
  // An editor draws many lines, each of several elements.
  const size_t nodes = drawn_by == DrawnBy::Text ? 4096 : 256;
  int64_t a = doc.parent_of(n);
  for (int level = 0; level < kLevels && doc.in_dense(a) && doc.type_of(a) == 1; ++level, a = doc.parent_of(a)) {
    const std::string tag = tag_of(snap, doc, a);
    if (tag == "body" || tag == "html") return -1;
    const int64_t row = doc.row_of(a);
    if (row < 0 || !big_enough(row_box(doc, row, ox, oy), limits)) continue;
    bool drawn = false;
    std::vector<int64_t> stack;
    push_children(doc, a, stack);
    size_t budget = nodes;
    for (; !stack.empty() && budget > 0; --budget) {
      const int64_t m = stack.back();
      stack.pop_back();
      if (m == n || !doc.in_dense(m)) continue;
      // Words laid out in the box: text it draws.
      if (doc.type_of(m) == 3 && drawn_by == DrawnBy::Text)
        if (const int64_t r = doc.row_of(m); r >= 0 && has_visible_char(snap.str(doc.text_of_row(r)))) {
          const auto b = doc.bounds_of_row(r);
          drawn = drawn || (b[2] > 0 && b[3] > 0);
        }
      if (doc.type_of(m) != 1) continue;  // a shadow root inside is another tree
      const std::string mtag = tag_of(snap, doc, m);
      const std::string type = lowercase_owned(collapse_ws(node_attribute(snap, doc, m, "type").value_or("")));
      // Another control in the box: the box is no range's alone, nor is
      // any box around it.
      if (is_form_control(mtag, ax_record(ax, doc.backend_of(m)).role, type) ||
          (mtag == "a" && node_attribute(snap, doc, m, "href")) || is_focus_stop(snap, doc, m) ||
          is_editable_area(snap, doc, m))
        return -1;
      if (const int64_t r = doc.row_of(m); r >= 0 && drawn_by == DrawnBy::Parts) {
        const auto b = doc.bounds_of_row(r);
        drawn = drawn || (b[2] > 0 && b[3] > 0);
      }
      push_children(doc, m, stack);
    }
    if (!stack.empty()) return -1;
    if (drawn) return a;
  }
  return -1;
}

int64_t range_thumb(const SnapshotDocument& doc, int64_t n, int64_t box) {
  const int64_t row = doc.row_of(box);
  return row < 0 ? -1 : drawn_thumb(doc, n, row, box);
}

bool HeardForClicks::operator()(int64_t n) const {
  if (doc.type_of(n) != 1) return false;
  const std::string tag = tag_of(snap, doc, n);
  if (tag == "body" || tag == "html") return false;
  const int64_t b = doc.backend_of(n);
  return doc.clickable[n] || (hints != nullptr && b >= 0 && hints->listens.contains(b));
}

bool shows_own_pointer(const SnapshotTables& snap, const SnapshotDocument& doc, int64_t node, int64_t row) {
  if (style_value(snap, doc, row, kStyleCursor) != "pointer") return false;
  const int64_t parent_row = doc.row_of(doc.parent_of(node));
  return parent_row < 0 || style_value(snap, doc, parent_row, kStyleCursor) != "pointer";
}

bool inherits_press(const SnapshotTables& snap, const SnapshotDocument& doc, int64_t node, ClickHeard& heard) {
  if (snap.str(doc.name_of(node)).starts_with("::")) return false;  // drawn by its element, judged with it
  const int64_t parent = doc.parent_of(node);
  if (parent < 0 || !doc.in_dense(parent) || doc.type_of(parent) != 1) return false;
  const int64_t parent_row = doc.row_of(parent);
  if (parent_row < 0 || style_value(snap, doc, parent_row, kStyleCursor) != "pointer") return false;
  const std::string tag = tag_of(snap, doc, parent);
  return tag != "body" && tag != "html" && heard.of(parent);
}

bool is_pointer_part(const SnapshotTables& snap, const SnapshotDocument& doc, int64_t node, ClickHeard& heard,
                     AlikeItems& lists) {
  if (!inherits_press(snap, doc, node, heard)) return false;
  const int64_t parent = doc.parent_of(node);
  return !(lists.of(parent) && !inherits_press(snap, doc, parent, heard));
}

bool AlikeItems::of(int64_t list) {
  auto [at, fresh] = known_.try_emplace(list, false);
  if (fresh) at->second = judge(list);
  return at->second;
}

bool AlikeItems::judge(int64_t list) const {
  constexpr size_t kMostItems = 5000;
  const SnapshotTables& snap = snap_;
  const SnapshotDocument& doc = doc_;
  if (!doc.in_dense(list) || doc.type_of(list) != 1) return false;
  static constexpr std::string_view kControlTags[] = {"a",     "button",   "input",   "select", "textarea",
                                                      "label", "summary", "option", "details"};
  const std::string tag = tag_of(snap, doc, list);
  if (std::find(std::begin(kControlTags), std::end(kControlTags), tag) != std::end(kControlTags)) return false;
  if (auto role = node_attribute(snap, doc, list, "role")) {
    static constexpr std::string_view kControlRoles[] = {"button", "link", "checkbox", "radio", "switch", "tab",
                                                         "menuitem", "option", "textbox", "combobox", "slider"};
    const std::string r = lowercase_owned(collapse_ws(*role));
    if (std::find(std::begin(kControlRoles), std::end(kControlRoles), r) != std::end(kControlRoles)) return false;
  }
  const uint32_t first = doc.child_offsets[list], last = doc.child_offsets[list + 1];
  if (last - first > kMostItems) return false;
  size_t items = 0;
  std::string item_tag;
  std::optional<std::string_view> item_class, item_role;
  bool inline_items = false;
  std::vector<std::array<double, 4>> boxes;
  for (uint32_t k = first; k < last; ++k) {
    const int64_t c = doc.child_list[k];
    if (!doc.in_dense(c)) continue;
    if (doc.type_of(c) == 3) {
      if (has_visible_char(text_node_text(snap, doc, c))) return false;  // words of its own
      continue;
    }
    if (doc.type_of(c) != 1 || doc.row_of(c) < 0) continue;
    const std::string ctag = tag_of(snap, doc, c);
    if (ctag.starts_with("::")) continue;
    const auto cls = node_attribute(snap, doc, c, "class");
    const auto role = node_attribute(snap, doc, c, "role");
    if (items == 0) {
      item_tag = ctag;
      item_class = cls;
      item_role = role;
      inline_items = is_inline_text_tag(ctag);
    } else if (ctag != item_tag || cls.value_or("") != item_class.value_or("") ||
               role.value_or("") != item_role.value_or("")) {
      return false;
    }
    if (chars_within(snap, doc, c, 0) == 0) return false;
    if (inline_items) boxes.push_back(doc.bounds_of_row(doc.row_of(c)));
    ++items;
  }
  if (items < 2) return false;
  // Inline items each on a line of their own (a menu of spans laid out as
  // blocks), not words of one line.
  for (size_t k = 1; k < boxes.size(); ++k)
    if (boxes[k][1] < boxes[k - 1][1] + boxes[k - 1][3] - 0.5) return false;
  return true;
}

bool stands_apart_in_text(const SnapshotTables& snap, const SnapshotDocument& doc, int64_t node) {
  bool named = false;
  for (const char* attr : {"aria-label", "aria-labelledby", "title", "role"})
    if (auto v = node_attribute(snap, doc, node, attr); v && has_visible_char(*v)) named = true;
  const int64_t row = doc.row_of(node);
  const bool own_pointer = row >= 0 && shows_own_pointer(snap, doc, node, row);
  // An icon that shows its own pointer and no words (a sort mark beside its
  // column's words) is pressed for itself, named or not.
  if (!named) return own_pointer && chars_within(snap, doc, node, 0) == 0;
  return has_own_tabindex(snap, doc, node) || own_pointer;
}

void keep_shown_transparent_controls(DocumentRecords& d, const std::vector<TransparentControl>& ghosts) {
  const SnapshotTables& snap = d.snap;
  const SnapshotDocument& doc = d.doc;
  const double ox = d.ox;
  const double oy = d.oy;
  std::vector<ScanElement>& out = d.out;
  std::vector<uint8_t>& represented = d.represented;
  IdIndex& ids = d.ids;
  FadeMemo& faded = d.faded;
  // A transparent control stays where it shows to a user, at its centre; at
  // most kMaxGhosts of a document are tried, the others go.
  if (!ghosts.empty()) {
    std::vector<char> drop(out.size(), 0);
    bool any = false;
    for (size_t k = 0; k < ghosts.size(); ++k) {
      const TransparentControl& g = ghosts[k];
      if (k < kMaxGhosts && shows_for_a_press(snap, doc, g.node, g.row, faded, ids)) {
        // A range input drawn by plain boxes is pressed at the thumb they
        // draw (a press elsewhere on it moves the value there).
        ScanElement& rec = out[g.record];
        if (rec.tag == "input" && rec.input_type == "range") {
          if (const int64_t thumb = drawn_thumb(doc, g.node, g.row, doc.parent_of(g.node)); thumb >= 0) {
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

}

void drop_range_parts(DocumentRecords& d, const std::vector<int64_t>& boxes) {
  if (boxes.empty()) return;
  const auto of_box = [&](const ScanElement& rec) {
    if (rec.document != d.document || (rec.tag == "input" && rec.input_type == "range")) return false;
    return std::any_of(boxes.begin(), boxes.end(),
                       [&](int64_t b) { return within(d.doc, static_cast<int64_t>(rec.node), b); });
  };
  size_t kept = d.first_record;
  for (size_t r = d.first_record; r < d.out.size(); ++r) {
    if (d.out[r].kind == ElementKind::Interactive && of_box(d.out[r])) {
      d.represented[d.out[r].node] = 0;
      d.controls[d.out[r].node] = 0;
      continue;
    }
    if (kept != r) d.out[kept] = std::move(d.out[r]);
    ++kept;
  }
  d.out.resize(kept);
}

void number_unseen_text_controls_on_their_boxes(DocumentRecords& d, const std::vector<UnseenTextControl>& unseen) {
  if (unseen.empty()) return;
  const auto record_at = [&](int64_t node) -> const ScanElement* {
    for (size_t r = d.first_record; r < d.out.size(); ++r)
      if (d.out[r].document == d.document && static_cast<int64_t>(d.out[r].node) == node) return &d.out[r];
    return nullptr;
  };
  std::unordered_set<int64_t> dropped;
  for (const UnseenTextControl& u : unseen) {
    const ScanElement* control = record_at(u.control);
    if (control == nullptr || control->kind != ElementKind::Interactive) continue;
    const double x = control->x, y = control->y;
    const bool drawn = std::any_of(d.out.begin() + static_cast<std::ptrdiff_t>(d.first_record), d.out.end(),
                                   [&](const ScanElement& rec) {
      const int64_t m = static_cast<int64_t>(rec.node);
      return rec.document == d.document && rec.kind == ElementKind::Interactive && m != u.control &&
             d.controls[m] && within(d.doc, m, u.box) && x >= rec.x && x <= rec.x + rec.w && y >= rec.y &&
             y <= rec.y + rec.h;
    });
    if (drawn) dropped.insert(u.control);
  }
  if (dropped.empty()) return;
  size_t kept = d.first_record;
  for (size_t r = d.first_record; r < d.out.size(); ++r) {
    const int64_t m = static_cast<int64_t>(d.out[r].node);
    if (d.out[r].document == d.document && d.out[r].kind == ElementKind::Interactive && dropped.contains(m)) {
      d.controls[m] = 0;
      continue;
    }
    if (kept != r) d.out[kept] = std::move(d.out[r]);
    ++kept;
  }
  d.out.resize(kept);
}

void number_drawn_sliders(DocumentRecords& d, std::unordered_set<int64_t>& nameless) {
  const SnapshotTables& snap = d.snap;
  const SnapshotDocument& doc = d.doc;
  const uint64_t document = d.document;
  const ScanLimits& limits = d.limits;
  std::vector<ScanElement>& out = d.out;
  const size_t first_record = d.first_record;
  NodeTextMemo& memo = d.memo;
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

}

void name_nameless_boxes(DocumentRecords& d, const std::unordered_set<int64_t>& nameless,
                         const std::unordered_set<int64_t>& part_owners) {
  const SnapshotTables& snap = d.snap;
  const SnapshotDocument& doc = d.doc;
  const uint64_t document = d.document;
  const ElementSets& sets = d.sets;
  const ScanLimits& limits = d.limits;
  const double ox = d.ox;
  const double oy = d.oy;
  std::vector<ScanElement>& out = d.out;
  const size_t first_record = d.first_record;
  std::vector<uint8_t>& represented = d.represented;
  std::vector<uint8_t>& controls = d.controls;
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
  // Whether a field that takes typed text and shows no box of its own lies
  // at the box (`box`, element `n`): in it, or held by the element around
  // it in a wrapper of no size or in that element itself, not one deep in
  // another box (an editor's hidden text area kept at its caret).
  const auto draws_unseen_field = [&](const ScanElement& box, int64_t n) {
    const int64_t around = doc.parent_of(n);
    const int64_t top = around >= 0 && doc.in_dense(around) && doc.type_of(around) == 1 ? around : n;
    const auto& fields = unseen_fields_in(top);
    return std::any_of(fields.begin(), fields.end(), [&](const UnseenField& f) {
      const ScanRect& at = f.at;
      return (top == n || f.holder == n || f.bare) && at.x >= box.x && at.x <= box.x + box.w && at.y >= box.y &&
             at.y <= box.y + box.h;
    });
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
    return draws_unseen_field(box, n);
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
  const auto named_by_its_parts = [&](const ScanElement& rec, int64_t n) {
    return part_owners.contains(n) && !rec.text.empty() && !rec.value && !rec.filled && !rec.editable &&
           ax_record(d.ax, doc.backend_of(n)).name.empty() &&
           !is_form_control(rec.tag, rec.role, rec.input_type.value_or(""));
  };
  // A control whose pointer parts take no number is pressed on them: where
  // they read words (a select's label beside its chips) it is a control of
  // its own, not a box passing its presses on to the controls it holds, as
  // one that holds a single control and words is.
  const auto pressed_on_its_words = [&](int64_t n, std::string_view held) {
    return part_owners.contains(n) && has_visible_char(held);
  };
  for (size_t r = first_record; r < out.size() && !(nameless.empty() && part_owners.empty()); ++r) {
    ScanElement& rec = out[r];
    const int64_t n = static_cast<int64_t>(rec.node);
    if (rec.document != document || rec.kind != ElementKind::Interactive ||
        !(nameless.contains(n) || named_by_its_parts(rec, n)))
      continue;
    size_t held_controls = 0;
    std::vector<int64_t> held_nodes;
    std::string for_readers;
    int64_t first_words = -1;
    std::string held = contents_text(snap, doc, n, controls, represented, held_controls, &held_nodes,
                                     &for_readers, &first_words);
    // A nameless picture inside it that shows its pointer and is pressed as
    // it is (an icon's drawing) is a part of it, not a control of its own, as
    // is a nameless glyph it draws itself (an icon font's) where it has a
    // name of its own (a title); a pseudo-element drawn by an element inside
    // it stays one.
    std::optional<bool> own_name;
    const auto named_by_its_own = [&] {
      if (!own_name) own_name = rec.text.empty() && !in_named_control(d, n) && has_visible_char(icon_name(d, n));
      return *own_name;
    };
    if (!held_nodes.empty()) {
      std::erase_if(held_nodes, [&](int64_t c) {
        const ScanElement* part = record_of(c);
        return part != nullptr && part->kind == ElementKind::Interactive && !part->pressable && part->text.empty() &&
               (!part->tag.starts_with("::") || (doc.parent_of(c) == n && named_by_its_own())) &&
               !part->value && !part->href && !contains(sets.interactive_tags, part->tag) &&
               !contains(sets.interactive_roles, part->role) &&
               !is_form_control(part->tag, part->role, part->input_type.value_or(""));
      });
      held_controls = held_nodes.size();
    }
    // An editor's box may draw one mark only (a folded region's): it is
    // still pressed to type, never narrowed to its first words.
    const bool editor = rec.text.empty() && held_controls > 0 && is_editor_box(rec, n, held, held_nodes);
    // What the page hides from readers (an icon's ligature word beside a
    // select's label) names a box drawn with pointer parts only where
    // nothing else would. An editor's box, which draws the text of a field
    // that takes its keys (one it holds, or one kept out of sight at it), is
    // named by that text without the line numbers its gutter shows (hidden
    // from readers): they are no part of what the field takes. Where the
    // page hides most of what such a box shows (the lines themselves, read
    // through the field, with the gutter left to readers), what is left is
    // no name of the text: the box is named by all the words it shows.
    // Other boxes are named by all the words they show.
    if (has_visible_char(for_readers) && for_readers.size() != held.size() &&
        (part_owners.contains(n) ||
         (for_readers.size() * 2 > held.size() && (editor || (held_controls == 1 && holds_typed_field(n)) ||
                                                   (held_controls == 0 && draws_unseen_field(rec, n))))))
      held = std::move(for_readers);
    // A box pressed as a whole around controls of its own (a card around a
    // big button, a select's chips) is pressed on its first words: its
    // middle may lie on one of those controls.
    const auto press_on_words = [&] {
      if (editor || first_words < 0 || held_controls == 0 || (held_controls == 1 && holds_typed_field(n))) return;
      const ScanRect at = cut_box(row_box(doc, doc.row_of(first_words), ox, oy), ScanRect{rec.x, rec.y, rec.w, rec.h});
      if (has_area(at)) rec.x = at.x, rec.y = at.y, rec.w = at.w, rec.h = at.h;
    };
    if (!rec.text.empty()) {
      if (has_visible_char(held)) rec.text = clean_text(held, limits.max_name_chars);
      press_on_words();
    } else if (held_controls > 1 ? !editor && !pressed_on_its_words(n, held)
                                 : held_controls == 1 && !has_visible_char(held) && !holds_typed_field(n)) {
      rec.pressable = false;
      controls[n] = 0;
    } else {
      rec.text = clean_text(held, limits.max_name_chars);
      press_on_words();
    }
    // An icon pressed for itself, not inside another control or heard by a
    // listener of its own there (an inbox row's star), is named by what
    // names it. One with nothing of its own to name it, in a table's header
    // cell, stands under the cell's line, which tells where it is.
    if (rec.text.empty() && controls[n] && rec.pressable && (doc.clickable[n] || !in_named_control(d, n))) {
      rec.text = clean_text(icon_name(d, n), limits.max_name_chars);
      if (const int64_t cell = rec.text.empty() ? header_cell_of(d, n) : -1; cell >= 0 && record_of(cell) != nullptr)
        rec.parent_node = cell;
    }
  }

}

void drop_lines_read_in_names(DocumentRecords& d, const std::vector<PartLine>& lines) {
  if (lines.empty()) return;
  std::unordered_map<int64_t, size_t> record_at;
  for (size_t r = d.first_record; r < d.out.size(); ++r)
    if (d.out[r].document == d.document) record_at.emplace(static_cast<int64_t>(d.out[r].node), r);
  for (const PartLine& l : lines) {
    const auto part = record_at.find(l.part);
    const auto owner = record_at.find(l.owner);
    if (part == record_at.end() || owner == record_at.end()) continue;
    ScanElement& line = d.out[part->second];
    const ScanElement& control = d.out[owner->second];
    if (line.kind != ElementKind::Text || control.kind != ElementKind::Interactive || !d.controls[l.owner] ||
        line.text.empty() || control.text.find(line.text) == std::string::npos)
      continue;
    line.kind = ElementKind::Removed;
  }
}

void unnumber_labels_of_numbered_controls(DocumentRecords& d, const std::unordered_set<int64_t>& labels) {
  const SnapshotTables& snap = d.snap;
  const SnapshotDocument& doc = d.doc;
  const uint64_t document = d.document;
  std::vector<ScanElement>& out = d.out;
  const size_t first_record = d.first_record;
  std::vector<uint8_t>& represented = d.represented;
  std::vector<uint8_t>& controls = d.controls;
  IdIndex& ids = d.ids;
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

}

}  // namespace qv::collect_detail
