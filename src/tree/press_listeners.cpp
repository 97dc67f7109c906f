#include "tree/press_listeners.hpp"

namespace qv {

namespace {
constexpr const char* kGroup = "qv-press-listeners";
}  // namespace

bool is_press_event_type(std::string_view type) {
  return type == "dblclick" || type == "pointerdown" || type == "pointerup";
}

PressListeners read_press_listeners(CdpSession& s, const std::optional<std::string>& sid, int64_t document_node,
                                    double timeout_s) {
  PressListeners out;
  if (document_node < 0) return out;
  Json ask = Json::object();
  ask["backendNodeId"] = document_node;
  ask["objectGroup"] = kGroup;
  auto doc = cdp_call(s, "DOM.resolveNode", ask, sid, timeout_s);
  if (!doc.ok()) return out;
  const Json* object = json_get(*doc, "object");
  const Json* id = object ? json_get(*object, "objectId") : nullptr;
  if (id == nullptr || !id->is_string()) {
    Json release = Json::object();
    release["objectGroup"] = kGroup;
    (void)cdp_send(s, "Runtime.releaseObjectGroup", release, sid);
    return out;
  }
  Json params = Json::object();
  params["objectId"] = *id;
  params["depth"] = -1;
  params["pierce"] = true;
  auto listeners = cdp_call(s, "DOMDebugger.getEventListeners", params, sid, timeout_s);
  Json release = Json::object();
  release["objectGroup"] = kGroup;
  (void)cdp_send(s, "Runtime.releaseObjectGroup", release, sid);
  if (!listeners.ok()) return out;
  const Json* list = json_get(*listeners, "listeners");
  if (list == nullptr || !list->is_array()) return out;
  for (const Json& l : *list) {
    const Json* type = json_get(l, "type");
    const Json* node = json_get(l, "backendNodeId");
    if (type && type->is_string() && node && node->is_number_integer() &&
        is_press_event_type(type->get_ref<const std::string&>()))
      out.insert(node->get<int64_t>());
  }
  return out;
}

}  // namespace qv
