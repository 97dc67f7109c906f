#include "tree/cross_frames.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "browser/session_domains.hpp"
#include "core/text.hpp"

namespace qv {

namespace {

constexpr double kCallTimeout = 30.0;
constexpr uint32_t kAttachListenMs = 500;
// A frame busy with its own work answers within this; one that does not is
// taken as stuck in a script, and each later scan only asks it briefly
// whether it is free again (its key is kept in `CdpSession::silent_frames`).
constexpr double kFrameBusySeconds = 10.0;
constexpr double kSilentFrameAskSeconds = 1.0;
constexpr size_t kMaxSilentFrames = 256;

const std::string* str_member(const Json& obj, std::string_view key) {
  const Json* v = json_get(obj, key);
  return v && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

std::optional<int64_t> int64_member(const Json& obj, std::string_view key) {
  const Json* v = json_get(obj, key);
  if (!v) return std::nullopt;
  if (v->is_number_unsigned()) {
    uint64_t u = v->get<uint64_t>();
    if (u > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<int64_t>(u);
  }
  if (v->is_number_integer()) return v->get<int64_t>();
  return std::nullopt;
}

std::optional<double> number_at(const Json& arr, size_t i) {
  if (i >= arr.size() || !arr[i].is_number()) return std::nullopt;
  return arr[i].get<double>();
}

Json auto_attach_params() {
  Json p = Json::object();
  p["autoAttach"] = true;
  p["waitForDebuggerOnStart"] = false;
  p["flatten"] = true;
  return p;
}

// The target the page session was attached to, when this connection
// attached it.
std::optional<std::string> target_of_session(const CdpSession& s, const std::string& page_session) {
  for (const auto& [target, session] : s.attached_sessions)
    if (session == page_session) return target;
  return std::nullopt;
}

// The target holding a frame target: its "parentId", else its
// "parentFrameId" (a frame's id is its target's id when it has one).
const std::string* parent_target(const Json& info) {
  const std::string* parent = str_member(info, "parentId");
  return parent ? parent : str_member(info, "parentFrameId");
}

// How many frame targets stand between a frame and its page (0: held by
// the page or by a target not in `parents`), following at most as many
// links as there are frames.
size_t frame_depth(const std::string& target, const std::unordered_map<std::string, std::string>& parents) {
  size_t depth = 0;
  const std::string* at = &target;
  for (auto it = parents.find(*at); it != parents.end() && depth < parents.size(); it = parents.find(*at)) {
    if (!parents.count(it->second)) break;
    at = &it->second;
    ++depth;
  }
  return depth;
}

// The key a frame is known by across scans: its target id, else its session.
const std::string& frame_key(const FrameSession& f) { return f.target_id ? *f.target_id : *f.session_id; }

void remember_silent(CdpSession& s, const std::string& key) {
  if (s.silent_frames.count(key)) return;
  if (s.silent_frames.size() >= kMaxSilentFrames) s.silent_frames.clear();
  s.silent_frames.insert(key);
}

}  // namespace

std::unordered_set<std::string> frames_of_page(const Json& targets, const std::optional<std::string>& page_target) {
  std::unordered_set<std::string> out;
  const Json* infos = json_get(targets, "targetInfos");
  if (!infos || !infos->is_array()) return out;
  std::vector<std::pair<std::string, std::optional<std::string>>> frames;
  for (const Json& info : *infos) {
    const std::string* type = str_member(info, "type");
    const std::string* tid = str_member(info, "targetId");
    if (!type || *type != "iframe" || !tid) continue;
    const std::string* parent = parent_target(info);
    frames.emplace_back(*tid, parent ? std::optional<std::string>(*parent) : std::nullopt);
  }
  // Without the page's own target id, or a parent to follow, a frame cannot
  // be told apart: it is taken.
  std::unordered_set<std::string> holders;
  if (page_target) holders.insert(*page_target);
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [tid, parent] : frames) {
      if (out.count(tid)) continue;
      if (!page_target || !parent || holders.count(*parent)) {
        out.insert(tid);
        holders.insert(tid);
        grew = true;
      }
    }
  }
  return out;
}

std::vector<FrameSession> find_frame_sessions(CdpSession& s, const std::string& page_session,
                                              uint64_t* unattached) {
  std::vector<FrameSession> list(1);
  std::unordered_set<std::string> known_sessions;
  std::unordered_set<std::string> known_targets;
  std::optional<Json> targets;
  std::optional<std::unordered_set<std::string>> owned;  // unknown until the target list is read

  std::vector<std::string> pass{page_session};
  const Json auto_attach = auto_attach_params();
  for (int round = 0; round < kMaxAttachPasses && !pass.empty(); ++round) {
    // Sent together and waited for as one: sessions that answer nothing
    // cost one time-out a round, not one each.
    std::vector<CdpCommand> batch;
    batch.reserve(pass.size() + 1);
    for (const auto& sid : pass) batch.push_back(CdpCommand{"Target.setAutoAttach", auto_attach, sid, kCallTimeout});
    // The frames already there are announced before the first reply; the
    // target list tells whether the tab has any that may still be coming.
    if (round == 0) batch.push_back(CdpCommand{"Target.getTargets", Json::object(), page_session, kCallTimeout});
    auto replies = cdp_call_batch(s, batch);
    if (round == 0 && replies.back().ok()) {
      targets = std::move(replies.back()).value();
      owned = frames_of_page(*targets, target_of_session(s, page_session));
    }
    if (!owned || !owned->empty()) pump_events(s, kAttachListenMs);
    std::vector<std::string> next;
    for (const Json& ev : purge_events(s, "Target.attachedToTarget")) {
      std::optional<std::string> parent;
      if (const std::string* p = str_member(ev, "sessionId")) parent = *p;
      // Only children of this scan's own sessions: auto-attach left on in
      // another tab's session announces that tab's frames.
      if (!parent || (*parent != page_session && !known_sessions.count(*parent))) continue;
      const Json* params = json_get(ev, "params");
      const std::string* child = params ? str_member(*params, "sessionId") : nullptr;
      if (!child) continue;
      const Json* info = json_get(*params, "targetInfo");
      const std::string* type = info ? str_member(*info, "type") : nullptr;
      if (known_sessions.count(*child)) continue;
      if (!type || (*type != "page" && *type != "iframe")) continue;
      known_sessions.insert(*child);
      FrameSession f;
      f.session_id = *child;
      f.parent_session_id = std::move(parent);
      if (const std::string* tid = info ? str_member(*info, "targetId") : nullptr) {
        known_targets.insert(*tid);
        f.target_id = *tid;
      }
      list.push_back(std::move(f));
      next.push_back(*child);
    }
    pass = std::move(next);
  }

  if (!targets) return list;
  const Json* infos = json_get(*targets, "targetInfos");
  if (!infos || !infos->is_array()) return list;
  // A frame's element lives in the document of the frame holding it, which
  // may be another frame of its own renderer: its owner is looked up in
  // that frame's session, so holders come before the frames they hold.
  std::unordered_map<std::string, std::string> parents;
  std::vector<const Json*> listed;
  for (const Json& info : *infos) {
    const std::string* type = str_member(info, "type");
    const std::string* tid = str_member(info, "targetId");
    if (!type || *type != "iframe" || !tid) continue;
    if (const std::string* parent = parent_target(info)) parents.emplace(*tid, *parent);
    if (owned->count(*tid)) listed.push_back(&info);
  }
  std::vector<size_t> depth;
  depth.reserve(listed.size());
  for (const Json* info : listed) depth.push_back(frame_depth(*str_member(*info, "targetId"), parents));
  std::vector<size_t> order(listed.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return depth[a] < depth[b]; });
  std::unordered_map<std::string, std::string> session_of;  // target id -> session in the list
  for (const FrameSession& f : list)
    if (f.target_id && f.session_id) session_of.emplace(*f.target_id, *f.session_id);
  for (size_t i : order) {
    const std::string* tid = str_member(*listed[i], "targetId");
    if (!known_targets.insert(*tid).second) continue;
    // One attachment per frame target for the life of the connection: a
    // scan reuses the session an earlier scan attached (the browser would
    // otherwise hold one more session per frame and scan).
    auto attached = attach_target(s, *tid);
    if (!attached.ok()) {
      if (unattached) *unattached = sat_add_u(*unattached, 1);
      continue;
    }
    const std::string* sid = &attached.value();
    if (!known_sessions.insert(*sid).second) continue;
    FrameSession f;
    f.session_id = *sid;
    f.target_id = *tid;
    if (auto parent = parents.find(*tid); parent != parents.end())
      if (auto held_by = session_of.find(parent->second); held_by != session_of.end())
        f.parent_session_id = held_by->second;
    session_of.emplace(*tid, *sid);
    list.push_back(std::move(f));
  }
  return list;
}

