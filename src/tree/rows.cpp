#include "tree/rows.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/text.hpp"
#include "tree/row_texts_js.hpp"
#include "tree/text_clean.hpp"

namespace qv {
namespace {

bool strippable(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

std::string_view attribute(const SnapshotTables& snap, const SnapshotDocument& doc, int64_t node,
                           std::string_view name, bool& found) {
  found = false;
  if (node < 0 || static_cast<size_t>(node) + 1 >= doc.attr_offsets.size()) return {};
  const size_t begin = doc.attr_offsets[node], end = doc.attr_offsets[node + 1];
  for (size_t k = begin; k + 1 < end; k += 2) {
    if (snap.str(doc.attr_values[k]) == name) {
      found = true;
      return snap.str(doc.attr_values[k + 1]);
    }
  }
  return {};
}

std::string tag_of(const SnapshotTables& snap, const SnapshotDocument& doc, int64_t node) {
  std::string tag(snap.str(doc.name_of(node)));
  for (char& c : tag)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return tag;
}

// Whether two nodes are of the same tree as the snapshot tells it: the kind
// of shadow root each is in (none for the document's own nodes).
bool same_tree(const SnapshotTables& snap, const SnapshotDocument& doc, int64_t a, int64_t b) {
  return snap.str(doc.shadow_of(a)) == snap.str(doc.shadow_of(b));
}

bool children_known(const SnapshotDocument& doc, int64_t node) {
  return doc.in_dense(node) && static_cast<size_t>(node) + 1 < doc.child_offsets.size();
}

// Whether an element holds a value a user sets, read as its text: a text
// area, a select (its options), an editable area, or an element whose role
// is one of a field's and that is not read-only. A row reads none of it, as it reads no input's
// value: what is typed into a field of the row, or what the field makes of
// it, is not another item in the row's place. Kept as row_reading.js's
// `holdsValue`.
bool holds_value(const SnapshotTables& snap, const SnapshotDocument& doc, int64_t node, const std::string& tag) {
  if (tag == "textarea" || tag == "select") return true;
  bool has = false;
  const std::string_view editable = attribute(snap, doc, node, "contenteditable", has);
  if (has) {
    const std::string e = lowercase_owned(collapse_ws(editable));
    if (e.empty() || e == "true" || e == "plaintext-only") return true;
  }
  const std::string_view role_text = attribute(snap, doc, node, "role", has);
  if (!has) return false;
  const std::string role = lowercase_owned(collapse_ws(role_text));
  if (role != "textbox" && role != "searchbox" && role != "spinbutton" && role != "combobox" && role != "slider")
    return false;
  // A read-only one shows what the page wrote (a flight number in a text
  // box no one types into): the row reads it.
  const std::string_view readonly = attribute(snap, doc, node, "aria-readonly", has);
  return !has || lowercase_owned(collapse_ws(readonly)) != "true";
}

// An item's text: that of every text node under `node`, and the alt text of
// every image, white space runs kept as one space; texts that stand in
// different elements (or beside an image) are kept apart by one too, so that
// "Gate 3" beside "0s" does not read "Gate 30s". Two text nodes side by
// side in one element (comments between them aside) run on. The fields
// under `node` (holds_value) are left out; `node` itself is read.
// Where a box is read as it read while the scan waited: which texts stand
// in for the nodes' own, and what the walk met.
struct ReadBefore {
  const WatchedTexts& watched;
  bool later = false;
  int64_t element = -1;  // the element whose item is read
  bool stayed = false;   // a text outside the element kept its node and text
  int changed = 0;       // texts outside the element that changed
  bool redrawn = false;  // an element in the box was redrawn
};

std::string text_under(const SnapshotTables& snap, const SnapshotDocument& doc, int64_t node,
                       ReadBefore* before = nullptr) {
  std::string out;
  const auto put = [&](char c) {
    if (!strippable(c)) out += c;
    else if (!out.empty() && out.back() != ' ') out += ' ';
  };
  // Each node to read, and whether a text there is kept apart from what
  // comes before it.
  // (and, for a reading before, whether it lies in the element read).
  struct At {
    int64_t n;
    bool apart;
    bool inside;
  };
  std::vector<At> stack{{node, true, false}};
  while (!stack.empty()) {
    const auto [n, apart, inside_at] = stack.back();
    stack.pop_back();
    const int64_t type = doc.type_of(n);
    const bool inside = inside_at || (before != nullptr && n == before->element);
    if (type == 3) {
      if (apart) put(' ');
      std::string_view value = snap.str(doc.value_of(n));
      if (before != nullptr) {
        const int64_t b = doc.backend_of(n);
        const auto start = before->watched.start.find(b);
        if (start == before->watched.start.end()) {
          if (!inside && value.find_first_not_of(" \t\n\r\f") != std::string_view::npos) before->stayed = true;
        } else {
          if (!inside) ++before->changed;
          const auto later = before->watched.later.find(b);
          if (!before->later) value = start->second;
          else if (later != before->watched.later.end()) value = later->second;
        }
      }
      for (char c : value) put(c);
      continue;
    }
    if (before != nullptr && before->watched.redrawn.contains(doc.backend_of(n))) before->redrawn = true;
    const std::string tag = type == 1 ? tag_of(snap, doc, n) : std::string();
    if (n != node && type == 1 && holds_value(snap, doc, n, tag)) continue;
    if (tag == "img") {  // an image reads as its text
      bool has = false;
      put(' ');
      for (char c : attribute(snap, doc, n, "alt", has)) put(c);
      put(' ');
    }
    if (type != 1 || !children_known(doc, n)) continue;  // shadow roots and the like
    if (n != node && starts_with(snap.str(doc.name_of(n)), "::")) continue;
    // Every node has one parent, so a walk down meets a node twice only by
    // coming back to the row itself (a damaged snapshot whose parents run
    // in a circle): the row is not entered again. A shadow tree's nodes
    // stand under their host in the snapshot: they are left out.
    const uint32_t first = doc.child_offsets[n];
    for (uint32_t k = doc.child_offsets[n + 1]; k > first; --k) {
      const int64_t c = doc.child_list[k - 1];
      if (c == node || !same_tree(snap, doc, c, n)) continue;
      uint32_t prior = k - 1;
      while (prior > first && doc.type_of(doc.child_list[prior - 1]) == 8) --prior;
      stack.push_back({c, prior == first || doc.type_of(doc.child_list[prior - 1]) != 3, inside});
    }
  }
  return row_key(out);
}

}  // namespace

std::string row_key(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool gap = false;
  for (char c : text) {
    if (strippable(c)) {
      gap = !out.empty();
      continue;
    }
    if (gap) out += ' ';
    gap = false;
    out += c;
  }
  return out;
}

std::vector<int> item_levels(const std::vector<ItemAsked>& elements, const BoxTextAt& box) {
  std::vector<int> out(elements.size(), 0);
  // The nearest box that holds more than the element's own words.
  const auto nearest = [&](size_t k) {
    for (int level = 1; level <= kRowLevels; ++level) {
      const std::string* text = box(k, level);
      if (text == nullptr) return 0;
      if (*text != elements[k].own) return level;
    }
    return 0;
  };
  std::unordered_map<std::string_view, std::vector<size_t>> kins;
  for (size_t k = 0; k < elements.size(); ++k) kins[elements[k].kin].push_back(k);
  for (const auto& [kin, group] : kins) {
    if (group.size() > 1) {
      // Level by level, the boxes as many boxes up around every namesake:
      // one whose text none of the others' reads tells its element apart.
      // A namesake with fewer boxes (at the top of its frame or shadow root)
      // is read by its outermost one.
      std::vector<size_t> open = group;
      std::vector<const std::string*> outermost(elements.size(), nullptr);
      for (int level = 1; level <= kRowLevels && !open.empty(); ++level) {
        std::unordered_map<std::string_view, uint32_t> count;
        bool any = false;
        for (size_t k : group) {
          if (const std::string* text = box(k, level)) {
            outermost[k] = text;
            any = true;
          }
          if (outermost[k] != nullptr) ++count[*outermost[k]];
        }
        if (!any) break;
        std::vector<size_t> still;
        for (size_t k : open) {
          const std::string* text = box(k, level);
          if (text == nullptr) continue;
          if (count[*text] == 1 && *text != elements[k].own) out[k] = level;
          else still.push_back(k);
        }
        open = std::move(still);
      }
    }
    for (size_t k : group)
      if (out[k] == 0) out[k] = nearest(k);
  }
  return out;
}

std::vector<ItemRead> items_of(const SnapshotTables& snap, const SnapshotDocument& doc,
                               const std::vector<ItemNode>& elements) {
  // The climb stops at the top of the node's own tree (the snapshot puts a
  // shadow tree's top nodes under its host) and below the body.
  const auto up = [&](int64_t n) -> int64_t {
    const int64_t p = doc.parent_of(n);
    if (p < 0 || !doc.in_dense(p) || doc.type_of(p) != 1 || !same_tree(snap, doc, p, n)) return -1;
    const std::string tag = tag_of(snap, doc, p);
    return tag == "body" || tag == "html" ? -1 : p;
  };
  std::vector<std::vector<int64_t>> boxes(elements.size());  // each element's boxes, nearest first, as climbed
  std::vector<bool> topped(elements.size(), false);
  std::unordered_map<int64_t, std::string> texts;
  std::vector<ItemAsked> asked;
  asked.reserve(elements.size());
  for (const ItemNode& e : elements) asked.push_back({e.kin, own_text(snap, doc, e.node)});
  const BoxTextAt box = [&](size_t k, int level) -> const std::string* {
    std::vector<int64_t>& chain = boxes[k];
    while (static_cast<int>(chain.size()) < level && !topped[k]) {
      const int64_t p = up(chain.empty() ? elements[k].node : chain.back());
      // A damaged snapshot whose parents run in a circle: the climb ends.
      if (p < 0 || p == elements[k].node || std::find(chain.begin(), chain.end(), p) != chain.end()) topped[k] = true;
      else chain.push_back(p);
    }
    if (static_cast<int>(chain.size()) < level) return nullptr;
    const int64_t n = chain[static_cast<size_t>(level - 1)];
    auto it = texts.find(n);
    if (it == texts.end()) it = texts.emplace(n, text_under(snap, doc, n)).first;
    return &it->second;
  };
  const std::vector<int> levels = item_levels(asked, box);
  std::vector<ItemRead> out(elements.size());
  for (size_t k = 0; k < elements.size(); ++k) {
    out[k].levels = levels[k];
    if (levels[k] > 0) out[k].text = *box(k, levels[k]);
    out[k].own = std::move(asked[k].own);
  }
  return out;
}

std::vector<ItemBefore> items_before(const SnapshotTables& snap, const SnapshotDocument& doc,
                                     const std::vector<std::pair<int64_t, int>>& items, const WatchedTexts& watched) {
  std::vector<ItemBefore> out(items.size());
  if (watched.start.empty()) return out;
  // The boxes that hold a text that changed: only their items are read again.
  std::unordered_set<int64_t> holding;
  for (int64_t n = 0; n < static_cast<int64_t>(doc.node_type.size()); ++n) {
    if (doc.type_of(n) != 3 || !watched.start.contains(doc.backend_of(n))) continue;
    for (int64_t a = doc.parent_of(n), k = 0; a >= 0 && doc.in_dense(a) && k < 4096; a = doc.parent_of(a), ++k)
      if (!holding.insert(a).second) break;
  }
  // What the boxes under one parent, of the tree of `box`, read at the scan
  // and when the wait began, read once per parent (a shadow root's own
  // node is of no tree the snapshot names).
  std::unordered_map<int64_t, std::vector<std::pair<int64_t, std::string>>> beside;
  const auto boxes_under = [&](int64_t parent, int64_t box) -> const std::vector<std::pair<int64_t, std::string>>& {
    auto it = beside.find(parent);
    if (it != beside.end()) return it->second;
    std::vector<std::pair<int64_t, std::string>> read;
    if (children_known(doc, parent))
      for (uint32_t c = doc.child_offsets[parent]; c < doc.child_offsets[parent + 1]; ++c) {
        const int64_t child = doc.child_list[c];
        if (doc.type_of(child) != 1 || !same_tree(snap, doc, child, box) ||
            starts_with(snap.str(doc.name_of(child)), "::"))
          continue;
        std::string now = text_under(snap, doc, child);
        ReadBefore was{watched, false, -1};
        std::string then = text_under(snap, doc, child, &was);
        if (then != now) read.emplace_back(child, std::move(then));
        read.emplace_back(child, std::move(now));
      }
    return beside.emplace(parent, std::move(read)).first->second;
  };
  for (size_t k = 0; k < items.size(); ++k) {
    const auto [node, levels] = items[k];
    int64_t box = node;
    for (int up = 0; up < levels && box >= 0; ++up) box = doc.in_dense(box) ? doc.parent_of(box) : -1;
    if (levels <= 0 || box < 0 || !holding.contains(box)) continue;
    const int64_t parent = doc.parent_of(box);
    if (parent >= 0 && doc.in_dense(parent) && watched.redrawn.contains(doc.backend_of(parent))) continue;
    ItemBefore& got = out[k];
    bool whole = true;
    for (bool later : {false, true}) {
      ReadBefore read{watched, later, node};
      std::string text = text_under(snap, doc, box, &read);
      whole = whole && !read.redrawn && (read.stayed || read.changed <= 1);
      (later ? got.later : got.start) = std::move(text);
    }
    const std::string now = text_under(snap, doc, box);
    if (!whole) got = {};
    if (got.start == now) got.start.clear();
    if (got.later == now) got.later.clear();
    if ((!got.start.empty() || !got.later.empty()) && parent >= 0 && doc.in_dense(parent)) {
      size_t chars = 0;
      for (const auto& [other, text] : boxes_under(parent, box))
        if (other != box && !text.empty()) {
          got.beside.push_back(text);
          chars += text.size();
        }
      if (chars > kMostBesideChars) got = {};
    }
  }
  return out;
}

std::string own_text(const SnapshotTables& snap, const SnapshotDocument& doc, int64_t node) {
  return text_under(snap, doc, node);
}

const Json& row_limits() {
  static const Json limits = [] {
    Json l = Json::object();
    l["levels"] = kRowLevels;
    return l;
  }();
  return limits;
}

const std::string& row_function() {
  static const std::string fn(kRowTextsJs);
  return fn;
}

}  // namespace qv
