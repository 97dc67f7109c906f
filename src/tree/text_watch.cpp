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
// The longest a scan's start waits to make the world of a document it has
// not watched yet.
constexpr double kMakeTimeout = 0.5;
// Documents of at most this many nodes at the last scan are looked through
// for shadow roots and frames at every watch's start.
constexpr size_t kLookEverywhereNodes = 4096;

// Installed in the scan's world of a frame: observers on the document, on
// the closed shadow roots handed to it (`roots`) and, where `deep`, on its
// same-renderer frames' documents and open shadow roots (those found when
// it starts), each text node's first two texts kept, elements whose children
// changed otherwise than one text put in another's place noted (for a shadow
// root's own children, its host). It ends by
// itself a minute on, should no scan take it.
constexpr const char* kStartJs = R"JS((most, chars, deep, ...roots) => {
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
  for (const root of roots) watch(root, 0);
  globalThis.__qvTextWatch = w;
  return true;
})JS";

// Ends the watch and hands over what it saw: [texts as JSON, the document
// it watched, its nodes..., the elements redrawn...], or 0 where there is
// nothing to tell.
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
  return [JSON.stringify({ texts, redrawn: redrawn.length }), document].concat(nodes, redrawn);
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

std::vector<std::string> watched_frames(const std::string& page_session) {
  std::lock_guard<std::mutex> lock(frames_mutex);
  auto it = frames_of_pages.find(page_session);
  return it == frames_of_pages.end() ? std::vector<std::string>() : it->second;
}

