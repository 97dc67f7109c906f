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

// The listeners of every node of the document, from its object in the page's
// world.
CdpCommand listeners_command(const std::optional<std::string>& sid, const std::string& document, double timeout_s) {
  Json params = Json::object();
  params["objectId"] = document;
  params["depth"] = -1;
  params["pierce"] = true;
  return CdpCommand{"DOMDebugger.getEventListeners", std::move(params), sid, timeout_s};
}

void take_listeners(const CdpResult<Json>& reply, PressHints& out) {
  if (!reply.ok()) return;
  const Json* list = json_get(*reply, "listeners");
  if (list == nullptr || !list->is_array()) return;
  for (const Json& l : *list) {
    const Json* type = json_get(l, "type");
    const Json* node = json_get(l, "backendNodeId");
    if (type && type->is_string() && node && node->is_number_integer() &&
        is_press_event_type(type->get_ref<const std::string&>()))
      out.listens.insert(node->get<int64_t>());
  }
}

// The backend ids of the elements in the array `array` (an object id).
void take_hover_pointers(CdpSession& s, const std::optional<std::string>& sid, const std::string& array,
                         double timeout_s, PressHints& out) {
  Json props = Json::object();
  props["objectId"] = array;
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
  // First the document in the page's world and the scan's own world, asked
  // together; then the listeners and the document in the scan's world.
  Json resolve = Json::object();
  resolve["backendNodeId"] = document_node;
  resolve["objectGroup"] = kGroup;
  std::vector<CdpCommand> first{CdpCommand{"DOM.resolveNode", resolve, sid, timeout_s}};
  if (!frame_id.empty()) {
    Json world = Json::object();
    world["frameId"] = frame_id;
    world["worldName"] = kWorld;
    first.push_back(CdpCommand{"Page.createIsolatedWorld", std::move(world), sid, timeout_s});
  }
  const std::vector<CdpResult<Json>> made = cdp_call_batch(s, first);
  std::vector<CdpCommand> second;
  if (const std::optional<std::string> doc = object_id_of(made[0], "object"))
    second.push_back(listeners_command(sid, *doc, timeout_s));
  const bool listeners_asked = !second.empty();
  const Json* context = made.size() > 1 && made[1].ok() ? json_get(*made[1], "executionContextId") : nullptr;
  if (context != nullptr && context->is_number_integer()) {
    resolve["executionContextId"] = *context;
    second.push_back(CdpCommand{"DOM.resolveNode", resolve, sid, timeout_s});
  }
  if (second.empty()) {
    release(s, sid);
    return out;
  }
  const std::vector<CdpResult<Json>> got = cdp_call_batch(s, second);
  if (listeners_asked) take_listeners(got[0], out);
  if (second.size() > (listeners_asked ? 1u : 0u)) {
    if (const std::optional<std::string> doc = object_id_of(got.back(), "object")) {
      Json call = Json::object();
      call["objectId"] = *doc;
      call["functionDeclaration"] = kHoverPointerFunction;
      Json arg = Json::object();
      arg["value"] = kMostHoverPointers;
      call["arguments"] = Json::array({arg});
      call["objectGroup"] = kGroup;
      auto listed = cdp_call(s, "Runtime.callFunctionOn", call, sid, timeout_s);
      const Json* result = listed.ok() ? json_get(*listed, "result") : nullptr;
      const Json* shown = result ? json_get(*result, "description") : nullptr;
      // An empty array needs no second look.
      const bool empty = shown && shown->is_string() && shown->get_ref<const std::string&>() == "Array(0)";
      if (const std::optional<std::string> array = object_id_of(listed, "result"); array && !empty)
        take_hover_pointers(s, sid, *array, timeout_s, out);
    }
  }
  release(s, sid);
  return out;
}

}  // namespace qv
