#include "controller/press/target.hpp"

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "browser/session_domains.hpp"
#include "controller/action_args.hpp"
#include "controller/browser_ops.hpp"
#include "controller/press/as_scanned_js.hpp"
#include "controller/press/as_scanned_with_js.hpp"
#include "controller/press/namesake_rows_js.hpp"
#include "controller/actions.hpp"
#include "controller/press/after_click_js.hpp"
#include "controller/press/after_press_js.hpp"
#include "controller/press/item_check.hpp"
#include "controller/press/scan_line_named_js.hpp"
#include "core/fmt.hpp"
#include "core/text.hpp"
#include "tree/rows.hpp"

namespace qv {
namespace {

constexpr double kCallSeconds = 5.0;
// Elements above the hit compared with the scan line of a gone element.
constexpr int kNamedAncestors = 8;

// The document of the node `this`.
constexpr std::string_view kOwnerDocumentFunction = R"JS(function () { return this.ownerDocument || this; })JS";

std::optional<int64_t> integer_of(const Json& obj, std::string_view key) {
  const Json* v = json_get(obj, key);
  return v != nullptr && v->is_number_integer() ? json_to_i64(*v) : std::nullopt;
}

// Nodes read at most for the text an element holds.
constexpr int kHeldNodes = 2000;

// The limits of scan_line_named.js, its argument `limits`.
const Json& named_limits() {
  static const Json limits = [] {
    Json l = Json::object();
    l["ancestors"] = kNamedAncestors;
    l["nodes"] = kHeldNodes;
    return l;
  }();
  return limits;
}

// The scan's numbered elements looked at most inside a box it named by
// what the box reads outside them.
constexpr size_t kMostHeld = 16;

// The controls the scan numbered inside the element of `names.number` (their
// centre within its box), in the frame of `target`, as nodes of the page
// now; at most kMostHeld of them. A line of text it numbered is read as
// part of the box, as the scan read it.
std::vector<PageNode> numbered_inside(NodeScope& scope, const PageNode& target, const ScanNames& names) {
  std::vector<PageNode> out;
  auto box = element_rect(names.mapping, names.number);
  if (!box.ok()) return out;
  for (const auto& [number, node] : names.nodes) {
    if (out.size() >= kMostHeld) break;
    const Json* entry = json_get(names.mapping, std::to_string(number));
    if (number == names.number || node.session_id != target.session || entry == nullptr ||
        json_str_or(*entry, "tag") == "text")
      continue;
    auto r = element_rect(names.mapping, number);
    if (!r.ok()) continue;
    const double x = rect_centre_x(*r), y = rect_centre_y(*r);
    if (x < (*box)[0] || x > (*box)[0] + (*box)[2] || y < (*box)[1] || y > (*box)[1] + (*box)[3]) continue;
    auto held = scanned_node(scope, names.nodes, names.mapping, number);
    if (held && held->frame == target.frame) out.push_back(std::move(*held));
  }
  return out;
}

// Namesakes looked at most: a list with more is not told row by row.
constexpr int kMostNamesakes = 256;

// The limits of as_scanned.js (and as_scanned_with.js), its argument
// `limits`: those of scan_line_named.js and of tree/row_texts.js.
const Json& as_scanned_limits() {
  static const Json limits = [] {
    Json l = Json::object();
    l["named"] = named_limits();
    l["rows"] = row_limits();
    return l;
  }();
  return limits;
}

// The limits of namesake_rows.js, its argument `limits`: those of
// as_scanned.js and the namesakes looked at most.
Json namesake_limits_of(int most) {
  Json l = as_scanned_limits();
  l["most"] = most;
  return l;
}

const Json& namesake_limits() {
  static const Json limits = namesake_limits_of(kMostNamesakes);
  return limits;
}

// Namesakes read at most to tell a moving item from every other item of its
// list: an item is told apart only from a list read whole.
constexpr int kMostItemsTold = 4096;

const Json& items_told_limits() {
  static const Json limits = namesake_limits_of(kMostItemsTold);
  return limits;
}

// The nearest of the few (`most`) elements `this` sits in (itself first)
// whose tag or role is the one a scan line names.
constexpr std::string_view kKindFunction = R"JS(function (tag, role, most) {
  'use strict';
  const up = (n) => { const p = n.parentNode; return p && p.nodeType === 11 ? (p.host || null) : p; };
  const squash = (s) => String(s == null ? '' : s).replace(/\s+/g, ' ').trim();
  for (let el = this, i = 0; el && el.nodeType === 1 && i < most; el = up(el), i++)
    if (el.localName === tag || (role !== '' && squash(el.getAttribute('role')) === role)) return el;
  return null;
})JS";