namespace {

// How many documents the frames of a session have committed so far.
uint64_t commits_of(const CdpSession& s, const std::string& sid) {
  auto it = s.documents_committed.find(sid);
  return it == s.documents_committed.end() ? 0 : it->second;
}

// What a session's last scan met (whether shadow roots or frames, and the
// hosts of closed shadow roots by backend node id), and the documents its
// frames had then committed: a reach of other documents tells nothing.
struct WatchReach {
  bool deep = false;
  std::vector<int64_t> closed;
  size_t nodes = 0;
  uint64_t commits = 0;
};
std::unordered_map<std::string, WatchReach> reach_of_sessions;

// The world a session's watch last ran in, and the documents its frames
// had committed when it was made: the next watch starts there without
// waiting while none has committed since. What the world reports is
// trusted only where the document it watched is the one the scan read.
struct WatchWorld {
  int64_t world = -1;
  uint64_t commits = 0;
};
std::unordered_map<std::string, WatchWorld> watch_worlds;

std::optional<WatchWorld> watch_world_of(const std::string& sid) {
  std::lock_guard<std::mutex> lock(frames_mutex);
  auto it = watch_worlds.find(sid);
  return it == watch_worlds.end() ? std::nullopt : std::optional<WatchWorld>(it->second);
}

void keep_watch_world(const std::string& sid, WatchWorld w) {
  std::lock_guard<std::mutex> lock(frames_mutex);
  if (watch_worlds.size() > 1024 && !watch_worlds.contains(sid)) watch_worlds.clear();
  watch_worlds[sid] = w;
}

std::optional<WatchReach> reach_of(const std::string& sid) {
  std::lock_guard<std::mutex> lock(frames_mutex);
  auto it = reach_of_sessions.find(sid);
  return it == reach_of_sessions.end() ? std::nullopt : std::optional<WatchReach>(it->second);
}

// Makes the watch's world in the session's main frame (whose id is its
// target's where the session is attached to one), waiting for it: the
// first scan of a document has none yet.
std::optional<WatchWorld> make_world(CdpSession& s, const std::optional<std::string>& session, uint64_t commits) {
  const std::string sid = session.value_or(std::string());
  std::string frame;
  for (const auto& [target, attached] : s.attached_sessions)
    if (attached == sid) frame = target;
  // A renderer that left a question unanswered, and has not answered it
  // since, would hold the scan's start as long: no world is made there.
  if (s.silent_frames.contains(frame) || s.silent_frames.contains(sid)) return std::nullopt;
  for (const auto& [id, asked_of] : s.timed_out_calls)
    if (asked_of == sid) return std::nullopt;
  if (frame.empty()) {
    auto tree = cdp_call(s, "Page.getFrameTree", Json::object(), session, kMakeTimeout);
    const Json* top = tree.ok() ? json_get(*tree, "frameTree") : nullptr;
    const Json* f = top ? json_get(*top, "frame") : nullptr;
    const Json* id = f ? json_get(*f, "id") : nullptr;
    if (id == nullptr || !id->is_string()) return std::nullopt;
    frame = id->get<std::string>();
  }
  Json make = Json::object();
  make["frameId"] = frame;
  make["worldName"] = kWorld;
  auto made = cdp_call(s, "Page.createIsolatedWorld", make, session, kMakeTimeout);
  const Json* context = made.ok() ? json_get(*made, "executionContextId") : nullptr;
  if (context == nullptr || !context->is_number_integer()) return std::nullopt;
  WatchWorld w{context->get<int64_t>(), commits};
  keep_watch_world(sid, w);
  return w;
}

// The closed shadow roots of the hosts in `reach`, as the browser tells
// them, as objects of the world in the watch's object group; those the
// browser no longer finds are left out.
Json closed_roots_in(CdpSession& s, const std::optional<std::string>& session, const WatchReach& reach,
                     int64_t world) {
  Json args = Json::array();
  std::vector<CdpCommand> hosts;
  for (int64_t backend : reach.closed) {
    Json describe = Json::object();
    describe["backendNodeId"] = backend;
    describe["depth"] = 0;
    hosts.push_back(CdpCommand{"DOM.describeNode", std::move(describe), session, kTimeout});
  }
  std::vector<CdpCommand> roots;
  for (const auto& reply : hosts.empty() ? std::vector<CdpResult<Json>>() : cdp_call_batch(s, hosts)) {
    const Json* node = reply.ok() ? json_get(*reply, "node") : nullptr;
    const Json* shadows = node ? json_get(*node, "shadowRoots") : nullptr;
    if (shadows == nullptr || !shadows->is_array()) continue;
    for (const Json& root : *shadows) {
      const Json* kind = json_get(root, "shadowRootType");
      const Json* backend = json_get(root, "backendNodeId");
      if (kind == nullptr || *kind != "closed" || backend == nullptr || !backend->is_number_integer()) continue;
      Json resolve = Json::object();
      resolve["backendNodeId"] = *backend;
      resolve["executionContextId"] = world;
      resolve["objectGroup"] = kGroup;
      roots.push_back(CdpCommand{"DOM.resolveNode", std::move(resolve), session, kTimeout});
    }
  }
  for (const auto& reply : roots.empty() ? std::vector<CdpResult<Json>>() : cdp_call_batch(s, roots)) {
    const Json* object = reply.ok() ? json_get(*reply, "object") : nullptr;
    const Json* id = object ? json_get(*object, "objectId") : nullptr;
    if (id == nullptr || !id->is_string()) continue;
    Json a = Json::object();
    a["objectId"] = *id;
    args.push_back(std::move(a));
  }
  return args;
}

void release_group(CdpSession& s, const std::optional<std::string>& session) {
  Json release = Json::object();
  release["objectGroup"] = kGroup;
  (void)cdp_send(s, "Runtime.releaseObjectGroup", release, session);
}

}  // namespace

void keep_watch_reach(CdpSession& s, const std::string& session, bool deep, std::vector<int64_t> closed,
                      size_t nodes) {
  if (closed.size() > kMostWatchedRoots) closed.resize(kMostWatchedRoots);
  const uint64_t commits = commits_of(s, session);
  std::lock_guard<std::mutex> lock(frames_mutex);
  if (reach_of_sessions.size() > 1024 && !reach_of_sessions.contains(session)) reach_of_sessions.clear();
  reach_of_sessions[session] = WatchReach{deep, std::move(closed), nodes, commits};
}

