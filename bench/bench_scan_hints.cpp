// What the press hints and the snapshot's background-image style add to a
// whole live scan, in the same run: a local headless Chromium shows pages of
// 1,000 and 20,000 form controls; for each, the median of the scan as
// BrowserScanner.scan_elements() runs it, of the press hints read on their
// own (listeners and hover rules, on a connection of their own), and of the
// DOM snapshot with and without the background-image style, taken in turns.
// Target: hints + style < 5% of the scan without them. Exits 1 when it is
// missed. Build with -DQV_BENCH=ON, Release.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "live_bench.hpp"
#include "tree/capture.hpp"
#include "tree/press_listeners.hpp"

namespace {

namespace fs = std::filesystem;
using qvbench::median;
using qvbench::ms_since;
using Clock = std::chrono::steady_clock;

bool run_page(const qv::ScannerHandle& h, uint16_t port, int n, const fs::path& dir, bool& met) {
  auto page = qvbench::bare_on_controls(h, port, n, dir,
                                       {"Page.enable", "DOM.enable", "Accessibility.enable", "Network.enable"});
  if (!page) return false;
  const std::string& name = page->name;
  qv::CdpSession& bare = page->bare;
  const std::optional<std::string> on = page->session;
  const int64_t document = page->document;
  const std::string& frame = page->frame;
  const qv::Json with = qv::snapshot_params();
  qv::Json without = with;
  auto& styles = without["computedStyles"];
  for (size_t k = 0; k < styles.size(); ++k)
    if (styles[k] == "background-image") styles.erase(k);

  const int runs = 9;
  std::vector<double> scan_ms, hints_ms, with_ms, without_ms;
  for (int r = 0; r < runs + 1; ++r) {
    const std::optional<double> scanned = qvbench::timed_scan(h, name);
    if (!scanned) return false;
    const double sc = *scanned;
    auto t0 = Clock::now();
    (void)qv::read_press_hints(bare, on, document, frame, 2.0);
    const double hi = ms_since(t0);
    // The two snapshots in turns, each first every other run.
    double wo = 0.0, wi = 0.0;
    for (int k = 0; k < 2; ++k) {
      const bool plain = (k == 0) == (r % 2 == 0);
      t0 = Clock::now();
      if (!qv::cdp_call_raw(bare, "DOMSnapshot.captureSnapshot", plain ? without : with, on, 120).ok()) return false;
      (plain ? wo : wi) = ms_since(t0);
    }
    if (r == 0) continue;  // warm-up
    scan_ms.push_back(sc);
    hints_ms.push_back(hi);
    with_ms.push_back(wi);
    without_ms.push_back(wo);
  }
  qv::disconnect(bare);
  const double sc = median(scan_ms), hi = median(hints_ms), style = median(with_ms) - median(without_ms);
  const double added = hi + std::max(0.0, style);
  met = added < 0.05 * (sc - added);
  std::printf("%-14s scan %.0f ms; press hints %.1f ms, snapshot %.1f ms with background-image, %.1f ms without: "
              "added %.1f ms, ratio %.3f %s\n",
              name.c_str(), sc, hi, median(with_ms), median(without_ms), added, sc / (sc - added),
              met ? "met" : "MISSED");
  return true;
}

}  // namespace

int main() {
  qvtest::Chromium browser({"--hide-scrollbars"});
  if (!qvbench::browser_started(browser)) return 1;
  const fs::path dir = qvbench::scratch_dir("hints");
  auto h = qvbench::bound_scanner(browser);
  if (!h) return 1;
  bool all = true, met = false;
  for (int n : {1000, 20000}) {
    if (!run_page(*h, browser.port(), n, dir, met)) all = false;
    all = all && met;
  }
  fs::remove_all(dir);
  return all ? 0 : 1;
}
