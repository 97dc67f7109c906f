#include "tree/text_watch.hpp"

#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/text.hpp"

namespace qv {
namespace {

constexpr const char* kWorld = "qv-watch";
constexpr const char* kGroup = "qv-text-watch";
constexpr double kTimeout = 2.0;

// Installed in the scan's world of a frame: observers on the document and,
// where `deep`, its same-renderer frames' documents and open shadow roots
// (those found when it starts), each text node's first two texts kept, elements whose children
// changed otherwise than one text put in another's place noted (for a shadow
// root's own children, its host). It ends by
// itself a minute on, should no scan take it.
constexpr const char* kStartJs = R"JS((most, chars, deep) => {
  const old = globalThis.__qvTextWatch;
  if (old) old.stop();
  const w = { texts: new Map(), redrawn: new Set(), chars: 0, over: false };
  const until = Date.now() + 60000;
  // A text written again as it was is no change.
  const note = (node, text) => {
    const seen = w.texts.get(node) || [];
    if (seen.length < 2 && seen[seen.length - 1] !== text) {
      seen.push(text);
      w.texts.set(node, seen);
      w.chars += text.length;
    }
    if (w.texts.size > most || w.chars > chars || w.redrawn.size > most) w.over = true;
  };
  const take = (records) => {
    for (const r of records) {
      if (w.over) return;
      if (r.type === 'characterData') {
        note(r.target, r.oldValue == null ? '' : r.oldValue);
      } else if (r.type === 'childList' && r.removedNodes.length === 1 && r.addedNodes.length === 1 &&
                 r.removedNodes[0].nodeType === 3 && r.addedNodes[0].nodeType === 3) {
        const gone = r.removedNodes[0];
        const seen = (w.texts.get(gone) || []).concat([gone.data]);
        for (const text of seen) note(r.addedNodes[0], text);
      } else {
        // A shadow tree's top boxes stand under its host in a snapshot.
        w.redrawn.add(r.target.nodeType === 11 && r.target.host ? r.target.host : r.target);
        if (w.redrawn.size > most) w.over = true;
      }
    }
  };
  const observer = new MutationObserver((records) => {
    if (Date.now() > until) w.stop();
    else take(records);
  });
  w.observer = observer;
  w.take = take;
  w.stop = () => {
    observer.disconnect();
    if (globalThis.__qvTextWatch === w) delete globalThis.__qvTextWatch;
  };
  const options = { subtree: true, childList: true, characterData: true, characterDataOldValue: true,
                    attributes: true, attributeFilter: ['alt'] };
  const watch = (root, depth) => {
    observer.observe(root, options);
    if (!deep) return;
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_ELEMENT);
    for (let e = walker.nextNode(); e; e = walker.nextNode()) {
      if (e.shadowRoot) watch(e.shadowRoot, depth);
      if (depth < 8 && (e.localName === 'iframe' || e.localName === 'frame')) {
        let d = null;
        try { d = e.contentDocument; } catch (_) { d = null; }
        if (d) watch(d, depth + 1);
      }
    }
  };
  watch(document, 0);
  globalThis.__qvTextWatch = w;
  return true;
})JS";

// Ends the watch and hands over what it saw: [texts as JSON, its nodes...,
// the elements redrawn...], or 0 where there is nothing to tell.
constexpr const char* kTakeJs = R"JS(() => {
  const w = globalThis.__qvTextWatch;
  if (!w) return 0;
  w.take(w.observer.takeRecords());
  w.stop();
  if (w.over || w.texts.size === 0) return 0;
  const nodes = [], texts = [];
  // Nodes put out since are told too: the snapshot may hold them.
  for (const [node, seen] of w.texts) {
    nodes.push(node);
    texts.push(seen);
  }
  const redrawn = [...w.redrawn].filter((e) => e.isConnected && e.nodeType === 1);
  if (nodes.length === 0) return 0;
  return [JSON.stringify({ texts, redrawn: redrawn.length })].concat(nodes, redrawn);
})JS";

// Ends the watch where no scan takes it.
constexpr const char* kEndJs = R"JS(() => { if (globalThis.__qvTextWatch) globalThis.__qvTextWatch.stop(); })JS";

CdpResult<Json> call_in(CdpSession& s, const TextWatch& watch, const char* fn, Json args, bool by_value) {
  Json call = Json::object();
  call["executionContextId"] = watch.world;
  call["functionDeclaration"] = fn;
  call["arguments"] = std::move(args);
  call["returnByValue"] = by_value;
  if (!by_value) call["objectGroup"] = kGroup;
  return cdp_call(s, "Runtime.callFunctionOn", call, watch.session, kTimeout);
}

