// Frames in the page's own renderer against the same controls without
// frames, in the same run: a local headless Chromium shows a page of 50
// same-origin frames (srcdoc), each with a field and a button, all in sight,
// and a page with the same 50 boxes as plain blocks. Each frame's
// accessibility tree is read with the page's own, so the frames add the
// browser's work for their trees and little else. Target: scan of the frames
// page < 1.4 x scan of the page without frames. Prints medians and the ratio;
// exits 1 when the target is missed. Build with -DQV_BENCH=ON, Release.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "live_bench.hpp"

namespace {

namespace fs = std::filesystem;
using qvbench::median;
using qvbench::ms_since;
using Clock = std::chrono::steady_clock;
constexpr int kBoxes = 50;
constexpr double kTargetRatio = 1.4;

std::string box_body(int i) {
  return qv::format("<label>Field {} <input name=f{}></label><button type=button>Go {}</button>", i, i, i);
}

// 50 boxes of 120 x 70 px in rows of ten; as frames or as blocks.
std::string boxes_page(bool frames) {
  std::string h = "<!doctype html><html><head><title>Boxes</title></head><body style=\"margin:0\">";
  for (int i = 0; i < kBoxes; ++i) {
    const std::string style =
        qv::format("position:absolute;left:{}px;top:{}px;width:120px;height:70px;border:0;margin:0;padding:0",
                   (i % 10) * 125, (i / 10) * 75);
    if (frames) {
      // The frame's document as srcdoc: same origin, same renderer.
      h += qv::format("<iframe style=\"{}\" srcdoc=\"<body style='margin:0'>{}</body>\"></iframe>", style,
                      box_body(i));
    } else {
      h += qv::format("<div style=\"{}\">{}</div>", style, box_body(i));
    }
  }
  return h + "</body></html>";
}

bool median_scan(const qv::ScannerHandle& h, const std::string& name, const fs::path& file, double& out,
                 std::string& stats) {
  if (!qvbench::open_in_bound_tab(h, name, file)) return false;
  std::vector<double> ms;
  for (int r = 0; r < 12; ++r) {
    const auto t0 = Clock::now();
    auto s = qvbench::scan_once(h);
    const double took = ms_since(t0);
    if (!s.ok()) {
      std::printf("%s: scan failed: %s\n", name.c_str(), s.error().message.c_str());
      return false;
    }
    stats = *s;
    if (r >= 2) ms.push_back(took);  // two warm-up scans
  }
  out = median(ms);
  return true;
}

}  // namespace

int main() {
  qvtest::Chromium browser({"--hide-scrollbars"});
  if (!qvbench::browser_started(browser)) return 1;
  const fs::path dir = qvbench::scratch_dir("frames");
  std::ofstream(dir / "blocks.html") << boxes_page(false);
  std::ofstream(dir / "frames.html") << boxes_page(true);
  auto h = qvbench::bound_scanner(browser);
  if (!h) return 1;
  double blocks = 0, frames = 0;
  std::string blocks_stats, frames_stats;
  const bool ran = median_scan(*h, "blocks", dir / "blocks.html", blocks, blocks_stats) &&
                   median_scan(*h, "frames", dir / "frames.html", frames, frames_stats);
  fs::remove_all(dir);
  if (!ran) return 1;
  const double ratio = frames / blocks;
  const bool met = ratio < kTargetRatio;
  std::printf("%d blocks: scan_elements %.0f ms\n          %s\n", kBoxes, blocks, blocks_stats.c_str());
  std::printf("%d frames: scan_elements %.0f ms\n          %s\n", kBoxes, frames, frames_stats.c_str());
  std::printf("ratio %.2f, target < %.2f %s\n", ratio, kTargetRatio, met ? "met" : "MISSED");
  return met ? 0 : 1;
}
