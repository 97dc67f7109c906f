#include "tree/capture.hpp"

#include "tree/collect.hpp"
#include "tree/snapshot_tables.hpp"

namespace qv {

namespace {
constexpr double kCallTimeout = 30.0;

// The accessibility facts of one frame's document (`params` {} for the
// session's own top frame); empty, and counted as unread, when the call fails.
AxNodeMap read_ax_tree(CdpSession& s, const std::optional<std::string>& sid, const Json& params,
                       uint64_t& unread) {
  auto reply = cdp_call_raw(s, "Accessibility.getFullAXTree", params, sid, kCallTimeout);
  if (!reply.ok()) {
    ++unread;
    return {};
  }
  bool unreadable = false;
  AxNodeMap map = parse_ax_tree_reply(reply->result(), reply->readable_after_result(), &unreadable);
  if (unreadable) ++unread;
  return map;
}
}  // namespace

Json snapshot_params() {
  Json p = Json::object();
  p["computedStyles"] = Json::array({"cursor", "pointer-events", "visibility", "opacity", "border-left-width",
                                     "border-top-width", "overflow-x", "overflow-y", "position"});
  p["includePaintOrder"] = true;
  p["includeDOMRects"] = false;
  return p;
}

Result<CaptureOutput> capture_sessions(CdpSession& s, const std::string& page_session,
                                       const std::vector<FrameSession>& frames, const ScanSettings& settings,
                                       const LayoutMetrics& metrics, ScreenshotFn screenshot) {
  CaptureOutput out;
  const Json snap_params = snapshot_params();
  const double margin = settings.limits.viewport_margin;
  for (size_t key = 0; key < frames.size(); ++key) {
    const FrameSession& f = frames[key];
    const bool is_page = key == 0;
    const std::optional<std::string> sid = is_page ? std::optional<std::string>(page_session) : f.session_id;

    std::optional<FrameBox> place;
    if (!is_page) {
      place = place_frame(s, page_session, f, metrics.dpr, out.node_boxes);
      if (!place) {
        ++out.frames_skipped;
        continue;
      }
    }

    auto snap_reply = cdp_call_raw(s, "DOMSnapshot.captureSnapshot", snap_params, sid, kCallTimeout);
    if (is_page && !out.screenshot) {
      auto shot = screenshot(s, page_session);
      if (!shot.ok()) return std::move(shot).error();
      out.screenshot = std::move(shot).value();
    }
    if (!snap_reply.ok()) {
      ++out.frames_skipped;
      continue;
    }
    SnapshotTables snap = parse_snapshot_reply(snap_reply->result(), snap_reply->readable_after_result());
    snap_reply->text = std::string();  // the tables own a copy
    if (snap.unreadable) {
      ++out.frames_skipped;
      ++out.snapshots_unread;
      continue;
    }
    if (!snap.valid || snap.documents.empty()) continue;

    const AxNodeMap ax = read_ax_tree(s, sid, Json::object(), out.ax_unread);
    // A frame in the same renderer is a child document of this snapshot; its
    // accessibility tree is read on its own, once, when the collection
    // enters it (a frame that is out of sight costs nothing).
    std::vector<std::optional<AxNodeMap>> frame_ax(snap.documents.size());
    const ChildAxFn child_ax = [&](uint64_t document) -> const AxNodeMap* {
      if (document >= frame_ax.size()) return nullptr;
      const std::string_view frame_id = snap.str(snap.documents[document].frame_id);
      if (frame_id.empty()) return nullptr;
      std::optional<AxNodeMap>& slot = frame_ax[document];
      if (!slot) {
        Json params = Json::object();
        params["frameId"] = std::string(frame_id);
        slot = read_ax_tree(s, sid, params, out.ax_unread);
      }
      return &*slot;
    };

    ScanRect clip;
    double ox = 0.0, oy = 0.0;
    if (is_page) {
      clip = page_clip(metrics.width, metrics.height, margin);
    } else {
      auto visible = frame_visible_clip(*place, metrics.width, metrics.height, margin);
      if (!visible) {
        ++out.frames_skipped;
        continue;
      }
      clip = *visible;
      ox = place->x;
      oy = place->y;
    }
    collect_session_elements(snap, key, clip, ox, oy, ax, settings.sets, settings.signals, settings.limits,
                             out.records, out.node_boxes, child_ax);
  }
  return out;
}

}  // namespace qv
