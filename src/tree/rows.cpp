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

// Enough bytes of stripped text for kRowChars characters.
constexpr size_t kRowBytes = 4 * kRowChars;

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

// An element's tag and class, as one number; read without copying either.
uint64_t kind_of(const SnapshotTables& snap, const SnapshotDocument& doc, int64_t node, RowMemo& memo) {
  const int64_t name = doc.name_of(node);
  auto tag = memo.names.find(name);
  if (tag == memo.names.end()) {
    const auto lowered = memo.lowered_names.emplace(tag_of(snap, doc, node), memo.lowered_names.size()).first;
    tag = memo.names.emplace(name, lowered->second).first;
  }
  bool has = false;
  const std::string_view cls = attribute(snap, doc, node, "class", has);
  const uint32_t cls_id = memo.classes.emplace(cls, memo.classes.size()).first->second;
  return (static_cast<uint64_t>(tag->second) << 32) | cls_id;
}

bool is_row(const SnapshotTables& snap, const SnapshotDocument& doc, int64_t node, const std::string& tag,
            RowMemo& memo) {
  if (tag == "li" || tag == "tr" || tag == "article") return true;
  // A table's cells stand beside each other in its row, not as rows.
  if (tag == "td" || tag == "th") return false;
  bool has = false;
  const std::string_view role_text = attribute(snap, doc, node, "role", has);
  if (has) {
    const std::string role = lowercase_owned(collapse_ws(role_text));
    if (role == "listitem" || role == "row" || role == "article") return true;
    if (role == "cell" || role == "gridcell") return false;
  }
  // A card: another element of its tag and class beside it. Each parent's
  // children are counted once.
  const int64_t parent = doc.parent_of(node);
  if (!children_known(doc, parent)) return false;
  auto it = memo.kinds.find(parent);
  if (it == memo.kinds.end()) {
    std::unordered_map<uint64_t, uint32_t> counts;
    // Only the children of the node's own tree: a host's shadow tree stands
    // beside its children in the snapshot.
    for (uint32_t k = doc.child_offsets[parent]; k < doc.child_offsets[parent + 1]; ++k) {
      const int64_t c = doc.child_list[k];
      if (doc.type_of(c) == 1 && same_tree(snap, doc, c, node)) ++counts[kind_of(snap, doc, c, memo)];
    }
    it = memo.kinds.emplace(parent, std::move(counts)).first;
  }
  auto count = it->second.find(kind_of(snap, doc, node, memo));
  return count != it->second.end() && count->second >= 2;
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

// A row's text: that of every text node under `node`, and the alt text of
// every image, white space runs kept as one space; texts that stand in
// different elements (or beside an image) are kept apart by one too, so that
// "Gate 3" beside "0s" does not read "Gate 30s". Two text nodes side by
// side in one element (comments between them aside) run on. The fields
// under `node` (holds_value) are left out; `node` itself is read.
std::string text_under(const SnapshotTables& snap, const SnapshotDocument& doc, int64_t node) {
  std::string out;
  const auto put = [&](char c) {
    if (!strippable(c)) out += c;
    else if (!out.empty() && out.back() != ' ') out += ' ';
  };
  // Each node to read, and whether a text there is kept apart from what
  // comes before it.
  std::vector<std::pair<int64_t, bool>> stack{{node, true}};
  while (!stack.empty() && out.size() < kRowBytes) {
    const auto [n, apart] = stack.back();
    stack.pop_back();
    const int64_t type = doc.type_of(n);
    if (type == 3) {
      if (apart) put(' ');
      for (char c : snap.str(doc.value_of(n))) put(c);
      continue;
    }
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
      uint32_t before = k - 1;
      while (before > first && doc.type_of(doc.child_list[before - 1]) == 8) --before;
      stack.emplace_back(c, before == first || doc.type_of(doc.child_list[before - 1]) != 3);
    }
  }
  return row_key(out);
}

}  // namespace

std::string row_key(std::string_view text) {
  std::string out;
  out.reserve(std::min(text.size(), kRowBytes));
  bool gap = false;
  for (char c : text) {
    if (strippable(c)) {
      gap = !out.empty();
      continue;
    }
    if (gap) out += ' ';
    gap = false;
    out += c;
    if (out.size() >= kRowBytes) break;
  }
  return truncate_chars(out, kRowChars);
}

std::string row_text(const SnapshotTables& snap, const SnapshotDocument& doc, int64_t node, RowMemo& memo) {
  // The climb stops at the top of the node's own tree: the snapshot puts a
  // shadow tree's top nodes under its host.
  const auto up = [&](int64_t n) { return same_tree(snap, doc, doc.parent_of(n), n) ? doc.parent_of(n) : -1; };
  int64_t cur = up(node);
  for (int i = 0; i < kRowLevels && cur >= 0 && doc.type_of(cur) == 1; ++i, cur = up(cur)) {
    const std::string tag = tag_of(snap, doc, cur);
    if (tag == "body" || tag == "html") break;
    if (!is_row(snap, doc, cur, tag, memo)) continue;
    auto it = memo.text.find(cur);
    if (it == memo.text.end()) it = memo.text.emplace(cur, text_under(snap, doc, cur)).first;
    return it->second;
  }
  return {};
}

std::string own_text(const SnapshotTables& snap, const SnapshotDocument& doc, int64_t node) {
  return text_under(snap, doc, node);
}

const Json& row_limits() {
  static const Json limits = [] {
    Json l = Json::object();
    l["levels"] = kRowLevels;
    l["bytes"] = kRowBytes;
    return l;
  }();
  return limits;
}

const std::string& row_function() {
  static const std::string fn(kRowTextsJs);
  return fn;
}

}  // namespace qv