// The browser's accessible name of a node (what it counts inside it too:
// the text of an image, the label of a drawing); nullopt when it has none.
std::optional<std::string> accessible_name(NodeScope& scope, const std::string& session, int64_t backend) {
  Json p = Json::object();
  p["backendNodeId"] = backend;
  p["fetchRelatives"] = false;
  auto reply =
      read_with_scan_domains(scope.session(), session, "Accessibility.getPartialAXTree", p, kCallSeconds).to_result();
  if (!reply.ok()) return std::nullopt;
  const Json* nodes = json_get(*reply, "nodes");
  if (nodes == nullptr || !nodes->is_array()) return std::nullopt;
  for (const Json& n : *nodes) {
    if (integer_of(n, "backendDOMNodeId") != backend) continue;
    const Json* name = json_get(n, "name");
    const Json* value = name != nullptr ? json_get(*name, "value") : nullptr;
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
  }
  return std::nullopt;
}

// Whether a name fits the name a scan line shows (which may end cut, with
// an ellipsis).
bool name_fits(std::string_view name, std::string_view shown) {
  std::string want = collapse_ws(shown);
  bool cut = false;
  for (std::string_view tail : {std::string_view("\u2026"), std::string_view("...")}) {
    if (ends_with(want, tail)) {
      want = std::string(trim_ws(std::string_view(want).substr(0, want.size() - tail.size())));
      cut = true;
      break;
    }
  }
  const std::string have = collapse_ws(name);
  return cut ? starts_with(have, want) : have == want;
}

// A text as a row's is read, its spaces taken out.
std::string spaceless_key(std::string_view text) {
  std::string out = row_key(text);
  out.erase(std::remove(out.begin(), out.end(), ' '), out.end());
  return out;
}

// Whether a text (as a row's is read) holds a name a scan line shows, which
// may end cut; spaces aside, as the page may part a name's words in
// elements of their own.
bool text_holds_name(std::string_view text, std::string_view shown) {
  std::string want = spaceless_key(shown);
  for (std::string_view tail : {std::string_view("\u2026"), std::string_view("...")})
    if (ends_with(want, tail)) {
      want.resize(want.size() - tail.size());
      break;
    }
  return !want.empty() && spaceless_key(text).find(want) != std::string::npos;
}

// Whether a mapping entry is of this tag or role and this name.
bool is_namesake(const Json& entry, const std::string& tag, const std::string& role, const std::string& name) {
  return entry.is_object() && json_str_or(entry, "name") == name &&
         (json_str_or(entry, "tag") == tag || (!role.empty() && json_str_or(entry, "role") == role));
}

// The numbers of the scan's other elements of the tag or role and the name
// of the element `number` (by default, `names.number`).
std::vector<int64_t> namesake_numbers(const ScanNames& names, int64_t number = 0) {
  std::vector<int64_t> out;
  const int64_t mine = number != 0 ? number : names.number;
  const Json* entry = json_get(names.mapping, std::to_string(mine));
  if (entry == nullptr) return out;
  const std::string tag = json_str_or(*entry, "tag"), role = json_str_or(*entry, "role");
  const std::string name = json_str_or(*entry, "name");
  for (const auto& [other_number, node] : names.nodes) {
    const Json* other = json_get(names.mapping, std::to_string(other_number));
    if (other_number != mine && other != nullptr && is_namesake(*other, tag, role, name)) out.push_back(other_number);
  }
  return out;
}

