#include "tree/snapshot_tables.hpp"

#include <simdjson.h>

#include <string>

#include "core/json_surrogates.hpp"

namespace qv {

namespace sj = simdjson;

namespace {

// One parser per thread, reused within a scan; release_parse_buffers()
// gives its buffers back after it.
sj::dom::parser& thread_parser() {
  thread_local sj::dom::parser parser;
  return parser;
}

static_assert(kReplyParsePadding >= sj::SIMDJSON_PADDING);

// The most of an accessibility tree parsed at once.
constexpr size_t kAxSliceBytes = size_t{4} << 20;

// Parses in place when the text is followed by enough readable bytes; a
// copy of a 20 MB reply (and the fresh pages it touches) costs about as much
// as a third of the parse.
// A text refused only for a lone surrogate's escape is read again from a
// mended copy (the parsed form keeps no view of the text it came from).
bool parse_text(std::string_view text, size_t readable_after, sj::dom::element& root) {
  if (readable_after >= kReplyParsePadding) {
    if (!thread_parser().parse(text.data(), text.size(), false).get(root)) return true;
  } else {
    sj::padded_string padded(text);
    if (!thread_parser().parse(padded).get(root)) return true;
  }
  sj::padded_string mended(text);
  if (!mend_lone_surrogate_escapes(mended.data(), mended.size())) return false;
  return !thread_parser().parse(mended).get(root);
}

// The reply object itself, or the "result" object of a whole message.
bool reply_object(const sj::dom::element& root, std::string_view own_key, sj::dom::object& out) {
  if (root.get_object().get(out)) return false;
  sj::dom::element probe;
  if (!out[own_key].get(probe)) return true;
  sj::dom::object inner;
  if (!out["result"].get_object().get(inner)) out = inner;
  return true;
}

bool member(const sj::dom::object& obj, std::string_view key, sj::dom::element& out) {
  return !obj[key].get(out);
}

bool member_object(const sj::dom::object& obj, std::string_view key, sj::dom::object& out) {
  sj::dom::element el;
  return member(obj, key, el) && !el.get_object().get(out);
}

bool member_array(const sj::dom::object& obj, std::string_view key, sj::dom::array& out) {
  sj::dom::element el;
  return member(obj, key, el) && !el.get_array().get(out);
}

int64_t int_or_minus_one(const sj::dom::element& v) {
  int64_t x;
  return v.get_int64().get(x) ? -1 : x;
}

void read_ints(const sj::dom::object& obj, std::string_view key, std::vector<int64_t>& out) {
  sj::dom::array arr;
  if (!member_array(obj, key, arr)) return;
  out.reserve(arr.size());
  for (auto v : arr) out.push_back(int_or_minus_one(v));
}

// Marks the non-negative "index" entries below the table's size.
void read_index_set(const sj::dom::object& nodes, std::string_view key, std::vector<uint8_t>& flags) {
  sj::dom::object rare;
  sj::dom::array idx;
  if (!member_object(nodes, key, rare) || !member_array(rare, "index", idx)) return;
  for (auto v : idx) {
    int64_t n = int_or_minus_one(v);
    if (n >= 0 && static_cast<uint64_t>(n) < flags.size()) flags[n] = 1;
  }
}

// Pairs index[k] -> value[k] for k below the shorter list; later pairs win.
void read_pairs(const sj::dom::object& nodes, std::string_view key, std::vector<int64_t>& by_node) {
  sj::dom::object rare;
  if (!member_object(nodes, key, rare)) return;
  std::vector<int64_t> idx, val;
  read_ints(rare, "index", idx);
  read_ints(rare, "value", val);
  size_t n = idx.size() < val.size() ? idx.size() : val.size();
  for (size_t k = 0; k < n; ++k)
    if (idx[k] >= 0 && static_cast<uint64_t>(idx[k]) < by_node.size()) by_node[idx[k]] = val[k];
}

// A list of integer lists flattened into offsets + values.
void read_int_rows(const sj::dom::object& obj, std::string_view key, std::vector<uint32_t>& offsets,
                   std::vector<int64_t>& values, size_t min_rows) {
  offsets.assign(1, 0);
  sj::dom::array rows;
  if (member_array(obj, key, rows)) {
    offsets.reserve(rows.size() + 1);
    for (auto row : rows) {
      sj::dom::array items;
      if (!row.get_array().get(items))
        for (auto v : items) values.push_back(int_or_minus_one(v));
      offsets.push_back(static_cast<uint32_t>(values.size()));
    }
  }
  while (offsets.size() < min_rows + 1) offsets.push_back(static_cast<uint32_t>(values.size()));
}

double number_or(const sj::dom::element& v, double fallback) {
  double d;
  return v.get_double().get(d) ? fallback : d;
}

void read_document(const sj::dom::element& doc_el, SnapshotDocument& d) {
  sj::dom::object doc;
  if (doc_el.get_object().get(doc)) return;
  sj::dom::element el;
  if (member(doc, "scrollOffsetX", el)) d.scroll_x = number_or(el, 0.0);
  if (member(doc, "scrollOffsetY", el)) d.scroll_y = number_or(el, 0.0);
  if (member(doc, "frameId", el)) d.frame_id = int_or_minus_one(el);

  sj::dom::object nodes;
  if (member_object(doc, "nodes", nodes)) {
    read_ints(nodes, "parentIndex", d.parent);
    read_ints(nodes, "nodeType", d.node_type);
    read_ints(nodes, "nodeName", d.node_name);
    read_ints(nodes, "backendNodeId", d.backend_id);
    read_ints(nodes, "nodeValue", d.node_value);
  }
  d.dense_size = std::max({d.parent.size(), d.node_type.size(), d.node_name.size(), d.backend_id.size()});
  const size_t n = d.dense_size;
  d.clickable.assign(n, 0);
  d.input_checked.assign(n, 0);
  d.option_selected.assign(n, 0);
  d.content_doc.assign(n, -1);
  d.input_value.assign(n, SnapshotDocument::kNoValue);
  d.row_of_node.assign(n, -1);
  d.shadow_type.assign(n, -1);
  if (member_object(doc, "nodes", nodes)) {
    read_int_rows(nodes, "attributes", d.attr_offsets, d.attr_values, n);
    read_index_set(nodes, "isClickable", d.clickable);
    read_index_set(nodes, "inputChecked", d.input_checked);
    read_index_set(nodes, "optionSelected", d.option_selected);
    read_pairs(nodes, "contentDocumentIndex", d.content_doc);
    read_pairs(nodes, "inputValue", d.input_value);
    read_pairs(nodes, "textValue", d.input_value);
    read_pairs(nodes, "shadowRootType", d.shadow_type);
  } else {
    d.attr_offsets.assign(n + 1, 0);
  }

  sj::dom::object layout;
  if (member_object(doc, "layout", layout)) {
    std::vector<int64_t> node_index;
    read_ints(layout, "nodeIndex", node_index);
    for (size_t r = 0; r < node_index.size(); ++r) {
      int64_t node = node_index[r];
      if (d.in_dense(node)) {
        if (d.row_of_node[node] < 0) d.row_of_node[node] = static_cast<int32_t>(r);
      } else if (node >= 0) {
        d.row_of_far_node.emplace(node, static_cast<int32_t>(r));  // keeps the first
      }
    }
    sj::dom::array bounds;
    if (member_array(layout, "bounds", bounds)) {
      d.bounds.reserve(bounds.size());
      for (auto row : bounds) {
        std::array<double, 4> b{};
        sj::dom::array items;
        if (!row.get_array().get(items)) {
          size_t k = 0;
          for (auto v : items) {
            if (k == 4) break;
            b[k++] = number_or(v, 0.0);
          }
        }
        d.bounds.push_back(b);
      }
    }
    read_ints(layout, "text", d.layout_text);
    read_ints(layout, "paintOrders", d.paint_order);
    read_int_rows(layout, "styles", d.style_offsets, d.style_values, 0);
  } else {
    d.style_offsets.assign(1, 0);
  }

  // Children in document order.
  d.child_offsets.assign(n + 1, 0);
  for (size_t j = 0; j < d.parent.size(); ++j)
    if (d.in_dense(d.parent[j])) ++d.child_offsets[d.parent[j] + 1];
  for (size_t k = 0; k < n; ++k) d.child_offsets[k + 1] += d.child_offsets[k];
  d.child_list.resize(d.child_offsets[n]);
  std::vector<uint32_t> fill(d.child_offsets.begin(), d.child_offsets.end() - 1);
  for (size_t j = 0; j < d.parent.size(); ++j)
    if (d.in_dense(d.parent[j])) d.child_list[fill[d.parent[j]]++] = static_cast<uint32_t>(j);
}

Json to_json_value(const sj::dom::element& v) {
  switch (v.type()) {
    case sj::dom::element_type::ARRAY: {
      Json out = Json::array();
      sj::dom::array arr;
      if (!v.get_array().get(arr))
        for (auto x : arr) out.push_back(to_json_value(x));
      return out;
    }
    case sj::dom::element_type::OBJECT: {
      Json out = Json::object();
      sj::dom::object obj;
      if (!v.get_object().get(obj))
        for (auto field : obj) out[std::string(field.key)] = to_json_value(field.value);
      return out;
    }
    case sj::dom::element_type::INT64: return Json(v.get_int64().value_unsafe());
    case sj::dom::element_type::UINT64: return Json(v.get_uint64().value_unsafe());
    case sj::dom::element_type::DOUBLE: return Json(v.get_double().value_unsafe());
    case sj::dom::element_type::STRING: return Json(std::string(v.get_string().value_unsafe()));
    case sj::dom::element_type::BOOL: return Json(v.get_bool().value_unsafe());
    case sj::dom::element_type::NULL_VALUE: return Json(nullptr);
  }
  return Json(nullptr);
}

// The text of {"value": "..."}; "" for anything else.
std::string_view value_text(const sj::dom::element& el) {
  sj::dom::object inner;
  std::string_view s;
  if (el.get_object().get(inner) || inner["value"].get_string().get(s)) return {};
  return s;
}

// The members of an accessibility node the map reads, each its first
// occurrence, found in one pass over the node (a node has a dozen members;
// looking each one up by name walked them five times).
struct AxNodeFields {
  sj::dom::element backend_id, role, name, properties, ignored;
  bool has_backend_id = false, has_role = false, has_name = false, has_properties = false, has_ignored = false;
};

void take_first(bool& has, sj::dom::element& slot, const sj::dom::element& value) {
  if (!has) {
    has = true;
    slot = value;
  }
}

AxNodeFields ax_node_fields(const sj::dom::object& node) {
  AxNodeFields f;
  for (auto field : node) {
    const std::string_view k = field.key;
    if (k == "backendDOMNodeId") take_first(f.has_backend_id, f.backend_id, field.value);
    else if (k == "role") take_first(f.has_role, f.role, field.value);
    else if (k == "name") take_first(f.has_name, f.name, field.value);
    else if (k == "properties") take_first(f.has_properties, f.properties, field.value);
    else if (k == "ignored") take_first(f.has_ignored, f.ignored, field.value);
  }
  return f;
}

}  // namespace

int64_t SnapshotDocument::row_of(int64_t n) const {
  if (in_dense(n)) return row_of_node[n];
  if (n < 0 || row_of_far_node.empty()) return -1;
  auto it = row_of_far_node.find(n);
  return it == row_of_far_node.end() ? -1 : it->second;
}

SnapshotTables parse_snapshot_reply(std::string_view json_text, size_t readable_after) {
  SnapshotTables t;
  sj::dom::element root;
  sj::dom::object reply;
  if (!parse_text(json_text, readable_after, root)) {
    t.unreadable = true;
    return t;
  }
  if (!reply_object(root, "documents", reply)) return t;
  sj::dom::array docs;
  if (!member_array(reply, "documents", docs)) return t;
  t.valid = true;

  // The string table is copied into one buffer owned by the tables.
  sj::dom::array strings;
  if (member_array(reply, "strings", strings)) {
    size_t total = 0;
    for (auto s : strings) {
      std::string_view v;
      if (!s.get_string().get(v)) total += v.size();
    }
    auto arena = std::make_shared<std::string>();
    arena->reserve(total);
    std::vector<std::pair<size_t, size_t>> spans;
    spans.reserve(strings.size());
    for (auto s : strings) {
      std::string_view v;
      if (s.get_string().get(v)) {
        spans.emplace_back(0, 0);
      } else {
        spans.emplace_back(arena->size(), v.size());
        arena->append(v);
      }
    }
    t.strings.reserve(spans.size());
    for (auto [off, len] : spans) t.strings.emplace_back(arena->data() + off, len);
    t.storage = std::move(arena);
  }

  t.documents.resize(docs.size());
  size_t k = 0;
  for (auto doc : docs) read_document(doc, t.documents[k++]);
  // The parsed form of a large reply is several times its size, and the
  // accessibility tree read next needs far less.
  if (json_text.size() > kAxSliceBytes) release_parse_buffers();
  return t;
}

namespace {

// Adds one element of "nodes" to the map.
void add_ax_node(AxNodeMap& map, const sj::dom::element& node_el) {
  sj::dom::object node;
  if (node_el.get_object().get(node)) return;
  const AxNodeFields f = ax_node_fields(node);
  int64_t key;
  if (!f.has_backend_id || f.backend_id.get_int64().get(key)) return;
  AxNodeInfo info;
  if (f.has_role) info.role = value_text(f.role);
  if (f.has_name) info.name = value_text(f.name);
  sj::dom::array props;
  if (f.has_properties && !f.properties.get_array().get(props)) {
    for (auto p_el : props) {
      sj::dom::object p;
      std::string_view pname;
      if (p_el.get_object().get(p) || p["name"].get_string().get(pname)) continue;
      Json value(nullptr);
      sj::dom::object holder;
      sj::dom::element inner;
      if (member_object(p, "value", holder) && member(holder, "value", inner)) value = to_json_value(inner);
      bool replaced = false;
      for (auto& existing : info.properties) {
        if (existing.first == pname) {
          existing.second = std::move(value);
          replaced = true;
          break;
        }
      }
      if (!replaced) info.properties.emplace_back(std::string(pname), std::move(value));
    }
  }
  bool ignored;
  info.ignored = f.has_ignored && !f.ignored.get_bool().get(ignored) && ignored;
  map.insert_or_assign(key, std::move(info));
}

// A large tree is parsed a slice of nodes at a time: the parsed form of a
// whole reply takes about three times the reply's own size. The browser
// writes {"nodes":[{"nodeId":...},{"nodeId":...},...]}; a slice ends where
// the text "},{\"nodeId\":" follows, which inside a string would have its
// quotes escaped. A cut anywhere else leaves a node open and the slice
// fails to parse; then the caller parses the reply whole.

bool parse_ax_slices(std::string_view text, AxNodeMap& map) {
  constexpr std::string_view kHead = "{\"nodes\":[", kTail = "]}", kCut = "},{\"nodeId\":";
  if (text.size() < kHead.size() + kTail.size() || text.substr(0, kHead.size()) != kHead ||
      text.substr(text.size() - kTail.size()) != kTail)
    return false;
  const std::string_view body = text.substr(kHead.size(), text.size() - kHead.size() - kTail.size());
  std::string slice;
  for (size_t pos = 0; pos < body.size();) {
    size_t cut = body.size() > pos + kAxSliceBytes ? body.find(kCut, pos + kAxSliceBytes) : std::string_view::npos;
    const size_t end = cut == std::string_view::npos ? body.size() : cut + 1;
    slice.reserve(end - pos + 2 + kReplyParsePadding);
    slice.assign(1, '[');
    slice.append(body.substr(pos, end - pos));
    slice.push_back(']');
    sj::dom::element root;
    sj::dom::array nodes;
    if (!parse_text(slice, slice.capacity() - slice.size(), root) || root.get_array().get(nodes)) return false;
    for (auto node_el : nodes) add_ax_node(map, node_el);
    pos = cut == std::string_view::npos ? body.size() : cut + 2;
  }
  return true;
}

}  // namespace

AxNodeMap parse_ax_tree_reply(std::string_view json_text, size_t readable_after, bool* unreadable) {
  AxNodeMap map;
  if (unreadable) *unreadable = false;
  if (json_text.size() > kAxSliceBytes) {
    if (parse_ax_slices(json_text, map)) return map;
    map.clear();
  }
  sj::dom::element root;
  sj::dom::object reply;
  if (!parse_text(json_text, readable_after, root)) {
    if (unreadable) *unreadable = true;
    return map;
  }
  if (!reply_object(root, "nodes", reply)) return map;
  sj::dom::array nodes;
  if (!member_array(reply, "nodes", nodes)) return map;
  map.reserve(nodes.size());
  for (auto node_el : nodes) add_ax_node(map, node_el);
  return map;
}

void release_parse_buffers(size_t keep_bytes) {
  if (thread_parser().capacity() > keep_bytes) thread_parser() = sj::dom::parser();
}

}  // namespace qv