std::optional<FrameBox> frame_box_from_box_model(const Json& reply, double dpr) {
  const Json* model = json_get(reply, "model");
  const Json* content = model ? json_get(*model, "content") : nullptr;
  if (!content || !content->is_array() || content->size() < 6) return std::nullopt;
  auto c0 = number_at(*content, 0), c1 = number_at(*content, 1), c2 = number_at(*content, 2),
       c5 = number_at(*content, 5);
  if (!c0 || !c1 || !c2 || !c5) return std::nullopt;
  return FrameBox{*c0 * dpr, *c1 * dpr, (*c2 - *c0) * dpr, (*c5 - *c1) * dpr};
}

std::optional<FrameBox> frame_box_in_border_box(const Json& reply, const ScanRect& drawn) {
  const Json* model = json_get(reply, "model");
  const Json* content = model ? json_get(*model, "content") : nullptr;
  const Json* border = model ? json_get(*model, "border") : nullptr;
  if (!content || !border || !content->is_array() || !border->is_array() || content->size() < 6 ||
      border->size() < 6)
    return std::nullopt;
  auto c0 = number_at(*content, 0), c1 = number_at(*content, 1), c2 = number_at(*content, 2),
       c5 = number_at(*content, 5);
  auto b0 = number_at(*border, 0), b1 = number_at(*border, 1), b2 = number_at(*border, 2),
       b5 = number_at(*border, 5);
  if (!c0 || !c1 || !c2 || !c5 || !b0 || !b1 || !b2 || !b5) return std::nullopt;
  const double bw = *b2 - *b0, bh = *b5 - *b1;
  if (!(bw > 0.0) || !(bh > 0.0) || !(drawn.w > 0.0) || !(drawn.h > 0.0)) return std::nullopt;
  const double kx = drawn.w / bw, ky = drawn.h / bh;
  FrameBox out{drawn.x + (*c0 - *b0) * kx, drawn.y + (*c1 - *b1) * ky, (*c2 - *c0) * kx, (*c5 - *c1) * ky};
  if (!std::isfinite(out.x) || !std::isfinite(out.y) || !std::isfinite(out.w) || !std::isfinite(out.h))
    return std::nullopt;
  return out;
}