// The rows of the scan's elements of this tag or role and this name, as
// the scan read them.
std::vector<std::string> scan_namesake_rows(const ScanNames& names, const std::string& tag, const std::string& role,
                                            const std::string& name) {
  std::vector<std::string> out;
  if (!names.mapping.is_object()) return out;
  for (const auto& [key, entry] : names.mapping.items()) {
    if (key == "1" || !is_namesake(entry, tag, role, name)) continue;
    auto n = parse_int_strict(key);
    auto node = n ? names.nodes.find(*n) : names.nodes.end();
    out.push_back(node != names.nodes.end() ? node->second.row : std::string());
  }
  return out;
}

// How many boxes above the element of `number` its item is, as the scan found it.
int item_levels_of(const ScanNames& names, int64_t number) {
  auto scanned = names.nodes.find(number);
  return scanned != names.nodes.end() ? scanned->second.levels : 0;
}

// What the other items of the list of `target` (the element of
// `names.number`, of this tag or role and name, its item `levels` boxes up)
// read: on the page now, in the root it stands in, and as the scan read
// them; other elements of its name that stand in its own item (a second
// button of the name in the row) are no other item. nullopt where either
// holds more than kMostItemsTold of them, or the page does not answer.
std::optional<std::vector<std::string>> other_items(NodeScope& scope, const PageNode& target, const ScanNames& names,
                                                    const std::string& tag, const std::string& role,
                                                    const std::string& name, const Json& levels) {
  const std::vector<int64_t> scan = namesake_numbers(names);
  auto scanned = names.nodes.find(names.number);
  if (scan.size() > static_cast<size_t>(kMostItemsTold) || scanned == names.nodes.end()) return std::nullopt;
  // The scan's namesakes that read as this item at the scan may have stood
  // in it: where each stands now is asked of the page.
  std::vector<int64_t> asked;
  std::vector<PageNode> held;
  for (const int64_t number : scan) {
    const ScannedNode& node = names.nodes.at(number);
    if (held.size() >= kMostHeld || node.row.empty() || node.row != scanned->second.row ||
        node.session_id != target.session)
      continue;
    auto h = scanned_node(scope, names.nodes, names.mapping, number);
    if (h && h->frame == target.frame) {
      asked.push_back(number);
      held.push_back(std::move(*h));
    }
  }
  std::vector<NodeArg> args{{Json(tag)}, {Json(role)}, {Json(name)}, {items_told_limits()}, {levels}};
  for (const PageNode& h : held) args.push_back({Json(), &h});
  auto answer = call_on(scope, target, kNamesakeRowsJs, args);
  const Json* rows = answer.ok() && answer->is_object() ? json_get(*answer, "rows") : nullptr;
  const Json* self = answer.ok() && answer->is_object() ? json_get(*answer, "self") : nullptr;
  const Json* shared = answer.ok() && answer->is_object() ? json_get(*answer, "shared") : nullptr;
  const Json* in_item = answer.ok() && answer->is_object() ? json_get(*answer, "held") : nullptr;
  if (rows == nullptr || !rows->is_array() || shared == nullptr || !shared->is_array() ||
      shared->size() != rows->size() || in_item == nullptr || !in_item->is_array() || in_item->size() != held.size())
    return std::nullopt;
  const int64_t at = self != nullptr && self->is_number_integer() ? self->get<int64_t>() : -1;
  std::vector<std::string> out;
  for (size_t k = 0; k < rows->size(); ++k)
    if (static_cast<int64_t>(k) != at && (*rows)[k].is_string() && (*shared)[k] != Json(true))
      out.push_back(row_key((*rows)[k].get<std::string>()));
  for (const int64_t number : scan) {
    const auto was = std::find(asked.begin(), asked.end(), number);
    if (was != asked.end() && (*in_item)[static_cast<size_t>(was - asked.begin())] == Json(true)) continue;
    if (const std::string& row = names.nodes.at(number).row; !row.empty()) out.push_back(row);
  }
  return out;
}

