#include "tree/press_listeners.hpp"

#include <mutex>
#include <unordered_map>
#include <vector>

#include "browser/own_worlds.hpp"
#include "tree/hover_pointer_js.hpp"

namespace qv {

namespace {

constexpr const char* kGroup = "qv-press-hints";
// The documents' objects kept from scan to scan (they go with their page).
constexpr const char* kDocumentGroup = "qv-press-documents";
constexpr const char* kWorld = "qv-scan";
constexpr size_t kMostHoverPointers = 300;

// Per session and frame, what a scan keeps for the next one: the page
// world's object of the document (backend id `document_node`); the scan's
// own world is kept with the program's other worlds. Both are told by the
// browser, which drops them with the page they belong to.
struct KnownWorld {
  int64_t document_node = -1;
  std::string document;
};

struct KnownWorlds {
  std::mutex mu;
  std::unordered_map<std::string, KnownWorld> by_key;
};

KnownWorlds& known_worlds() {
  static auto* w = new KnownWorlds();
  return *w;
}

KnownWorld known_world(const std::string& key) {
  std::lock_guard<std::mutex> g(known_worlds().mu);
  auto it = known_worlds().by_key.find(key);
  return it == known_worlds().by_key.end() ? KnownWorld{} : it->second;
}

void keep_known(const std::string& key, const KnownWorld& known) {
  std::lock_guard<std::mutex> g(known_worlds().mu);
  auto& all = known_worlds().by_key;
  if (all.size() >= 256 && !all.contains(key)) all.clear();
  all[key] = known;
}

// Whether a call failed because what it named is gone (an object or a world
// of a page that moved on), not by time-out or a lost connection.
bool gone(const CdpResult<Json>& reply) {
  return !reply.ok() && reply.error().kind == CdpErrorKind::Call && !reply.error().timed_out &&
         !reply.error().interrupted;
}

// The hover rules' elements, as an array in the scan's world `world`.
CdpCommand hover_command(const std::optional<std::string>& sid, int64_t world, double timeout_s) {
  Json call = Json::object();
  call["executionContextId"] = world;
  call["functionDeclaration"] = std::string(kHoverPointerJs);
  Json arg = Json::object();
  arg["value"] = kMostHoverPointers;
  call["arguments"] = Json::array({arg});
  call["objectGroup"] = kGroup;
  return CdpCommand{"Runtime.callFunctionOn", std::move(call), sid, timeout_s};
}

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
    if (!type || !type->is_string() || !node || !node->is_number_integer()) continue;
    const std::string& t = type->get_ref<const std::string&>();
    if (t == "click") out.click.insert(node->get<int64_t>());
    if (t == "beforeinput") out.before_input.insert(node->get<int64_t>());
    if (!is_press_event_type(t)) continue;
    const int64_t id = node->get<int64_t>();
    out.listens.insert(id);
    (t == "dblclick" ? out.double_press : out.pointer_press).insert(id);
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
  const std::string key = sid.value_or(std::string()) + "\n" + frame_id;
  KnownWorld known = known_world(key);
  if (known.document_node != document_node) known.document.clear();
  known.document_node = document_node;
  const std::string session = sid.value_or(std::string());
  int64_t world = frame_id.empty() ? -1 : kept_world(session, frame_id, kWorld).value_or(-1);
  // Two questions go side by side, each in one or two steps: the listeners,
  // asked on the document's object in the page's world (found first unless
  // kept from an earlier scan), and the hover rules, read in the scan's own
  // world (made first unless kept). A kept object or world that is gone
  // (the page moved on) is found or made anew once; a question the page
  // leaves unanswered or refuses otherwise is left out.
  enum class Ask { listeners, resolve, hover, world };
  bool listeners_done = false, resolved = false;
  bool hover_done = frame_id.empty(), world_made = false;
  std::optional<std::string> array;
  for (int round = 0; round < 4 && !(listeners_done && hover_done); ++round) {
    std::vector<CdpCommand> batch;
    std::vector<Ask> asked;
    if (!listeners_done) {
      if (!known.document.empty()) {
        batch.push_back(listeners_command(sid, known.document, timeout_s));
        asked.push_back(Ask::listeners);
      } else {
        Json resolve = Json::object();
        resolve["backendNodeId"] = document_node;
        resolve["objectGroup"] = kDocumentGroup;
        batch.push_back(CdpCommand{"DOM.resolveNode", std::move(resolve), sid, timeout_s});
        asked.push_back(Ask::resolve);
      }
    }
    if (!hover_done) {
      if (world >= 0) {
        batch.push_back(hover_command(sid, world, timeout_s));
        asked.push_back(Ask::hover);
      } else {
        Json make = Json::object();
        make["frameId"] = frame_id;
        make["worldName"] = kWorld;
        batch.push_back(CdpCommand{"Page.createIsolatedWorld", std::move(make), sid, timeout_s});
        asked.push_back(Ask::world);
      }
    }
    const std::vector<CdpResult<Json>> got = cdp_call_batch(s, batch);
    for (size_t k = 0; k < asked.size(); ++k) {
      const CdpResult<Json>& reply = got[k];
      switch (asked[k]) {
        case Ask::listeners:
          if (reply.ok() || !gone(reply) || resolved) listeners_done = true;
          if (reply.ok()) take_listeners(reply, out);
          else known.document.clear();
          break;
        case Ask::resolve:
          resolved = true;
          if (std::optional<std::string> doc = object_id_of(reply, "object")) known.document = std::move(*doc);
          else listeners_done = true;
          break;
        case Ask::hover:
          if (reply.ok() || !gone(reply) || world_made) hover_done = true;
          if (reply.ok()) {
            const Json* result = json_get(*reply, "result");
            const Json* shown = result ? json_get(*result, "description") : nullptr;
            // An empty array needs no second look.
            const bool empty = shown && shown->is_string() && shown->get_ref<const std::string&>() == "Array(0)";
            if (!empty) array = object_id_of(reply, "result");
          } else {
            forget_world(session, frame_id, kWorld, world);
            world = -1;
          }
          break;
        case Ask::world: {
          world_made = true;
          const Json* context = reply.ok() ? json_get(*reply, "executionContextId") : nullptr;
          if (context != nullptr && context->is_number_integer()) {
            world = context->get<int64_t>();
            keep_world(session, frame_id, kWorld, world);
          } else {
            hover_done = true;
          }
          break;
        }
      }
    }
  }
  if (array) take_hover_pointers(s, sid, *array, timeout_s, out);
  keep_known(key, known);
  release(s, sid);
  return out;
}

}  // namespace qv
