// The focus watch while a text goes in: each key first looks where the
// focus is, and keys the focus took elsewhere are held back and what they
// wrote put back.
#include "controller/input/parts.hpp"

#include "controller/browser_ops.hpp"

#include "controller/input/focus_away_js.hpp"
#include "controller/input/focus_watched_js.hpp"
#include "controller/input/frame_guard_js.hpp"
#include "controller/input/types.hpp"
#include "controller/input/watch_focus_js.hpp"
#include "core/fmt.hpp"
#include "core/text.hpp"
#include "tree/cross_frames.hpp"

namespace qv {

namespace {

// The element the focus watch of the document of `this` types into now.
constexpr std::string_view kWatchedTakerFunction = R"JS(function () {
  'use strict';
  const watches = globalThis.__quorvelFocusWatch;
  const w = watches && watches.get(this.ownerDocument);
  return w ? w.cur : null;
})JS";

// An element as the answers name it ("the text field \"CVC\"", "an
// element"), from {"what", "name"}; "" for none or one of no kind.
std::string element_named(const Json* to) {
  if (to == nullptr || !to->is_object()) return std::string();
  const std::string name = json_str_or(*to, "name");
  const std::string what = json_str_or(*to, "what");
  if (what.empty()) return std::string();
  const bool vowel = !what.empty() && std::string_view("aeiou").find(what[0]) != std::string_view::npos;
  return name.empty() ? format("{} {}", vowel ? "an" : "a", what) : format("the {} {}", what, quoted_text(name));
}

constexpr double kDescribeFrameSeconds = 5.0;

// Whether the element `this` is still in a document shown (its document
// was not replaced: a frame's old document, still reached from its page's
// world, has no window any more).
constexpr std::string_view kInPlaceFunction = R"JS(function () {
  'use strict';
  return this.isConnected && this.ownerDocument.defaultView !== null;
})JS";

// Whether the page left the document of `field` for another since the
// first `seen` document requests: the field's document no longer answers
// (the new one came), or one was asked for in place of the field's
// document or one above it and came, or is still on its way once a bounded
// wait ran out. A request that ended leaving the document (no content, a
// download, an address within the document) is none, and so is a field
// the page drew anew in the same document. The field's renderer is asked
// first: what it told of the keys' requests comes before its answer.
bool leaving(NodeScope& scope, const std::string& page_session, const PageNode& field, const std::string& frame,
             uint64_t seen) {
  auto here = call_on(scope, field, kInPlaceFunction);
  drain_events(scope.session(), kMaxQueuedEvents);
  if (!here.ok()) return true;
  return scope.session().navigation_requests_seen > seen &&
         navigating_away(scope, page_session, field.session, frame, seen);
}

// The frame element of the document of `this`; null in a tab's page.
constexpr std::string_view kFrameElementFunction = R"JS(function () {
  'use strict';
  const view = this.ownerDocument.defaultView;
  return view ? view.frameElement : null;
})JS";

// The frame whose document holds `field`: a field reached from the world of
// its session's main frame (a frame the same renderer draws) lies in the
// document of its frame element's frame, whose loads are the ones to watch.
std::string document_frame(NodeScope& scope, const PageNode& field) {
  if (!field.frame.empty()) return field.frame;
  auto owner = node_from(scope, field, kFrameElementFunction);
  if (!owner.ok() || !*owner) return std::string();
  Json p = Json::object();
  p["objectId"] = (*owner)->object_id;
  auto reply = session_call_text(scope.session(), field.session, "DOM.describeNode", p, kDescribeFrameSeconds);
  const Json* node = reply.ok() ? json_get(*reply, "node") : nullptr;
  return node != nullptr ? json_str_or(*node, "frameId") : std::string();
}

}  // namespace

std::string new_document_text(std::string_view who, std::string_view text) {
  return format("{} did not take the text {} - the page loaded another document while it went in, before its last "
                "character",
                who, quoted_text(text));
}