// What the module read of the item of the element of `number`, its last
// scan taken in: the scan's reading is one of its own readings (of the same
// node, across scans of its page), and what the model was told. nullptr
// without a memory.
ItemReads* seen_of(const ScanNames& names, int64_t number) {
  auto scanned = names.nodes.find(number);
  if (names.items == nullptr || scanned == names.nodes.end()) return nullptr;
  ItemReads& seen = names.items->memory[{scanned->second.session_id, scanned->second.backend_node}];
  if (seen.scan_at != scanned->second.read_at) {
    seen.scan_at = scanned->second.read_at;
    seen.pressed = false;
    seen.others.clear();
    // A change since the last reading is the page's own where the module
    // has not acted since.
    // What it read while the scan waited counts as a reading before it.
    const bool own = names.items->acted_at < seen.read_at;
    const bool never = names.items->acted_at == std::chrono::steady_clock::time_point{};
    std::vector<std::string> others;
    if (!scanned->second.row_start.empty() || !scanned->second.row_later.empty())
      for (const int64_t other : namesake_numbers(names, number)) {
        const ScannedNode& read = names.nodes.at(other);
        for (const std::string* r : {&read.row, &read.row_start, &read.row_later})
          if (!r->empty()) others.push_back(*r);
      }
    others.insert(others.end(), scanned->second.row_beside.begin(), scanned->second.row_beside.end());
    add_scan_reading(seen, scanned->second.row, scanned->second.row_start, scanned->second.row_later, own,
                     !own && !never, others);
    seen.read_at = scanned->second.read_at;
  }
  return &seen;
}

// What the model was last told the item of the element of `names.number`
// reads (at the scan, unless told since).
std::string told_of(const ScanNames& names) {
  if (const ItemReads* seen = seen_of(names, names.number); seen != nullptr && !seen->reads.empty())
    return seen->reads.back();
  auto scanned = names.nodes.find(names.number);
  return scanned != names.nodes.end() ? scanned->second.row : std::string();
}

// The verdict on the item of the element pressed, which reads `now`
// (`others`: what the other items of its list read now and at the scan,
// other_items, asked only where the verdict needs them: an item that left
// its place since may be the one drawn in the item's nodes). An item whose
// list is not read whole is told apart from none. Where it reads otherwise, that is noted
// for the refusal.
ItemIs judge_item(const ScanNames& names, const std::string& now, const std::string& own,
                  const std::function<std::optional<std::vector<std::string>>()>& others) {
  auto scanned = names.nodes.find(names.number);
  if (scanned == names.nodes.end()) return ItemIs::AsTold;
  ItemReads scan_only{{scanned->second.row}, false, {}, {}};
  ItemReads* seen = seen_of(names, names.number);
  if (seen == nullptr) seen = &scan_only;
  std::vector<std::string> list;
  bool whole = true;
  if (item_may_move(*seen, now)) {
    auto read = others();
    whole = read.has_value();
    if (whole) list = std::move(*read);
  }
  ItemVerdict v = check_item(*seen, now, own, list);
  if (v.is == ItemIs::Moving && !whole) v = {ItemIs::Otherwise, item_parts(seen->reads.back(), now)};
  if (v.is == ItemIs::Otherwise && names.items != nullptr)
    names.items->otherwise = ItemNotes::Otherwise{{scanned->second.session_id, scanned->second.backend_node},
                                                  seen->reads.empty() ? std::string() : seen->reads.back(), now};
  return v.is;
}

// How many elements of a role and name the browser's accessibility tree of
// the element's document holds (0 when it cannot tell).
size_t ax_namesakes(NodeScope& scope, const PageNode& el, const std::string& role, const std::string& name) {
  auto doc = node_from(scope, el, kOwnerDocumentFunction);
  if (!doc.ok() || !*doc) return 0;
  Json p = Json::object();
  p["objectId"] = (*doc)->object_id;
  p["accessibleName"] = name;
  p["role"] = role;
  auto reply =
      read_with_scan_domains(scope.session(), el.session, "Accessibility.queryAXTree", p, kCallSeconds).to_result();
  const Json* nodes = reply.ok() ? json_get(*reply, "nodes") : nullptr;
  if (nodes == nullptr || !nodes->is_array()) return 0;
  return static_cast<size_t>(std::count_if(nodes->begin(), nodes->end(), [](const Json& n) {
    const Json* ignored = json_get(n, "ignored");
    return ignored == nullptr || !ignored->is_boolean() || !ignored->get<bool>();
  }));
}