std::vector<bool> ask_frames(CdpSession& s, const std::vector<FrameSession>& frames, size_t from) {
  std::vector<bool> answers(frames.size(), true);
  std::vector<size_t> asked;
  std::vector<CdpCommand> batch;
  Json probe = Json::object();
  probe["expression"] = "0";
  for (size_t i = std::max<size_t>(from, 1); i < frames.size(); ++i) {
    if (!frames[i].session_id) continue;
    const bool known = s.silent_frames.count(frame_key(frames[i])) > 0;
    asked.push_back(i);
    batch.push_back(CdpCommand{"Runtime.evaluate", probe, frames[i].session_id,
                               known ? kSilentFrameAskSeconds : kFrameBusySeconds});
  }
  if (batch.empty()) return answers;
  std::vector<CdpResult<Json>> replies = cdp_call_batch(s, batch);
  for (size_t k = 0; k < asked.size(); ++k) {
    const FrameSession& f = frames[asked[k]];
    // A busy page answers as soon as its work is done; only silence counts.
    if (replies[k].ok() || !replies[k].error().timed_out) {
      s.silent_frames.erase(frame_key(f));
    } else {
      answers[asked[k]] = false;
      remember_silent(s, frame_key(f));
    }
  }
  // A frame's owner is looked up in its parent: a frame inside a silent one
  // is left out with it (parents come before their children in the list).
  std::unordered_set<std::string> silent_parents;
  for (size_t i : asked) {
    const FrameSession& f = frames[i];
    if (f.parent_session_id && silent_parents.count(*f.parent_session_id)) answers[i] = false;
    if (!answers[i]) silent_parents.insert(*f.session_id);
  }
  return answers;
}