Result<std::string> type_watching_documents(NodeScope& scope, const std::string& page_session, const PageNode& field,
                                            std::string_view text, const KnownField& known, std::string_view who,
                                            bool* left, bool* pasted) {
  const uint64_t seen = scope.session().navigation_requests_seen;
  const std::string frame = document_frame(scope, field);
  // The last character, split off whole: one beyond ASCII as the browser
  // parts characters (no mark or joiner that a key press of its own would
  // part from it).
  size_t cut = text.size();
  while (cut > 0 && (static_cast<unsigned char>(text[cut - 1]) & 0xC0) == 0x80) --cut;
  if (cut > 0) --cut;
  // A long text too: all but its last character go in as one insertion,
  // which the page may answer before the last key.
  const bool lines = has_line_break(text);
  const bool long_text = char_count(text) > kKeyedChars;
  if (cut > 0 && !lines && static_cast<unsigned char>(text[cut]) >= 0x80) {
    const std::vector<size_t> starts = character_starts(scope, field, text);
    cut = starts.empty() ? 0 : starts.back();
  }
  const bool split = cut > 0 && !lines;
  std::string went;
  if (split) {
    auto head = type_within(scope, page_session, field, text.substr(0, cut), known, pasted, long_text);
    if (!head.ok()) return head;
    went = std::move(*head);
    if (leaving(scope, page_session, field, frame, seen)) {
      if (left != nullptr) *left = true;
      return Error::msg(new_document_text(who, text));
    }
    if (went.size() < cut) return went;
    KnownField rest = known;
    for (size_t i = 0; rest.room && *rest.room >= 0 && i < went.size();) *rest.room -= utf8_next(went, i) >= 0x10000 ? 2 : 1;
    auto tail = type_within(scope, page_session, field, text.substr(cut), rest, pasted);
    if (!tail.ok()) return tail;
    went += *tail;
  } else {
    auto all = type_within(scope, page_session, field, text, known, pasted);
    if (!all.ok()) return all;
    went = std::move(*all);
  }
  if (left != nullptr) *left = leaving(scope, page_session, field, frame, seen);
  return went;
}

void watch_focus(NodeScope& scope, const PageNode& taker, const std::string& orig) {
  (void)call_on(scope, taker, kWatchFocusJs, {{text_input_types_arg()}, {Json(orig)}});
}

std::optional<FocusWatched> focus_watched(NodeScope& scope, const PageNode& taker, bool end, bool undo,
                                         FocusLook look, const std::string& text) {
  auto answer = call_on(scope, taker, kFocusWatchedJs, {{Json(end)}, {Json(undo)}, {Json(static_cast<int>(look))}, {Json(text)}});
  if (!answer.ok() || !answer->is_object()) return std::nullopt;
  FocusWatched w;
  const Json* left = json_get(*answer, "left");
  w.left = left != nullptr && json_truthy(*left);
  const Json* drawn = json_get(*answer, "drawn");
  w.drawn = drawn != nullptr && json_truthy(*drawn);
  w.typed = json_str_or(*answer, "typed");
  const Json* split = json_get(*answer, "split");
  w.split = split != nullptr && json_truthy(*split);
  w.to = element_named(json_get(*answer, "to"));
  if (const Json* b = json_get(*answer, "boxes"); b != nullptr && b->is_array())
    for (const Json& v : *b) w.boxes.push_back(v.is_string() ? v.get<std::string>() : std::string());
  if (w.drawn) {
    auto now = node_from(scope, taker, kWatchedTakerFunction);
    if (now.ok() && *now) w.now = std::move(**now);
  }
  return w;
}

std::optional<std::string> focus_away(NodeScope& scope, const PageNode& taker) {
  auto answer = call_on(scope, taker, kFocusAwayJs, {}, true);
  if (!answer.ok() || !answer->is_object()) return std::nullopt;
  return json_str_or(*answer, "what").empty() ? std::string() : element_named(&*answer);
}