Json number_arg(int n) {
  Json a = Json::object();
  a["value"] = n;
  return a;
}

}  // namespace

namespace {
std::mutex frames_mutex;
std::unordered_map<std::string, std::vector<std::string>> frames_of_pages;
}  // namespace

void keep_watched_frames(const std::string& page_session, std::vector<std::string> frames) {
  if (frames.size() > kMostWatchedFrames) frames.resize(kMostWatchedFrames);
  std::lock_guard<std::mutex> lock(frames_mutex);
  // Pages long gone leave their sessions behind: a few hundred are kept.
  if (frames_of_pages.size() > 256 && !frames_of_pages.contains(page_session)) frames_of_pages.clear();
  frames_of_pages[page_session] = std::move(frames);
}

namespace {
std::unordered_map<std::string, bool> deep_sessions;
}  // namespace

void keep_watch_reach(const std::string& session, bool deep) {
  std::lock_guard<std::mutex> lock(frames_mutex);
  if (deep_sessions.size() > 1024 && !deep_sessions.contains(session)) deep_sessions.clear();
  deep_sessions[session] = deep;
}

std::vector<std::string> watched_frames(const std::string& page_session) {
  std::lock_guard<std::mutex> lock(frames_mutex);
  auto it = frames_of_pages.find(page_session);
  return it == frames_of_pages.end() ? std::vector<std::string>() : it->second;
}

namespace {

// The world a session's watch last ran in and the document it was made
// for: the next watch starts there without waiting, and is trusted only
// where the frame still holds that document once it is taken.
struct WatchWorld {
  int64_t document = -1;  // the document's backend node id
  int64_t world = -1;
};
std::unordered_map<std::string, WatchWorld> watch_worlds;

std::optional<WatchWorld> watch_world_of(const std::string& sid) {
  std::lock_guard<std::mutex> lock(frames_mutex);
  auto it = watch_worlds.find(sid);
  return it == watch_worlds.end() ? std::nullopt : std::optional<WatchWorld>(it->second);
}

void keep_watch_world(const std::string& sid, std::optional<WatchWorld> w) {
  std::lock_guard<std::mutex> lock(frames_mutex);
  if (!w) {
    watch_worlds.erase(sid);
    return;
  }
  if (watch_worlds.size() > 1024 && !watch_worlds.contains(sid)) watch_worlds.clear();
  watch_worlds[sid] = std::move(*w);
}

}  // namespace

TextWatch start_text_watch(CdpSession& s, const std::optional<std::string>& session) {
  TextWatch watch{session, -1, -1};
  const std::string sid = session.value_or(std::string());
  // Its world is made once a scan has read the session (take_text_watch):
  // a renderer that does not answer holds no scan here.
  const std::optional<WatchWorld> kept = watch_world_of(sid);
  if (!kept) return watch;
  bool deep = false;
  {
    std::lock_guard<std::mutex> lock(frames_mutex);
    auto it = deep_sessions.find(sid);
    deep = it != deep_sessions.end() && it->second;
  }
  Json reach = Json::object();
  reach["value"] = deep;
  Json call = Json::object();
  call["executionContextId"] = kept->world;
  call["functionDeclaration"] = kStartJs;
  call["arguments"] = Json::array({number_arg(kMostWatchedTexts), number_arg(kMostWatchedChars), std::move(reach)});
  call["returnByValue"] = true;
  // Sent without waiting: a renderer still busy with what came before
  // starts the watch once it is free, and the scan's wait runs meanwhile.
  if (!cdp_send(s, "Runtime.callFunctionOn", call, session).ok()) return watch;
  watch.world = kept->world;
  watch.document = kept->document;
  return watch;
}

void end_text_watch(CdpSession& s, TextWatch& watch) {
  if (watch.world < 0) return;
  Json call = Json::object();
  call["executionContextId"] = watch.world;
  call["functionDeclaration"] = kEndJs;
  (void)cdp_send(s, "Runtime.callFunctionOn", call, watch.session);
  watch.world = -1;
}