void note_silent_frame(CdpSession& s, const FrameSession& f) {
  if (f.session_id) remember_silent(s, frame_key(f));
}

std::optional<FrameBox> place_frame(CdpSession& s, const std::string& page_session, const FrameSession& f,
                                    double dpr, const NodeBoxes& node_boxes, const FrameBox& holder) {
  // Sent without waiting (their results are not used): the session runs its
  // commands in order, so they are in force for the snapshot, and a frame
  // that stops answering now costs the snapshot's time-out alone.
  if (f.session_id) {
    for (const char* m : kept_frame_domains()) (void)cdp_send(s, m, Json::object(), f.session_id);
    take_scan_domains(s, *f.session_id);
  }
  if (!f.target_id) return std::nullopt;
  const std::optional<std::string>& owner_session = f.parent_session_id;  // none: the page session
  Json p = Json::object();
  p["frameId"] = *f.target_id;
  auto owner = session_call(s, page_session, "DOM.getFrameOwner", p, owner_session);
  if (!owner.ok()) return std::nullopt;
  auto owner_id = int64_member(*owner, "backendNodeId");
  if (!owner_id) return std::nullopt;
  Json q = Json::object();
  q["backendNodeId"] = *owner_id;
  auto model = session_call(s, page_session, "DOM.getBoxModel", q, owner_session);
  auto it = node_boxes.find(*owner_id);
  if (model.ok()) {
    // An element in a frame of the holder's renderer under CSS zoom is
    // measured there as if unzoomed: where the holder's snapshot drew its
    // border box, with the box model's proportions, places the frame.
    if (it != node_boxes.end())
      if (auto b = frame_box_in_border_box(*model, it->second)) {
        b->owner = *owner_id;
        return b;
      }
    if (auto b = frame_box_from_box_model(*model, dpr)) {
      // Measured in the viewport of the frame holding the element.
      b->x += holder.x;
      b->y += holder.y;
      b->owner = *owner_id;
      return b;
    }
  }
  if (it == node_boxes.end()) return std::nullopt;
  return FrameBox{it->second.x, it->second.y, it->second.w, it->second.h, *owner_id};
}

std::optional<ScanRect> frame_visible_clip(const FrameBox& b, double width, double height, double m) {
  const double x0 = std::isnan(b.x) ? -m : std::max(-m, b.x);
  const double y0 = std::isnan(b.y) ? -m : std::max(-m, b.y);
  const double right = b.x + b.w, bottom = b.y + b.h;
  const double x1 = std::isnan(right) ? width + m : std::min(width + m, right);
  const double y1 = std::isnan(bottom) ? height + m : std::min(height + m, bottom);
  // Written so that a NaN difference also skips the frame.
  if (!(x1 - x0 > 0) || !(y1 - y0 > 0)) return std::nullopt;
  return ScanRect{x0, y0, x1 - x0, y1 - y0};
}

}  // namespace qv