// Whether an element drawn since the scan, with the scan line's tag or role
// and name, stands in for the scan's node: lists repeat their names on
// every row, so the element must stand for an item that reads as the model
// was told (item_check.hpp), and be the one element of that name whose item
// reads so, in the scan and on the page now; it stands where the scan saw
// it, as everything told here is found at the scan's point. Where its item
// reads otherwise, what it reads now is given back.
Result<NamedAt> stands_in(NodeScope& scope, const PageNode& el, const ScanNames& names, const std::string& tag,
                          const std::string& role, const std::string& name) {
  if (collapse_ws(name).empty()) return NamedAt{};
  auto answer = call_on(scope, el, kNamesakeRowsJs,
                        {{Json(tag)}, {Json(role)}, {Json(name)}, {namesake_limits()},
                         {Json(item_levels_of(names, names.number))}});
  if (!answer.ok()) return std::move(answer).error();
  const Json* list = answer->is_object() ? json_get(*answer, "rows") : nullptr;
  const Json* self = answer->is_object() ? json_get(*answer, "self") : nullptr;
  const Json* own = answer->is_object() ? json_get(*answer, "own") : nullptr;
  const Json* shown = answer->is_object() ? json_get(*answer, "shown") : nullptr;
  if (list == nullptr || !list->is_array() || self == nullptr || !self->is_number_integer() || own == nullptr ||
      !own->is_string())
    return NamedAt{};
  std::vector<std::string> rows;
  for (const Json& r : *list) rows.push_back(r.is_string() ? row_key(r.get<std::string>()) : std::string());
  const size_t listed = rows.size();
  int64_t at = self->get<int64_t>();
  if (at < 0 || static_cast<size_t>(at) >= rows.size()) {
    // Named for assistive technology only: not among those the page names.
    rows.push_back(row_key(own->get<std::string>()));
    at = static_cast<int64_t>(rows.size()) - 1;
  }
  // Names the page function cannot read (the browser's own naming) may
  // hide namesakes: a name of its own on the page is asked of the browser.
  const bool cut = ends_with(name, "\u2026") || ends_with(name, "...");
  if (listed <= 1 && !role.empty() && !cut && ax_namesakes(scope, el, role, name) > 1) return NamedAt{};
  auto scanned = names.nodes.find(names.number);
  const std::string was = told_of(names);
  const std::string& now = rows[static_cast<size_t>(at)];
  const std::string own_now = scanned != names.nodes.end() ? scanned->second.text : std::string();
  const auto others = [&] {
    return other_items(scope, el, names, tag, role, name, Json(item_levels_of(names, names.number)));
  };
  if (judge_item(names, now, own_now, others) == ItemIs::Otherwise) {
    NamedAt other;
    if (!was.empty() && shown != nullptr && shown->is_string())
      other.row_now = collapse_ws(shown->get<std::string>());
    return other;
  }
  const auto on_page = std::count(rows.begin(), rows.end(), now);
  const auto scan_rows = scan_namesake_rows(names, tag, role, name);
  const auto in_scan = std::count(scan_rows.begin(), scan_rows.end(), now);
  return NamedAt{on_page == 1 && in_scan <= 1, {}};
}

}  // namespace