TextWatch start_text_watch(CdpSession& s, const std::optional<std::string>& session) {
  TextWatch watch{session, -1};
  const std::string sid = session.value_or(std::string());
  const uint64_t commits = commits_of(s, sid);
  // A world is made once per document the session's frames show; a
  // renderer that does not answer soon holds no watch for this scan.
  std::optional<WatchWorld> kept = watch_world_of(sid);
  const bool fresh = !kept || kept->commits != commits;
  if (fresh) kept = make_world(s, session, commits);
  if (!kept) return watch;
  // What the last scan met holds for the documents it read: for others,
  // and where they were small enough for the look to cost next to nothing,
  // the watch looks everywhere it can.
  const std::optional<WatchReach> reach = reach_of(sid);
  const bool known = !fresh && reach && reach->commits == commits;
  Json args = Json::array({number_arg(kMostWatchedTexts), number_arg(kMostWatchedChars), Json::object()});
  args[2]["value"] = !known || reach->deep || reach->nodes <= kLookEverywhereNodes;
  if (known && !reach->closed.empty())
    for (Json& root : closed_roots_in(s, session, *reach, kept->world)) args.push_back(std::move(root));
  Json call = Json::object();
  call["executionContextId"] = kept->world;
  call["functionDeclaration"] = kStartJs;
  call["arguments"] = std::move(args);
  call["returnByValue"] = true;
  // Sent without waiting: a renderer still busy with what came before
  // starts the watch once it is free, and the scan's wait runs meanwhile.
  if (!cdp_send(s, "Runtime.callFunctionOn", call, session).ok()) return watch;
  watch.world = kept->world;
  return watch;
}

void end_text_watch(CdpSession& s, TextWatch& watch) {
  if (watch.world < 0) return;
  Json call = Json::object();
  call["executionContextId"] = watch.world;
  call["functionDeclaration"] = kEndJs;
  (void)cdp_send(s, "Runtime.callFunctionOn", call, watch.session);
  release_group(s, watch.session);
  watch.world = -1;
}

WatchedTexts take_text_watch(CdpSession& s, TextWatch& watch, int64_t document) {
  WatchedTexts out;
  if (watch.world < 0) return out;
  CdpResult<Json> taken = call_in(s, watch, kTakeJs, Json::array(), false);
  watch.world = -1;
  if (!taken.ok()) {
    // A world gone with its document is made anew at the next scan.
    std::lock_guard<std::mutex> lock(frames_mutex);
    watch_worlds.erase(watch.session.value_or(std::string()));
  }
  const Json* result = taken.ok() ? json_get(*taken, "result") : nullptr;
  const Json* id = result ? json_get(*result, "objectId") : nullptr;
  if (id == nullptr || !id->is_string() || document < 0) {
    release_group(s, watch.session);
    return out;
  }
  Json props = Json::object();
  props["objectId"] = *id;
  props["ownProperties"] = true;
  auto items = cdp_call(s, "Runtime.getProperties", props, watch.session, kTimeout);
  const Json* list = items.ok() ? json_get(*items, "result") : nullptr;
  // The members by index: the texts first, then the document and the nodes.
  std::vector<const Json*> members;
  if (list != nullptr && list->is_array())
    for (const Json& p : *list) {
      const Json* name = json_get(p, "name");
      auto index = name && name->is_string() ? parse_int_strict(name->get<std::string>()) : std::nullopt;
      if (!index || *index < 0 || *index > 2 * kMostWatchedTexts + 2) continue;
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
      batch.size() != 1 + texts->size() + redrawn->get<size_t>()) {
    batch.clear();
  }
  const std::vector<CdpResult<Json>> described = batch.empty() ? std::vector<CdpResult<Json>>() : cdp_call_batch(s, batch);
  release_group(s, watch.session);
  std::vector<int64_t> backends;
  for (const auto& reply : described) {
    const Json* node = reply.ok() ? json_get(*reply, "node") : nullptr;
    const Json* backend = node ? json_get(*node, "backendNodeId") : nullptr;
    // A node that cannot be placed leaves what the watch saw untold.
    if (backend == nullptr || !backend->is_number_integer()) return {};
    backends.push_back(backend->get<int64_t>());
  }
  // The world answers for the document it was made in (a page kept for
  // going back answers too): what it saw counts for that document alone.
  if (backends.empty() || backends[0] != document) return {};
  for (size_t k = 1; k < backends.size(); ++k) {
    if (k > texts->size()) {
      out.redrawn.insert(backends[k]);
      continue;
    }
    const Json& seen = (*texts)[k - 1];
    if (!seen.is_array() || seen.empty() || !seen[0].is_string()) return {};
    out.start[backends[k]] = seen[0].get<std::string>();
    if (seen.size() > 1 && seen[1].is_string()) out.later[backends[k]] = seen[1].get<std::string>();
  }
  return out;
}

}  // namespace qv
