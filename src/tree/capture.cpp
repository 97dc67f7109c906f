#include "tree/capture.hpp"

#include <algorithm>
#include <chrono>
#include <string>
#include <unordered_map>

#include "core/text.hpp"
#include "tree/collect.hpp"
#include "tree/press_listeners.hpp"
#include "tree/snapshot_tables.hpp"

namespace qv {

namespace {
constexpr double kCallTimeout = 30.0;
// The press hints help the scan, it does not need them: a page slow to
// tell them is scanned without them.
constexpr double kPressHintsTimeout = 2.0;

// The accessibility facts of one frame's document; empty, and counted as
// unread, when the call failed. True when it failed by time-out.
bool take_ax_tree(CdpResult<RawReply> reply, AxNodeMap& out, uint64_t& unread) {
  if (!reply.ok()) {
    ++unread;
    out = {};
    return reply.error().timed_out;
  }
  bool unreadable = false;
  out = parse_ax_tree_reply(reply->result(), reply->readable_after_result(), &unreadable);
  if (unreadable) ++unread;
  return false;
}

CdpCommand ax_tree_command(const std::optional<std::string>& sid, std::string_view frame_id) {
  CdpCommand c{"Accessibility.getFullAXTree", Json::object(), sid, kCallTimeout};
  if (!frame_id.empty()) c.params["frameId"] = std::string(frame_id);
  return c;
}

// Whether a box overlaps the clip with an area.
bool overlaps(double x, double y, double w, double h, const ScanRect& clip) {
  const double x0 = std::max(x, clip.x), y0 = std::max(y, clip.y);
  const double x1 = std::min(x + w, clip.x + clip.w), y1 = std::min(y + h, clip.y + clip.h);
  return x1 - x0 > 0.0 && y1 - y0 > 0.0;
}

// The same-process child documents, naming their frame, that the collection
// may enter: the collection enters a child document only through an owner
// element whose box has an area within its own document's clip. Owners in
// the top document (offset dx, dy) are held to the session's clip; deeper
// ones only to having an area, so the list never lacks one it enters.
std::vector<uint64_t> child_documents_in_reach(const SnapshotTables& snap, const ScanRect& clip, double dx,
                                               double dy) {
  std::vector<uint64_t> out;
  std::vector<uint8_t> seen(snap.documents.size(), 0);
  std::vector<uint64_t> todo{0};
  seen[0] = 1;
  while (!todo.empty()) {
    const uint64_t d = todo.back();
    todo.pop_back();
    const SnapshotDocument& doc = snap.documents[d];
    for (size_t i = 0; i < doc.content_doc.size(); ++i) {
      const int64_t child = doc.content_doc[i];
      if (child < 0 || static_cast<uint64_t>(child) >= snap.documents.size() || seen[child]) continue;
      const int64_t row = doc.row_of(static_cast<int64_t>(i));
      if (row < 0) continue;
      const auto b = doc.bounds_of_row(row);
      if (!(b[2] > 0.0 && b[3] > 0.0)) continue;
      if (d == 0 && !overlaps(b[0] + dx, b[1] + dy, b[2], b[3], clip)) continue;
      seen[child] = 1;
      todo.push_back(static_cast<uint64_t>(child));
      if (!snap.str(snap.documents[child].frame_id).empty()) out.push_back(static_cast<uint64_t>(child));
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A document of this many nodes costs the browser seconds to give its whole
// accessibility tree, and several times that on its first asking, while it
// builds it. The facts of a part of it come for a walk of the document (some
// 20 ms for 100,000 nodes) plus that part's own: such a document is read for
// the parts of it in view.
constexpr size_t kWholeTreeNodes = 20000;
// A part is asked for whole while it holds at most this many nodes.
constexpr int64_t kPartNodes = 2000;
// Parts are asked at most this many at a time, within one time budget for
// them all; what it leaves unasked is counted unread. Some layouts cost the
// browser seconds a part (tens of thousands of fields on one line box), so
// a batch is only as large as the last one's pace leaves time for: the
// browser is never left a queue of questions after the scan. The budget
// starts once the first question is answered: with the accessibility domain
// taken for the scan only, the browser builds the document's whole tree to
// answer it (some 17 s for the first tree of a page of 20,000 controls, most
// of it finding the labels of its check boxes), and it gets the same time
// as a whole tree asked for at once.
constexpr size_t kPartsAtOnce = 32;
constexpr double kPartsSeconds = 10.0;
// About what the whole tree costs the browser a node (100 to 350 us
// measured): once the pace of the parts shows they would cost more than the
// whole and more than the time left, the whole tree is asked instead, when
// the time left should cover it.
constexpr double kWholeTreeSecondsPerNode = 150e-6;

// What of a large document to ask for: the nodes whose subtrees are asked
// whole (`parts`) and those asked alone (`alone`: elements in view whose
// subtrees are too large). Together they hold every element laid out in or
// at the edge of the clip, the document lying at (dx, dy).
struct ViewParts {
  std::vector<int64_t> parts, alone;
  size_t size() const { return parts.size() + alone.size(); }
};

std::optional<ViewParts> parts_in_view(const SnapshotDocument& doc, const ScanRect& clip, double dx, double dy) {
  const int64_t n = static_cast<int64_t>(doc.node_name.size());
  std::vector<uint8_t> own(static_cast<size_t>(n), 0);  // an element laid out in view
  for (int64_t i = 0; i < n; ++i) {
    // Subtrees are summed from the last node back: every node must come
    // after its parent, as the snapshot writes them.
    if (doc.parent_of(i) >= i) return std::nullopt;
    if (doc.type_of(i) != 1 || doc.backend_of(i) < 0) continue;
    const int64_t row = doc.row_of(i);
    if (row < 0) continue;
    const auto b = doc.bounds_of_row(row);
    const double x = b[0] + dx, y = b[1] + dy;
    own[i] = x <= clip.x + clip.w && x + b[2] >= clip.x && y <= clip.y + clip.h && y + b[3] >= clip.y;
  }
  std::vector<int64_t> nodes(static_cast<size_t>(n), 1), shown(own.begin(), own.end());
  for (int64_t i = n - 1; i > 0; --i) {
    if (const int64_t p = doc.parent_of(i); p >= 0) {
      nodes[p] += nodes[i];
      shown[p] += shown[i];
    }
  }
  ViewParts out;
  std::vector<uint8_t> covered(static_cast<size_t>(n), 0);
  for (int64_t i = 0; i < n; ++i) {
    if (const int64_t p = doc.parent_of(i); p >= 0 && covered[p]) {
      covered[i] = 1;
    } else if (shown[i] && nodes[i] <= kPartNodes && doc.backend_of(i) >= 0) {
      covered[i] = 1;
      out.parts.push_back(doc.backend_of(i));
    } else if (own[i]) {
      out.alone.push_back(doc.backend_of(i));
    }
  }
  return out;
}

CdpCommand part_command(const std::optional<std::string>& sid, int64_t backend, bool whole, double seconds) {
  Json p = Json::object();
  p["backendNodeId"] = backend;
  if (whole) return CdpCommand{"Accessibility.queryAXTree", std::move(p), sid, seconds};
  p["fetchRelatives"] = false;
  return CdpCommand{"Accessibility.getPartialAXTree", std::move(p), sid, seconds};
}

// The accessibility trees of a session's turn: its top frame's (`top`),
// whole or, given `view`, for those parts, and those of the same-process
// frames of documents `docs` (into `frames`, by document), asked for
// together and waited for as one. True when one of them went unanswered for
// its whole time-out.
bool read_ax_trees(CdpSession& s, const std::optional<std::string>& sid, const SnapshotTables& snap,
                   const std::vector<uint64_t>& docs, const std::optional<ViewParts>& view, AxNodeMap& top,
                   std::vector<std::optional<AxNodeMap>>& frames, uint64_t& unread) {
  using Clock = std::chrono::steady_clock;
  auto until = Clock::now() + std::chrono::duration<double>(kPartsSeconds);
  std::vector<CdpCommand> batch;
  batch.reserve(docs.size() + 1);
  if (!view) batch.push_back(ax_tree_command(sid, {}));
  for (uint64_t d : docs) batch.push_back(ax_tree_command(sid, snap.str(snap.documents[d].frame_id)));
  const size_t total = view ? view->size() : 0;
  size_t next = 0;         // of the parts, the next to ask for
  double per_part = 0.0;   // the seconds a part took in the last batch
  bool silent = false, short_of_time = false;
  for (bool first = true; first || next < total; first = false) {
    const auto start = Clock::now();
    const double left = std::chrono::duration<double>(until - start).count();
    // The first two parts go alone: the first also has the browser build
    // what it needs of its tree, the second tells the pace.
    size_t room = next < 2 ? 1 : kPartsAtOnce;
    if (!first && per_part > 0.0) room = std::min(room, static_cast<size_t>(std::max(left, 0.0) / per_part));
    if (!first && (left <= 0.0 || room == 0)) {
      short_of_time = true;
      break;
    }
    const size_t from = next;
    for (; next < total && next - from < room; ++next) {
      const bool whole = next < view->parts.size();
      const int64_t backend = whole ? view->parts[next] : view->alone[next - view->parts.size()];
      batch.push_back(part_command(sid, backend, whole, first ? kCallTimeout : std::max(left, 1.0)));
    }
    std::vector<CdpResult<RawReply>> replies = cdp_call_batch_raw(s, batch);
    batch.clear();
    // The first part's time is the tree's building, not the pace of parts.
    if (first) until = Clock::now() + std::chrono::duration<double>(kPartsSeconds);
    else if (next > from)
      per_part = std::chrono::duration<double>(Clock::now() - start).count() / static_cast<double>(next - from);
    size_t k = 0;
    if (first) {
      if (!view) silent = take_ax_tree(std::move(replies[k++]), top, unread) || silent;
      for (uint64_t d : docs) {
        frames[d].emplace();
        silent = take_ax_tree(std::move(replies[k++]), *frames[d], unread) || silent;
      }
    }
    for (size_t j = from; j < next; ++j, ++k) {
      CdpResult<RawReply>& reply = replies[k];
      // A part that left the page since the snapshot has nothing to tell.
      if (!reply.ok()) {
        if (reply.error().timed_out) silent = short_of_time = true;
        continue;
      }
      AxNodeMap part = parse_ax_tree_reply(reply->result(), reply->readable_after_result());
      top.merge(part);
    }
    if (silent) break;
    if (view && next >= 2 && next < total) {
      const double now_left = std::chrono::duration<double>(until - Clock::now()).count();
      const double parts = per_part * static_cast<double>(total - next);
      const double whole = kWholeTreeSecondsPerNode * static_cast<double>(snap.documents[0].node_name.size());
      if (parts > now_left && whole < parts && whole <= now_left) {
        CdpCommand c = ax_tree_command(sid, {});
        c.timeout_s = now_left;
        AxNodeMap all;
        silent = take_ax_tree(cdp_call_raw(s, c.method, c.params, sid, c.timeout_s), all, unread);
        all.merge(top);
        top = std::move(all);
        next = total;
        break;
      }
    }
  }
  if (short_of_time || (view && next < total)) ++unread;
  return silent;
}
}  // namespace

bool page_answers_after_time_out(CdpSession& s, const std::string& page_session) {
  // Asked without running a script: a script question left waiting in a
  // page stuck in a loop of dialogs gets in the way of stopping that loop.
  auto r = cdp_call(s, "Page.getLayoutMetrics", Json::object(), page_session, kSlowPageAnswerSeconds);
  return r.ok() || !r.error().timed_out;
}

Json snapshot_params() {
  Json p = Json::object();
  Json styles = Json::array();
  for (const char* name : kScanStyles) styles.push_back(name);
  p["computedStyles"] = std::move(styles);
  p["includePaintOrder"] = true;
  p["includeDOMRects"] = false;
  return p;
}

namespace {

// What the items of a session's records (from `first`) read while the scan
// waited, document by document. An item that reads now what another of its
// namesakes read when the wait began, or read then what another reads now,
// is a list whose rows moved, not a part of it that changed: none.
void read_items_before(const SnapshotTables& snap, const WatchedTexts& watched, std::vector<ScanElement>& records,
                       size_t first) {
  if (watched.start.empty()) return;
  std::unordered_map<uint64_t, std::vector<size_t>> by_document;
  for (size_t r = first; r < records.size(); ++r)
    if (records[r].item_levels > 0 && records[r].document < snap.documents.size())
      by_document[records[r].document].push_back(r);
  for (const auto& [document, list] : by_document) {
    std::vector<std::pair<int64_t, int>> asked;
    asked.reserve(list.size());
    for (size_t r : list) asked.push_back({static_cast<int64_t>(records[r].node), records[r].item_levels});
    std::vector<ItemBefore> before = items_before(snap, snap.documents[document], asked, watched);
    for (size_t k = 0; k < list.size(); ++k) {
      records[list[k]].row_start = std::move(before[k].start);
      records[list[k]].row_later = std::move(before[k].later);
      records[list[k]].row_beside = std::move(before[k].beside);
    }
    const auto kin = [&](const ScanElement& e) { return e.text + '\n' + (e.role.empty() ? e.tag : e.role); };
    std::unordered_map<size_t, std::string> started;  // what each read when the wait began
    std::unordered_map<std::string, std::vector<size_t>> kins;
    for (size_t r : list) {
      kins[kin(records[r])].push_back(r);
      started[r] = records[r].row_start.empty() ? records[r].row : records[r].row_start;
    }
    const auto at_start = [&](size_t r) -> const std::string& { return started[r]; };
    for (const auto& [key, group] : kins)
      for (size_t r : group) {
        ScanElement& e = records[r];
        if (e.row_start.empty() && e.row_later.empty()) continue;
        const bool moved = std::any_of(group.begin(), group.end(), [&](size_t o) {
          return o != r && (records[o].row == at_start(r) || at_start(o) == e.row ||
                            (!e.row_later.empty() && records[o].row == e.row_later));
        });
        if (moved) e.row_start.clear(), e.row_later.clear(), e.row_beside.clear();
      }
  }
}

}  // namespace

Result<CaptureOutput> capture_sessions(CdpSession& s, const std::string& page_session,
                                       const std::vector<FrameSession>& frames, const ScanSettings& settings,
                                       const LayoutMetrics& metrics, ScreenshotFn screenshot, bool& page_silent,
                                       std::vector<TextWatch>* watches) {
  CaptureOutput out;
  const Json snap_params = snapshot_params();
  const double margin = settings.limits.viewport_margin;
  // Whether each frame's renderer answers: asked at the first frame's turn,
  // and again for the frames still to come once one of them went silent
  // during its turn (a renderer holds many frames).
  std::vector<bool> answers;
  bool ask_again = false;
  // Per session, what its scroll boxes leave in view of the frames of other
  // renderers it holds; a frame's turn comes after its parent's.
  std::vector<FrameViews> views(frames.size());
  std::unordered_map<std::string, size_t> key_of_session{{page_session, 0}};
  // Where each session's viewport lies on the screenshot, once placed: a
  // frame's element is measured in the viewport of the session holding it.
  std::vector<std::optional<FrameBox>> placed(frames.size());
  placed[0] = FrameBox{};
  // The boxes each session's snapshot drew, by backend id (ids are a
  // renderer's own: a frame's element is looked up in its holder's alone).
  std::vector<NodeBoxes> drawn(frames.size());
  for (size_t key = 0; key < frames.size(); ++key) {
    const FrameSession& f = frames[key];
    const bool is_page = key == 0;
    const std::optional<std::string> sid = is_page ? std::optional<std::string>(page_session) : f.session_id;
    if (!is_page && f.session_id) key_of_session.emplace(*f.session_id, key);
    const auto parent = key_of_session.find(f.parent_session_id.value_or(page_session));
    const size_t held_by = parent == key_of_session.end() ? 0 : parent->second;
    const std::optional<FrameBox>& holder = placed[held_by];

    std::optional<FrameBox> place;
    if (!is_page) {
      // Once the page's renderer went silent, every frame placed through it
      // would wait out a time-out of its own: the rest are left out.
      if (page_silent) {
        ++out.frames_skipped;
        continue;
      }
      if (answers.empty() || ask_again) {
        answers = ask_frames(s, frames, key);
        ask_again = false;
      }
      if (answers[key] && holder)
        place = place_frame(s, page_session, f, metrics.dpr, drawn[held_by], *holder);
      if (!place) {
        ++out.frames_skipped;
        continue;
      }
      placed[key] = place;
    }

    auto snap_reply = cdp_call_raw(s, "DOMSnapshot.captureSnapshot", snap_params, sid, kCallTimeout);
    // A page that answers once its snapshot timed out is only slow: the scan
    // goes on without that snapshot.
    if (is_page && !snap_reply.ok() && snap_reply.error().timed_out && !page_answers_after_time_out(s, page_session)) {
      page_silent = true;
      return snap_reply.error().to_error();
    }
    if (is_page && !out.screenshot) {
      auto shot = screenshot(s, page_session);
      if (!shot.ok()) {
        // A page stuck since its snapshot leaves the capture unanswered as
        // well; asked once more, briefly, it tells.
        if (!page_answers_after_time_out(s, page_session)) page_silent = true;
        return std::move(shot).error();
      }
      out.screenshot = std::move(shot).value();
    }
    if (!snap_reply.ok()) {
      ++out.frames_skipped;
      if (is_page && snap_reply.error().timed_out) ++out.snapshots_unread;
      if (!is_page && snap_reply.error().timed_out) {
        note_silent_frame(s, f);
        ask_again = true;
      }
      continue;
    }
    SnapshotTables snap = parse_snapshot_reply(snap_reply->result(), snap_reply->readable_after_result());
    snap_reply->text = std::string();  // the tables own a copy
    if (snap.unreadable) {
      ++out.frames_skipped;
      ++out.snapshots_unread;
      continue;
    }
    if (!snap.valid || snap.documents.empty()) {
      // A frame that shows nothing of itself is left out like any other.
      if (!is_page) ++out.frames_skipped;
      continue;
    }
    // What the session's texts read while the scan waited, up to its snapshot;
    // and whether the next watch is to look into shadow roots and frames.
    bool deep = snap.documents.size() > 1;
    for (const SnapshotDocument& d : snap.documents)
      for (int64_t n = 0; !deep && n < static_cast<int64_t>(d.node_type.size()); ++n)
        deep = !snap.str(d.shadow_of(n)).empty();
    keep_watch_reach(sid.value_or(page_session), deep);
    WatchedTexts watched;
    if (watches != nullptr) {
      TextWatch none{sid, -1, -1};
      TextWatch* mine = &none;
      for (TextWatch& w : *watches)
        if (w.session.value_or(page_session) == sid.value_or(page_session)) mine = &w;
      const SnapshotDocument& read = snap.documents[0];
      watched = take_text_watch(s, *mine, read.backend_of(0), std::string(snap.str(read.frame_id)));
    }

    // Where the session's top document lies: the page's clip, or the part of
    // the frame in sight (none: the frame is left out once its trees are read).
    // `seen`: what the scroll boxes around the frame's owner leave of the clip.
    std::optional<ScanRect> clip, seen;
    double ox = 0.0, oy = 0.0;
    if (is_page) {
      clip = page_clip(metrics.width, metrics.height, margin);
      seen = clip;
    } else {
      clip = frame_visible_clip(*place, metrics.width, metrics.height, margin);
      ox = place->x;
      oy = place->y;
      if (clip)
        seen = parent == key_of_session.end() ? clip : seen_through_owner(views[parent->second], place->owner, *clip);
    }

    // A frame in the same renderer is a child document of this snapshot;
    // the accessibility trees of those the collection may enter are read
    // with the session's own (one out of sight costs nothing).
    const SnapshotDocument& top = snap.documents[0];
    const std::vector<uint64_t> docs =
        clip ? child_documents_in_reach(snap, *clip, ox - top.scroll_x, oy - top.scroll_y) : std::vector<uint64_t>();
    // Of a large document, only the parts in view are asked for.
    std::optional<ViewParts> view;
    if (top.node_name.size() >= kWholeTreeNodes) {
      view = clip ? parts_in_view(top, *clip, ox - top.scroll_x, oy - top.scroll_y) : ViewParts{};
    }
    AxNodeMap ax;
    std::vector<std::optional<AxNodeMap>> frame_ax(snap.documents.size());
    if (read_ax_trees(s, sid, snap, docs, view, ax, frame_ax, out.ax_unread)) {
      // A page silent since its snapshot may be stuck or only busy: what was
      // read of it is shown (without roles and names), and nothing more is
      // asked of it; the caller judges which it is.
      if (is_page && !page_answers_after_time_out(s, page_session)) page_silent = true;
      // A page that answers was only slow to build its trees: its elements
      // are read without them (counted as unread).
      if (!is_page) {
        note_silent_frame(s, f);
        ask_again = true;
      }
    }
    // Should the collection enter a frame not read above, its tree is read
    // then, on its own; a document that is no frame takes its parent's facts.
    const ChildAxFn child_ax = [&](uint64_t document) -> const AxNodeMap* {
      if (document >= frame_ax.size()) return nullptr;
      std::optional<AxNodeMap>& slot = frame_ax[document];
      if (!slot && page_silent) {
        slot.emplace();
        out.ax_unread = sat_add_u(out.ax_unread, 1);
      }
      if (!slot) {
        const std::string_view frame_id = snap.str(snap.documents[document].frame_id);
        if (frame_id.empty()) return nullptr;
        auto reply = cdp_call_raw(s, "Accessibility.getFullAXTree", ax_tree_command(sid, frame_id).params, sid,
                                  kCallTimeout);
        slot.emplace();
        (void)take_ax_tree(std::move(reply), *slot, out.ax_unread);
      }
      return &*slot;
    };
    if (!clip) {
      ++out.frames_skipped;
      continue;
    }
    const PressHints hints =
        read_press_hints(s, sid, top.backend_of(0), std::string(snap.str(top.frame_id)), kPressHintsTimeout);
    const size_t first_record = out.records.size();
    collect_session_elements(snap, key, *clip, seen, ox, oy, ax, settings.sets, settings.signals, settings.limits,
                             out.records, drawn[key], child_ax, &views[key], &hints);
    read_items_before(snap, watched, out.records, first_record);
    for (const auto& [backend, box] : drawn[key]) out.node_boxes.insert_or_assign(backend, box);
  }
  return out;
}

}  // namespace qv
