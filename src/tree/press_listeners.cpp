#include "tree/press_listeners.hpp"

#include <vector>

namespace qv {

namespace {

constexpr const char* kGroup = "qv-press-hints";
constexpr const char* kWorld = "qv-scan";
constexpr size_t kMostHoverPointers = 300;

// Run on the document in the scan's own world: the elements that a rule
// of the page's style sheets gives a pointer cursor on hover, with ":hover"
// taken out of the selector; a box holding another such element is left
// out. Style sheets of another origin cannot be read and are passed over.
constexpr const char* kHoverPointerFunction = R"js(function (most) {
  const found = new Set();
  const visit = (rules) => {
    for (const rule of rules) {
      if (found.size >= most) return;
      const text = rule.selectorText;
      if (text && text.includes(':hover') && rule.style && rule.style.cursor === 'pointer') {
        for (const one of text.split(',')) {
          if (!one.includes(':hover')) continue;
          // A rule for whatever is hovered ("*:hover", written ":hover")
          // says nothing of one element.
          if (/(^|[\s>+~(,])\*?:hover/.test(one.trim())) continue;
          const plain = one.replace(/:hover/g, '').trim();
          let nodes;
          try { nodes = this.querySelectorAll(plain); } catch (e) { continue; }
          for (const n of nodes) {
            found.add(n);
            if (found.size >= most) return;
          }
        }
      }
      if (rule.cssRules) visit(rule.cssRules);
    }
  };
  for (const sheet of this.styleSheets) {
    let rules = null;
    try { rules = sheet.cssRules; } catch (e) { continue; }
    if (rules) visit(rules);
  }
  // A box is left out when what it holds points or takes presses of its own.
  const holders = new Set();
  for (const n of found)
    for (let a = n.parentElement; a; a = a.parentElement)
      if (found.has(a)) holders.add(a);
  const controls = 'a[href], button, input, select, textarea, [tabindex], [role="button"], [role="link"]';
  return [...found].filter((n) => !holders.has(n) && !n.querySelector(controls));
})js";

void release(CdpSession& s, const std::optional<std::string>& sid) {
  Json p = Json::object();
  p["objectGroup"] = kGroup;
  (void)cdp_send(s, "Runtime.releaseObjectGroup", p, sid);
}

std::optional<std::string> object_id_of(const CdpResult<Json>& reply, std::string_view member) {
  if (!reply.ok()) return std::nullopt;
  const Json* object = json_get(*reply, member);
  const Json* id = object ? json_get(*object, "objectId") : nullptr;
  if (id == nullptr || !id->is_string()) return std::nullopt;
  return id->get<std::string>();
}

void read_listeners(CdpSession& s, const std::optional<std::string>& sid, int64_t document_node, double timeout_s,
                    PressHints& out) {
  Json ask = Json::object();
  ask["backendNodeId"] = document_node;
  ask["objectGroup"] = kGroup;
  const std::optional<std::string> doc = object_id_of(cdp_call(s, "DOM.resolveNode", ask, sid, timeout_s), "object");
  if (!doc) return;
  Json params = Json::object();
  params["objectId"] = *doc;
  params["depth"] = -1;
  params["pierce"] = true;
  auto listeners = cdp_call(s, "DOMDebugger.getEventListeners", params, sid, timeout_s);
  if (!listeners.ok()) return;
  const Json* list = json_get(*listeners, "listeners");
  if (list == nullptr || !list->is_array()) return;
  for (const Json& l : *list) {
    const Json* type = json_get(l, "type");
    const Json* node = json_get(l, "backendNodeId");
    if (type && type->is_string() && node && node->is_number_integer() &&
        is_press_event_type(type->get_ref<const std::string&>()))
      out.listens.insert(node->get<int64_t>());
  }
}

void read_hover_pointers(CdpSession& s, const std::optional<std::string>& sid, int64_t document_node,
                         const std::string& frame_id, double timeout_s, PressHints& out) {
  if (frame_id.empty()) return;
  Json world = Json::object();
  world["frameId"] = frame_id;
  world["worldName"] = kWorld;
  auto made = cdp_call(s, "Page.createIsolatedWorld", world, sid, timeout_s);
  const Json* context = made.ok() ? json_get(*made, "executionContextId") : nullptr;
  if (context == nullptr || !context->is_number_integer()) return;
  Json ask = Json::object();
  ask["backendNodeId"] = document_node;
  ask["objectGroup"] = kGroup;
  ask["executionContextId"] = *context;
  const std::optional<std::string> doc = object_id_of(cdp_call(s, "DOM.resolveNode", ask, sid, timeout_s), "object");
  if (!doc) return;
  Json call = Json::object();
  call["objectId"] = *doc;
  call["functionDeclaration"] = kHoverPointerFunction;
  Json arg = Json::object();
  arg["value"] = kMostHoverPointers;
  call["arguments"] = Json::array({arg});
  call["objectGroup"] = kGroup;
  auto listed = cdp_call(s, "Runtime.callFunctionOn", call, sid, timeout_s);
  const std::optional<std::string> array = object_id_of(listed, "result");
  if (!array) return;
  Json props = Json::object();
  props["objectId"] = *array;
  props["ownProperties"] = true;
  auto items = cdp_call(s, "Runtime.getProperties", props, sid, timeout_s);
  if (!items.ok()) return;
  const Json* result = json_get(*items, "result");
  if (result == nullptr || !result->is_array()) return;
  std::vector<CdpCommand> batch;
  for (const Json& p : *result) {
    const Json* value = json_get(p, "value");
    const Json* id = value ? json_get(*value, "objectId") : nullptr;
    const Json* subtype = value ? json_get(*value, "subtype") : nullptr;
    if (id == nullptr || !id->is_string() || subtype == nullptr || *subtype != "node") continue;
    Json d = Json::object();
    d["objectId"] = *id;
    batch.push_back(CdpCommand{"DOM.describeNode", std::move(d), sid, timeout_s});
    if (batch.size() >= kMostHoverPointers) break;
  }
  if (batch.empty()) return;
  for (const auto& reply : cdp_call_batch(s, batch)) {
    if (!reply.ok()) continue;
    const Json* node = json_get(*reply, "node");
    const Json* backend = node ? json_get(*node, "backendNodeId") : nullptr;
    if (backend && backend->is_number_integer()) out.hover_pointer.insert(backend->get<int64_t>());
  }
}

}  // namespace

bool is_press_event_type(std::string_view type) {
  return type == "dblclick" || type == "pointerdown" || type == "pointerup";
}

PressHints read_press_hints(CdpSession& s, const std::optional<std::string>& sid, int64_t document_node,
                            const std::string& frame_id, double timeout_s) {
  PressHints out;
  if (document_node < 0) return out;
  read_listeners(s, sid, document_node, timeout_s, out);
  read_hover_pointers(s, sid, document_node, frame_id, timeout_s, out);
  release(s, sid);
  return out;
}

}  // namespace qv
