#include "controller/press_target.hpp"

#include <algorithm>
#include <string>
#include <string_view>

#include "controller/browser_ops.hpp"
#include "core/text.hpp"
#include "tree/rows.hpp"

namespace qv {
namespace {

constexpr double kCallSeconds = 5.0;
// Elements above the hit compared with the scan line of a gone element.
constexpr int kNamedAncestors = 8;

// Whether the element `this`, or one of the few elements it sits in, is
// the element a scan line names: its tag (or role) and its name.
constexpr std::string_view kNamedFunction = R"JS(function (tag, role, name) {
  'use strict';
  const up = (n) => { const p = n.parentNode; return p && p.nodeType === 11 ? (p.host || null) : p; };
  const squash = (s) => String(s == null ? '' : s).replace(/\s+/g, ' ').trim();
  let want = squash(name), cut = false;
  for (const tail of ['\u2026', '...']) {
    if (want.endsWith(tail)) { want = want.slice(0, -tail.length).trim(); cut = true; break; }
  }
  const fits = (n) => cut ? n.startsWith(want) : n === want;
  const names = (el) => {
    const out = [el.getAttribute('aria-label'), el.innerText, el.textContent, el.getAttribute('placeholder'),
                 el.getAttribute('title'), el.getAttribute('alt'), el.getAttribute('value')];
    if (typeof el.value === 'string') out.push(el.value);
    for (const l of (el.labels || [])) out.push(l.innerText);
    const ids = String(el.getAttribute('aria-labelledby') || '').trim();
    if (ids) {
      const root = el.getRootNode();
      out.push(ids.split(/\s+/).map((id) => {
        const e = root.getElementById ? root.getElementById(id) : null;
        return e ? e.textContent : '';
      }).join(' '));
    }
    return out.map(squash);
  };
  for (let el = this, i = 0; el && el.nodeType === 1 && i < MOST; el = up(el), i++) {
    const kind = el.localName === tag || (role !== '' && squash(el.getAttribute('role')) === role);
    if (kind && (want === '' || names(el).some(fits))) return el;
  }
  return null;
})JS";

// How many elements shown in the root `this` sits in (its document or
// shadow root) have the tag or role and the name a scan line names, an
// element holding another one counted once (NAMED: the function above).
constexpr std::string_view kNamesakesFunction = R"JS(function (tag, role, name) {
  'use strict';
  const named = (NAMED);
  const squash = (s) => String(s == null ? '' : s).replace(/\s+/g, ' ').trim();
  const root = this.getRootNode ? this.getRootNode() : this.ownerDocument;
  const found = [];
  for (const el of root.querySelectorAll('*')) {
    if (el.localName !== tag && (role === '' || squash(el.getAttribute('role')) !== role)) continue;
    if (named.call(el, tag, role, name) !== el || el.getClientRects().length === 0) continue;
    found.push(el);
    if (found.length > MOST) return found.length;
  }
  return found.filter((el) => !found.some((other) => other !== el && el.contains(other))).length;
})JS";

// The document of the node `this`.
constexpr std::string_view kOwnerDocumentFunction = R"JS(function () { return this.ownerDocument || this; })JS";

// A page function with its limit (MOST in its text) written in.
template <typename N>
std::string with_limit(std::string_view fn, N most) {
  std::string f(fn);
  f.replace(f.find("MOST"), 4, std::to_string(most));
  return f;
}

std::optional<int64_t> integer_of(const Json& obj, std::string_view key) {
  const Json* v = json_get(obj, key);
  return v != nullptr && v->is_number_integer() ? json_to_i64(*v) : std::nullopt;
}

const std::string& named_function() {
  static const std::string fn = with_limit(kNamedFunction, kNamedAncestors);
  return fn;
}

// Namesakes counted at most (more are as many as this, plus one).
constexpr int kMostNamesakes = 64;

const std::string& namesakes_function() {
  static const std::string fn = [] {
    std::string f = with_limit(kNamesakesFunction, kMostNamesakes);
    f.replace(f.find("NAMED"), 5, named_function());
    return f;
  }();
  return fn;
}

// The nearest of the few elements `this` sits in (itself first) whose tag
// or role is the one a scan line names.
constexpr std::string_view kKindFunction = R"JS(function (tag, role) {
  'use strict';
  const up = (n) => { const p = n.parentNode; return p && p.nodeType === 11 ? (p.host || null) : p; };
  const squash = (s) => String(s == null ? '' : s).replace(/\s+/g, ' ').trim();
  for (let el = this, i = 0; el && el.nodeType === 1 && i < MOST; el = up(el), i++)
    if (el.localName === tag || (role !== '' && squash(el.getAttribute('role')) === role)) return el;
  return null;
})JS";