// Whether the node `el` (or one it sits in) is the one the scan line of
// `names.number` names: its tag or role, and its name as the page shows it
// or as the browser names it for assistive technology; and that it stands
// in for the scan's node (`stands_in`).
Result<NamedAt> is_named_element(NodeScope& scope, const PageNode& el, const ScanNames& names) {
  const Json* entry = json_get(names.mapping, std::to_string(names.number));
  if (entry == nullptr) return NamedAt{};
  const PageNode* node = &el;
  const std::string tag = json_str_or(*entry, "tag"), role = json_str_or(*entry, "role");
  const std::string name = json_str_or(*entry, "name");
  auto named = node_from(scope, *node, kScanLineNamedJs, {{Json(tag)}, {Json(role)}, {Json(name)}, {named_limits()}});
  if (!named.ok()) return std::move(named).error();
  if (*named) return stands_in(scope, **named, names, tag, role, name);
  auto kind = node_from(scope, *node, kKindFunction, {{Json(tag)}, {Json(role)}, {Json(kNamedAncestors)}});
  if (!kind.ok() || !*kind) return NamedAt{};
  auto backend = backend_id_of(scope, **kind);
  if (!backend) return NamedAt{};
  auto ax = accessible_name(scope, (*kind)->session, *backend);
  if (!ax.has_value() || !name_fits(*ax, name)) return NamedAt{};
  return stands_in(scope, **kind, names, tag, role, name);
}

namespace {

static_assert(kAsScannedWithJs.find("$ALSO") != std::string_view::npos);

// as_scanned.js on the element `this`, then `also` with its argument, in one
// call (as_scanned_with.js). `also` is a function text the caller chose, not
// a value: it is written into the script's text.
std::string as_scanned_with_function(std::string_view also) {
  return replace_all(kAsScannedWithJs, "$ALSO", also);
}

Result<bool> as_scanned(NodeScope& scope, const PageNode& target, const ScanNames& names, AskedWith* with) {
  const Json* entry = json_get(names.mapping, std::to_string(names.number));
  auto scanned = names.nodes.find(names.number);
  if (entry == nullptr || scanned == names.nodes.end()) return true;
  const std::string role = json_str_or(*entry, "role"), name = json_str_or(*entry, "name");
  const Json levels(scanned->second.levels);
  Result<Json> answer =
      with != nullptr ? call_on(scope, target, as_scanned_with_function(with->fn),
                                {{Json(role)}, {Json(name)}, {as_scanned_limits()}, {levels}, {with->arg}})
                      : call_on(scope, target, kAsScannedJs, {{Json(role)}, {Json(name)}, {as_scanned_limits()}, {levels}});
  if (!answer.ok()) return std::move(answer).error();
  if (with != nullptr) {
    const Json* also = answer->is_object() ? json_get(*answer, "also") : nullptr;
    with->answer = also != nullptr ? *also : Json(nullptr);
    const Json* first = answer->is_object() ? json_get(*answer, "scanned") : nullptr;
    answer = first != nullptr ? *first : Json(nullptr);
  }
  // A node out of its page is told by what stands at its place.
  if (answer->is_object() && json_get(*answer, "gone") != nullptr) return true;
  const Json* named = answer->is_object() ? json_get(*answer, "named") : nullptr;
  const Json* row = answer->is_object() ? json_get(*answer, "row") : nullptr;
  const Json* text = answer->is_object() ? json_get(*answer, "text") : nullptr;
  if (named == nullptr || !named->is_boolean() || row == nullptr || !row->is_string() || text == nullptr ||
      !text->is_string())
    return Error::msg("the page function gave no answer");
  // Items are compared where both readings found one: the scan keeps none
  // for an element it does not offer for a press, and the page's reading
  // stops at a shadow root, where the snapshot's may not.
  const std::string now = row_key(row->get<std::string>());
  const std::string text_now = text->get<std::string>();
  const auto others = [&] { return other_items(scope, target, names, json_str_or(*entry, "tag"), role, name, levels); };
  // What the module's own last press of it left its item reading.
  const Json* after = json_get(*answer, "after");
  if (ItemReads* seen = seen_of(names, names.number); seen != nullptr && seen->pressed) {
    const Json* done = after != nullptr && after->is_object() ? json_get(*after, "done") : nullptr;
    const Json* kept = after != nullptr && after->is_object() ? json_get(*after, "text") : nullptr;
    // A press the page is still answering left it as it reads now.
    if (done != nullptr && done->is_boolean() && kept != nullptr && kept->is_string())
      take_press_result(*seen, done->get<bool>() ? row_key(kept->get<std::string>()) : now);
  }
  // Typing (no item memory) into a field of no namesake: no other item's
  // field of its name can stand in its place, and the box around it reads
  // what the module typed elsewhere in it.
  const bool lone_typing = names.items == nullptr && namesake_numbers(names).empty();
  if (!lone_typing && !scanned->second.row.empty() && !now.empty() &&
      judge_item(names, now, row_key(text_now), others) == ItemIs::Otherwise)
    return false;
  if (named->get<bool>()) return true;
  // The scan's own node reads what it read at the scan, its name among it:
  // it is as scanned, however the page's reading of names takes it (the
  // scan may have named it by text inside a control it holds).
  if (!scanned->second.text.empty() && scanned->second.text == row_key(text_now) && text_holds_name(text_now, name))
    return true;
  // A box the scan named by what it reads outside the elements it numbered
  // inside it (an editor's box beside its fold mark) reads so again.
  const std::vector<PageNode> held = numbered_inside(scope, target, names);
  if (!held.empty()) {
    std::vector<NodeArg> args{{Json(role)}, {Json(name)}, {as_scanned_limits()}, {levels}};
    for (const PageNode& h : held) args.push_back({Json(), &h});
    auto again = call_on(scope, target, kAsScannedJs, args);
    if (!again.ok()) return std::move(again).error();
    const Json* again_named = again->is_object() ? json_get(*again, "named") : nullptr;
    if (again_named != nullptr && again_named->is_boolean() && again_named->get<bool>()) return true;
  }
  auto backend = backend_id_of(scope, target);
  if (!backend) return false;
  auto ax = accessible_name(scope, target.session, *backend);
  return ax.has_value() && name_fits(*ax, name);
}

}  // namespace