WatchedTexts take_text_watch(CdpSession& s, TextWatch& watch, int64_t document, const std::string& frame_id) {
  WatchedTexts out;
  const std::string sid = watch.session.value_or(std::string());
  CdpResult<Json> taken = watch.world >= 0 ? call_in(s, watch, kTakeJs, Json::array(), false)
                                           : CdpResult<Json>(Json::object());
  const bool started = watch.world >= 0;
  watch.world = -1;
  // The world answers for the frame's document only where the scan read
  // the one it was made for (a page kept for going back answers too); for
  // another, one is made for the next scan.
  const std::optional<WatchWorld> kept = watch_world_of(sid);
  if (document >= 0 && !frame_id.empty() && (!kept || kept->document != document || (started && !taken.ok()))) {
    Json make = Json::object();
    make["frameId"] = frame_id;
    make["worldName"] = kWorld;
    auto made = cdp_call(s, "Page.createIsolatedWorld", make, watch.session, kTimeout);
    const Json* context = made.ok() ? json_get(*made, "executionContextId") : nullptr;
    keep_watch_world(sid, context != nullptr && context->is_number_integer()
                              ? std::optional<WatchWorld>(WatchWorld{document, context->get<int64_t>()})
                              : std::nullopt);
  }
  if (!started || !taken.ok() || document < 0 || document != watch.document) {
    Json release = Json::object();
    release["objectGroup"] = kGroup;
    if (started) (void)cdp_send(s, "Runtime.releaseObjectGroup", release, watch.session);
    return out;
  }
  const Json* result = taken.ok() ? json_get(*taken, "result") : nullptr;
  const Json* id = result ? json_get(*result, "objectId") : nullptr;
  if (id == nullptr || !id->is_string()) return out;
  Json props = Json::object();
  props["objectId"] = *id;
  props["ownProperties"] = true;
  auto items = cdp_call(s, "Runtime.getProperties", props, watch.session, kTimeout);
  const Json* list = items.ok() ? json_get(*items, "result") : nullptr;
  // The members by index: the texts first, then the nodes.
  std::vector<const Json*> members;
  if (list != nullptr && list->is_array())
    for (const Json& p : *list) {
      const Json* name = json_get(p, "name");
      auto index = name && name->is_string() ? parse_int_strict(name->get<std::string>()) : std::nullopt;
      if (!index || *index < 0 || *index > 2 * kMostWatchedTexts + 1) continue;
      if (members.size() <= static_cast<size_t>(*index)) members.resize(static_cast<size_t>(*index) + 1, nullptr);
      members[static_cast<size_t>(*index)] = json_get(p, "value");
    }
  const Json* head = members.empty() || members[0] == nullptr ? nullptr : json_get(*members[0], "value");
  Result<Json> told = head && head->is_string() ? parse_json(head->get<std::string>()) : Error::msg("no texts");
  const Json* texts = told.ok() ? json_get(*told, "texts") : nullptr;
  const Json* redrawn = told.ok() ? json_get(*told, "redrawn") : nullptr;
  std::vector<CdpCommand> batch;
  for (size_t k = 1; k < members.size(); ++k) {
    const Json* object = members[k] ? json_get(*members[k], "objectId") : nullptr;
    Json d = Json::object();
    if (object != nullptr) d["objectId"] = *object;
    batch.push_back(CdpCommand{"DOM.describeNode", std::move(d), watch.session, kTimeout});
  }
  if (texts == nullptr || !texts->is_array() || redrawn == nullptr || !redrawn->is_number_integer() ||
      batch.size() != texts->size() + redrawn->get<size_t>()) {
    batch.clear();
  }
  const std::vector<CdpResult<Json>> described = batch.empty() ? std::vector<CdpResult<Json>>() : cdp_call_batch(s, batch);
  Json release = Json::object();
  release["objectGroup"] = kGroup;
  (void)cdp_send(s, "Runtime.releaseObjectGroup", release, watch.session);
  std::vector<int64_t> backends;
  for (const auto& reply : described) {
    const Json* node = reply.ok() ? json_get(*reply, "node") : nullptr;
    const Json* backend = node ? json_get(*node, "backendNodeId") : nullptr;
    // A node that cannot be placed leaves what the watch saw untold.
    if (backend == nullptr || !backend->is_number_integer()) return {};
    backends.push_back(backend->get<int64_t>());
  }
  for (size_t k = 0; k < backends.size(); ++k) {
    if (k >= texts->size()) {
      out.redrawn.insert(backends[k]);
      continue;
    }
    const Json& seen = (*texts)[k];
    if (!seen.is_array() || seen.empty() || !seen[0].is_string()) return {};
    out.start[backends[k]] = seen[0].get<std::string>();
    if (seen.size() > 1 && seen[1].is_string()) out.later[backends[k]] = seen[1].get<std::string>();
  }
  return out;
}

}  // namespace qv
