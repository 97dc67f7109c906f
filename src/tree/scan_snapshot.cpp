#include "tree/scan_snapshot.hpp"

#include "core/text.hpp"

#include "tree/cross_frames.hpp"
#include "tree/marks.hpp"
#include "tree/noise.hpp"
#include "tree/numbering.hpp"
#include "tree/occlusion.hpp"
#include "tree/scan_config.hpp"
#include "tree/settle.hpp"
#include "tree/tree_text.hpp"

namespace qv {

namespace {
constexpr double kPageCallSeconds = 30.0;
}  // namespace

Result<ScanResult> scan_snapshot(const ScanRequest& req, bool marks_enabled, ScreenshotFn screenshot) {
  if (!req.session) return Error::internal("scan without a DevTools session");
  CdpSession& s = *req.session;
  const std::string& page = req.page_session;
  ScanResult r;
  // From here to the capture the tab is kept drawn, so the capture need not
  // wait for a screencast's first frame.
  KeepTabDrawn drawn(s, page);

  r.settle_ms = settle_wait(s, page);

  auto frame_tree = cdp_call(s, "Page.getFrameTree", Json::object(), page, kPageCallSeconds);
  ScanSettings settings = scan_settings(req.element_config, frame_tree.ok() ? &frame_tree.value() : nullptr);

  // A page that left the frame tree unanswered would leave this too.
  const bool went_silent = !frame_tree.ok() && frame_tree.error().timed_out;
  auto metrics_reply = went_silent ? std::move(frame_tree)
                                   : cdp_call(s, "Page.getLayoutMetrics", Json::object(), page, kPageCallSeconds);
  if (!metrics_reply.ok()) {
    if (req.page_silent && metrics_reply.error().timed_out) *req.page_silent = true;
    return metrics_reply.error().to_error();
  }
  const LayoutMetrics metrics = layout_metrics_from_reply(*metrics_reply);

  uint64_t unattached = 0;
  std::vector<FrameSession> frames =
      settings.cross_process_frames ? find_frame_sessions(s, page, &unattached) : std::vector<FrameSession>(1);
  r.sessions = frames.size();

  bool page_silent = false;
  auto captured = capture_sessions(s, page, frames, settings, metrics, screenshot, page_silent);
  // The page's capture, taken in there or late below, ends the screencast.
  drawn.ended_by_capture();
  if (req.page_silent && page_silent) *req.page_silent = true;
  if (!captured.ok()) return std::move(captured).error();
  CaptureOutput& cap = *captured;
  r.frames_skipped = sat_add_u(cap.frames_skipped, unattached);
  r.ax_unread = cap.ax_unread;
  if (cap.ax_unread)
    notice_push(s, "the page's accessibility tree could not be read, so the last scan shows its elements without "
                   "roles, names or states");
  if (cap.snapshots_unread)
    notice_push(s, "part of the page could not be read, so the last scan leaves out its elements");

  r.occluded = apply_occlusion(cap.records, metrics.width, metrics.height, settings.effective);
  r.noise = apply_noise_rules(cap.records, settings.effective);

  Numbering numbering = number_elements(cap.records, metrics.width, metrics.height, settings.limits.max_elements);
  if (!cap.screenshot) {
    auto shot = screenshot(s, page);
    if (!shot.ok()) return std::move(shot).error();
    cap.screenshot = std::move(shot).value();
  }
  r.interactive = numbering.counter;
  r.boxes = std::move(numbering.boxes);

  r.screenshot_jpeg = std::move(cap.screenshot->jpeg);
  r.screenshot_base64 = std::move(cap.screenshot->base64);
  r.annotated_jpeg = annotate_screenshot(r.screenshot_jpeg, marks_enabled, cap.records);

  for (const ScanElement& e : cap.records) {
    if (!e.number || e.backend_node < 0 || e.frame >= frames.size()) continue;
    r.nodes[static_cast<int64_t>(*e.number)] = {frames[e.frame].session_id.value_or(std::string()), e.backend_node};
  }
  ElementTree tree = write_element_tree(cap.records);
  r.element_tree_text = std::move(tree.text);
  r.numbered_lines = std::move(tree.numbered);
  r.url = std::move(settings.url);
  r.dpr = metrics.dpr;
  return r;
}

}  // namespace qv