std::optional<PageNode> node_as_scanned_with(NodeScope& scope, const std::optional<PageNode>& target,
                                             const ScanNames& names, AskedWith* with) {
  if (!target || names.number <= 0) return target;
  auto scanned = names.nodes.find(names.number);
  if (scanned == names.nodes.end() || scanned->second.session_id != target->session ||
      backend_id_of(scope, *target) != std::optional<int64_t>(scanned->second.backend_node))
    return target;
  auto same = as_scanned(scope, *target, names, with);
  if (same.ok() && !*same) return std::nullopt;
  return target;
}

}  // namespace qv

namespace qv {

constexpr std::string_view kChangedOnItsOwn =
    " - the page changed this on its own and may change it again; that press goes ahead where only this part then "
    "reads otherwise, in as many words as it has read before, and the rest still tells the item from every other item "
    "of its list";

std::string otherwise_refusal(NodeScope& scope, const ScanNames& names, std::string_view who) {
  if (names.items == nullptr || !names.items->otherwise) return std::string();
  const ItemNotes::Otherwise o = std::move(*names.items->otherwise);
  names.items->otherwise.reset();
  std::string parts;
  for (const ItemPart& p : item_parts(o.told, o.now))
    parts += format("{}{} now reads {}", parts.empty() ? "" : "; ", json_quote(p.was), json_quote(p.now));
  std::string out = format("{} reads otherwise than when last read: {} - pressing [{}] again presses it as it reads now",
                           who, parts, names.number);
  // The element of its name that the text read before now stands around
  // (not one whose own item read so already: the two read alike).
  int looked = 0;
  bool moved = false;
  for (const int64_t number : o.told.empty() ? std::vector<int64_t>() : namesake_numbers(names)) {
    const int levels = names.nodes.at(number).levels;
    const ItemReads* theirs = seen_of(names, number);
    if (levels <= 0 || (theirs != nullptr && !theirs->reads.empty() && theirs->reads.back() == o.told)) continue;
    if (++looked > kMostNamesakes) break;
    auto el = scanned_node(scope, names.nodes, names.mapping, number);
    if (!el) continue;
    auto text = call_on(scope, *el, row_function(), {{row_limits()}, {Json(false)}, {Json(false)}, {Json(levels)}});
    if (text.ok() && text->is_string() && row_key(text->get<std::string>()) == o.told) {
      out += format(" - what it read then stands around [{}] now", number);
      moved = true;
      // The model is told so: a press of that number goes ahead where it still reads so.
      if (ItemReads* found = seen_of(names, number); found != nullptr) {
        take_refusal(*found, o.told, false);
        found->read_at = std::chrono::steady_clock::now();
      }
      break;
    }
  }
  // The model is told what the item reads now: a press of it goes ahead
  // where it still reads so. Where the page changed it on its own (the
  // module did not act since its last reading, and the list did not move),
  // it is told so, and the part that changed may move on.
  ItemReads& seen = names.items->memory[o.key];
  if (take_refusal(seen, o.now, !moved && names.items->acted_at < seen.read_at)) out += kChangedOnItsOwn;
  seen.read_at = std::chrono::steady_clock::now();
  return out;
}

namespace {

// The item of the element `names.number`, when a press of it is watched
// (after_press.js): what the module read of it and how many boxes above it
// it is; none when nothing is watched.
ItemReads* watched_item(const std::optional<PageNode>& target, const ScanNames& names, int& levels) {
  if (names.items == nullptr) return nullptr;
  names.items->otherwise.reset();
  ItemReads* seen = seen_of(names, names.number);
  levels = item_levels_of(names, names.number);
  return seen == nullptr || !target || levels <= 0 ? nullptr : seen;
}

std::vector<NodeArg> watch_args(int levels) {
  return {{row_limits()}, {Json(levels)}, {Json(kSettleQuietMs)}, {Json(kSettleCapMs)}};
}

// The watcher of the press at `pressed_at` started: the next press of the
// item compares with what it reads then.
void press_watched(const ScanNames& names, ItemReads& seen, std::chrono::steady_clock::time_point pressed_at) {
  names.items->acted_at = pressed_at;
  // What the other items of its list read then: the page reading one of
  // them around it afterwards moved the list.
  std::vector<std::string> others;
  for (const int64_t number : namesake_numbers(names)) {
    if (others.size() >= static_cast<size_t>(kMostNamesakes)) break;
    const ItemReads* theirs = seen_of(names, number);
    if (theirs != nullptr && !theirs->reads.empty() && !theirs->reads.back().empty())
      others.push_back(theirs->reads.back());
  }
  keep_told_only(names.items->memory, &seen);
  seen.pressed = true;
  seen.others = std::move(others);
  // The reading the watch makes follows the press. A change after it is
  // the page's own where the page changed the item on its own before the
  // press; otherwise it may be the press's doing (a clock it started), and
  // only a change after a reading made since is the page's own.
  seen.read_at = seen_changing(seen) ? pressed_at + std::chrono::nanoseconds(1) : pressed_at;
}

}  // namespace

void after_press(NodeScope& scope, const std::optional<PageNode>& target, const ScanNames& names) {
  int levels = 0;
  ItemReads* seen = watched_item(target, names, levels);
  if (seen == nullptr) return;
  const auto pressed_at = std::chrono::steady_clock::now();
  if (call_on(scope, *target, kAfterPressJs, watch_args(levels)).ok()) press_watched(names, *seen, pressed_at);
}

Json after_click(NodeScope& scope, const std::optional<PageNode>& target, const ScanNames& names) {
  int levels = 0;
  ItemReads* seen = watched_item(target, names, levels);
  if (!target) return Json(nullptr);
  const auto pressed_at = std::chrono::steady_clock::now();
  auto answer = call_on(scope, *target, kAfterClickJs, watch_args(seen != nullptr ? levels : 0));
  if (!answer.ok() || !answer->is_object()) return Json(nullptr);
  const Json* watched = json_get(*answer, "watched");
  if (seen != nullptr && watched != nullptr && watched->is_boolean() && watched->get<bool>())
    press_watched(names, *seen, pressed_at);
  const Json* chosen = json_get(*answer, "chosen");
  return chosen != nullptr ? *chosen : Json(nullptr);
}

}  // namespace qv
