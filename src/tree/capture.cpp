#include "tree/capture.hpp"

#include "tree/collect.hpp"
#include "tree/snapshot_tables.hpp"

namespace qv {

namespace {
constexpr double kCallTimeout = 30.0;
}  // namespace

Json snapshot_params() {
  Json p = Json::object();
  p["computedStyles"] = Json::array({"cursor", "pointer-events", "visibility", "opacity", "border-left-width",
                                     "border-top-width", "overflow-x", "overflow-y"});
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
    if (!snap.valid || snap.documents.empty()) continue;

    AxNodeMap ax;
    if (auto ax_reply = cdp_call_raw(s, "Accessibility.getFullAXTree", Json::object(), sid, kCallTimeout);
        ax_reply.ok())
      ax = parse_ax_tree_reply(ax_reply->result(), ax_reply->readable_after_result());
    else
      ++out.ax_unread;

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
                             out.records, out.node_boxes);
  }
  return out;
}

}  // namespace qv