std::string focus_left_text(std::string_view who, const FocusWatched& w) {
  if (w.to.empty()) return format("{} lost the focus while the text went in, so nothing was typed into it", who);
  return format("{} lost the focus to {} while the text went in, so nothing was typed into it", who, w.to);
}

namespace {

constexpr size_t kMostGuardedFrames = 32;
constexpr int kMostGuardedDepth = 8;

// The frames of a frame tree ("Page.getFrameTree"), its main frame first,
// at most kMostGuardedFrames in all, kMostGuardedDepth deep.
void frames_in(const Json& tree, int depth, std::vector<std::string>& out) {
  const Json* frame = json_get(tree, "frame");
  if (frame == nullptr || out.size() >= kMostGuardedFrames) return;
  out.push_back(json_str_or(*frame, "id"));
  const Json* children = json_get(tree, "childFrames");
  if (children == nullptr || !children->is_array() || depth >= kMostGuardedDepth) return;
  for (const Json& c : *children) frames_in(c, depth + 1, out);
}

}  // namespace

std::vector<PageNode> guard_frames(NodeScope& scope, const std::string& page_session, const PageNode& field) {
  CdpSession& s = scope.session();
  std::vector<std::string> sessions{page_session};
  // Frames of other renderers are reached through the sessions attached
  // to their targets; the target list tells which are the tab's.
  std::optional<std::string> page_target;
  bool others = false;
  for (const auto& [target, sid] : s.attached_sessions) {
    if (sid == page_session) page_target = target;
    others = others || sid != page_session;
  }
  if (others) {
    auto targets = session_call_text(s, page_session, "Target.getTargets", Json::object(), kDescribeFrameSeconds);
    if (targets.ok())
      for (const std::string& frame : frames_of_page(*targets, page_target))
        if (auto it = s.attached_sessions.find(frame); it != s.attached_sessions.end()) sessions.push_back(it->second);
  }
  // Every frame's document but the field's own: a key in another document
  // never goes into the field.
  std::optional<std::string> own;
  std::vector<PageNode> docs;
  for (const std::string& sid : sessions) {
    if (s.dead_sessions.count(sid)) continue;
    auto tree = session_call_text(s, sid, "Page.getFrameTree", Json::object(), kDescribeFrameSeconds);
    const Json* root = tree.ok() ? json_get(*tree, "frameTree") : nullptr;
    if (root == nullptr) continue;
    std::vector<std::string> frames;
    frames_in(*root, 0, frames);
    // The field lies in its session's only frame, or in the one its
    // document names.
    if (sid == field.session && frames.size() > 1 && !own) own = document_frame(scope, field);
    for (size_t i = 0; i < frames.size(); ++i) {
      if (sid == field.session && (own ? frames[i] == *own || (own->empty() && i == 0) : i == 0)) continue;
      auto doc = document_of_frame(scope, sid, i == 0 ? std::string() : frames[i]);
      if (doc && call_on(scope, *doc, kFrameGuardJs, {{Json(true)}}).ok()) docs.push_back(std::move(*doc));
    }
  }
  return docs;
}

std::vector<std::string> unguard_frames(NodeScope& scope, const std::vector<PageNode>& docs) {
  std::vector<std::string> reached;
  for (const PageNode& doc : docs) {
    auto answer = call_on(scope, doc, kFrameGuardJs, {{Json(false)}});
    if (!answer.ok() || !answer->is_array()) continue;
    // A key that reached a frame's document for no field of its is named
    // "" (the frame is named from the page that holds it).
    for (const Json& to : *answer) reached.push_back(element_named(&to));
  }
  return reached;
}

std::string keys_reached_text(std::string_view who, FocusWatched w, const std::vector<std::string>& reached) {
  for (const std::string& to : reached)
    if (!to.empty()) {
      w.to = to;
      break;
    }
  return focus_left_text(who, w);
}

}  // namespace qv
