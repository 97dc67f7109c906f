#include "tree/scan_snapshot.hpp"

#include <chrono>

#include "core/text.hpp"

#include "tree/cross_frames.hpp"
#include "tree/marks.hpp"
#include "tree/noise.hpp"
#include "tree/numbering.hpp"
#include "tree/occlusion.hpp"
#include "tree/scan_config.hpp"
#include "tree/settle.hpp"
#include "tree/text_watch.hpp"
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

  // What the page's texts do while the scan waits is watched from its start.
  std::vector<TextWatch> watches{start_text_watch(s, page)};
  for (const std::string& sid : watched_frames(page)) watches.push_back(start_text_watch(s, sid));
  // Whatever ends the scan, no watch outlives it.
  struct EndWatches {
    CdpSession& s;
    std::vector<TextWatch>& watches;
    ~EndWatches() {
      for (TextWatch& w : watches) end_text_watch(s, w);
    }
  } end_watches{s, watches};
  r.settle_ms = settle_wait(s, page);

  // A page command left unanswered for its whole time-out: a page that then
  // does not answer a brief question either is stuck, and every later
  // command would wait as long, so the scan ends at once.
  auto stuck_after = [&](const CdpError& e) {
    if (!e.timed_out || page_answers_after_time_out(s, page)) return false;
    if (req.page_silent) *req.page_silent = true;
    return true;
  };

  auto frame_tree = cdp_call(s, "Page.getFrameTree", Json::object(), page, kPageCallSeconds);
  if (!frame_tree.ok() && stuck_after(frame_tree.error())) return frame_tree.error().to_error();
  ScanSettings settings = scan_settings(req.element_config, frame_tree.ok() ? &frame_tree.value() : nullptr);

  auto metrics_reply = cdp_call(s, "Page.getLayoutMetrics", Json::object(), page, kPageCallSeconds);
  if (!metrics_reply.ok()) {
    (void)stuck_after(metrics_reply.error());
    return metrics_reply.error().to_error();
  }
  const LayoutMetrics metrics = layout_metrics_from_reply(*metrics_reply);

  uint64_t unattached = 0;
  std::vector<FrameSession> frames(1);
  if (settings.cross_process_frames) {
    // Its commands' errors leave frames out; one of them that waited out
    // its time-out may have met a stuck page.
    const auto asked = std::chrono::steady_clock::now();
    frames = find_frame_sessions(s, page, &unattached);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
    CdpError waited;
    waited.timed_out = true;
    waited.text = "the page stopped responding";
    if (took >= kPageCallSeconds && stuck_after(waited)) return waited.to_error();
  }
  r.sessions = frames.size();
  std::vector<std::string> other_renderers;
  for (const FrameSession& f : frames)
    if (f.session_id) other_renderers.push_back(*f.session_id);
  keep_watched_frames(page, std::move(other_renderers));

  bool page_silent = false;
  auto captured = capture_sessions(s, page, frames, settings, metrics, screenshot, page_silent, &watches);
  // The page's capture, taken in there or late below, ends the screencast.
  drawn.ended_by_capture();
  if (req.page_silent && page_silent) *req.page_silent = true;
  if (!captured.ok()) return std::move(captured).error();
  CaptureOutput& cap = *captured;
  r.frames_skipped = sat_add_u(cap.frames_skipped, unattached);
  r.ax_unread = cap.ax_unread;
  if (cap.ax_unread)
    notice_push(s, std::string(kAxUnreadNotice));
  if (cap.snapshots_unread)
    notice_push(s, std::string(kPartUnreadNotice));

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
    if (!e.row.empty()) r.rows[static_cast<int64_t>(*e.number)] = e.row;
    if (!e.row_start.empty() || !e.row_later.empty())
      r.rows_before[static_cast<int64_t>(*e.number)] = {e.row_start, e.row_later};
    if (!e.row_beside.empty()) r.rows_beside[static_cast<int64_t>(*e.number)] = e.row_beside;
    if (e.item_levels > 0) r.item_levels[static_cast<int64_t>(*e.number)] = e.item_levels;
    if (!e.own.empty()) r.texts[static_cast<int64_t>(*e.number)] = e.own;
    if (e.code_editor) r.code_editors.insert(static_cast<int64_t>(*e.number));
  }
  ElementTree tree = write_element_tree(cap.records);
  r.element_tree_text = std::move(tree.text);
  r.numbered_lines = std::move(tree.numbered);
  r.url = std::move(settings.url);
  r.dpr = metrics.dpr;
  return r;
}

}  // namespace qv
