// What one scan reads before it collects: the page url and host from the
// frame tree, the effective configuration (per-host entries merged in) with
// its sets, signals and limits, the viewport size and device pixel ratio,
// and the clip and offset arithmetic of a session's top document.
#pragma once
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "tree/scan_element.hpp"

namespace qv {

// result.frameTree.frame.url when each step has the right type; "" otherwise
// (also for a null `result`, i.e. a failed call).
std::string page_url_from_frame_tree(const Json* result);

// The host of a url: after the first "://" (up to a second one), before the
// first "/", after the last "@", before the first ":", lower-cased.
std::string page_host(std::string_view url);

// The configuration without "hosts", with every matching host entry (the key
// lower-cased equals the host, or the host ends with "." + key) merged in,
// in the stored order.
Json effective_config(const Json& config, std::string_view host);

ElementSets read_element_sets(const Json& effective);
ScanSignals read_signals(const Json& effective);
ScanLimits read_limits(const Json& effective);
// Off only when the stored configuration's own "cross_process_frames" is false.
bool cross_process_frames_enabled(const Json& config);

// Everything phase two of a scan produces.
struct ScanSettings {
  std::string url;
  std::string host;
  Json effective;
  ElementSets sets;
  ScanSignals signals;
  ScanLimits limits;
  bool cross_process_frames = true;
};
// `frame_tree_result`: the reply of Page.getFrameTree, or null when it failed.
ScanSettings scan_settings(const Json& config, const Json* frame_tree_result);

// Viewport in screenshot pixels and screenshot pixels per CSS pixel.
struct LayoutMetrics {
  double width = 1280.0;
  double height = 800.0;
  double dpr = 1.0;
};
// From a Page.getLayoutMetrics reply; malformed members take the fallbacks.
LayoutMetrics layout_metrics_from_reply(const Json& reply);

// The page session's clip: the viewport grown by `margin` on every side.
ScanRect page_clip(double width, double height, double margin);

}  // namespace qv