const std::string& kind_function() {
  static const std::string fn = with_limit(kKindFunction, kNamedAncestors);
  return fn;
}

// The browser's accessible name of a node (what it counts inside it too:
// the text of an image, the label of a drawing); nullopt when it has none.
std::optional<std::string> accessible_name(NodeScope& scope, const std::string& session, int64_t backend) {
  Json p = Json::object();
  p["backendNodeId"] = backend;
  p["fetchRelatives"] = false;
  auto reply = session_call_text(scope.session(), session, "Accessibility.getPartialAXTree", p, kCallSeconds);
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

// How many of the scan's lines name an element of this tag or role and
// this name.
size_t scan_namesakes(const Json& mapping, const std::string& tag, const std::string& role, const std::string& name) {
  size_t count = 0;
  if (!mapping.is_object()) return count;
  for (const auto& [key, entry] : mapping.items()) {
    if (key == "1" || !entry.is_object() || json_str_or(entry, "name") != name) continue;
    if (json_str_or(entry, "tag") == tag || (!role.empty() && json_str_or(entry, "role") == role)) ++count;
  }
  return count;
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
  auto reply = session_call_text(scope.session(), el.session, "Accessibility.queryAXTree", p, kCallSeconds);
  const Json* nodes = reply.ok() ? json_get(*reply, "nodes") : nullptr;
  if (nodes == nullptr || !nodes->is_array()) return 0;
  return static_cast<size_t>(std::count_if(nodes->begin(), nodes->end(), [](const Json& n) {
    const Json* ignored = json_get(n, "ignored");
    return ignored == nullptr || !ignored->is_boolean() || !ignored->get<bool>();
  }));
}

// Whether an element drawn since the scan, with the scan line's tag or role
// and name, stands in for the scan's node: lists repeat their names on
// every row, so only a name of its own, in the scan and on the page now,
// and a row that reads as the scan's row show that it is the same element
// drawn anew, not another row's.
Result<bool> stands_in(NodeScope& scope, const PageNode& el, const ScanNames& names, const std::string& tag,
                       const std::string& role, const std::string& name) {
  if (collapse_ws(name).empty() || scan_namesakes(names.mapping, tag, role, name) > 1) return false;
  auto count = call_on(scope, el, namesakes_function(), {{Json(tag)}, {Json(role)}, {Json(name)}});
  if (!count.ok()) return std::move(count).error();
  if (!count->is_number() || count->get<double>() > 1.0) return false;
  const bool cut = ends_with(name, "\u2026") || ends_with(name, "...");
  if (!role.empty() && !cut && ax_namesakes(scope, el, role, name) > 1) return false;
  auto row = call_on(scope, el, row_function());
  if (!row.ok()) return std::move(row).error();
  if (!row->is_string()) return false;
  auto scanned = names.nodes.find(names.number);
  const std::string& was = scanned != names.nodes.end() ? scanned->second.row : std::string();
  return row_key(row->get<std::string>()) == was;
}

}  // namespace

// Whether the node `el` (or one it sits in) is the one the scan line of
// `names.number` names: its tag or role, and its name as the page shows it
// or as the browser names it for assistive technology; and that it stands
// in for the scan's node (`stands_in`).
Result<bool> is_named_element(NodeScope& scope, const PageNode& el, const ScanNames& names) {
  const Json* entry = json_get(names.mapping, std::to_string(names.number));
  if (entry == nullptr) return false;
  const PageNode* node = &el;
  const std::string tag = json_str_or(*entry, "tag"), role = json_str_or(*entry, "role");
  const std::string name = json_str_or(*entry, "name");
  auto named = node_from(scope, *node, named_function(), {{Json(tag)}, {Json(role)}, {Json(name)}});
  if (!named.ok()) return std::move(named).error();
  if (*named) return stands_in(scope, **named, names, tag, role, name);
  auto kind = node_from(scope, *node, kind_function(), {{Json(tag)}, {Json(role)}});
  if (!kind.ok() || !*kind) return false;
  auto backend = backend_id_of(scope, **kind);
  if (!backend) return false;
  auto ax = accessible_name(scope, (*kind)->session, *backend);
  if (!ax.has_value() || !name_fits(*ax, name)) return false;
  return stands_in(scope, **kind, names, tag, role, name);
}


}  // namespace qv
