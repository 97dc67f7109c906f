// What the text watch adds to a whole live scan, in the same run: a local
// headless Chromium shows pages of 100, 1,000 and 20,000 form controls that
// change nothing; for each, the median of the scan as
// BrowserScanner.scan_elements() runs it (the watch in it), and of the
// watch started and taken on its own (on a connection of its own), in
// turns. Target: scan < 1.05 x the scan without the watch. Exits 1 when it
// is missed. Build with -DQV_BENCH=ON, Release.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "live_bench.hpp"
#include "tree/text_watch.hpp"

namespace {

namespace fs = std::filesystem;
using qvbench::median;
using qvbench::ms_since;
using Clock = std::chrono::steady_clock;

bool run_page(const qv::ScannerHandle& h, uint16_t port, int n, const fs::path& dir, bool& met) {
  auto page = qvbench::bare_on_controls(h, port, n, dir, {"Page.enable"});
  if (!page) return false;
  const std::string& name = page->name;
  qv::CdpSession& bare = page->bare;
  const std::optional<std::string> on = page->session;
  const int64_t document = page->document;

  const int runs = 9;
  std::vector<double> scan_ms, watch_ms;
  for (int r = 0; r < runs + 1; ++r) {
    const std::optional<double> scanned = qvbench::timed_scan(h, name);
    if (!scanned) return false;
    const double sc = *scanned;
    // Started right after a scan, as the next scan starts it; taken once
    // the page is done with the scan's work, as after a scan's snapshot.
    auto t0 = Clock::now();
    qv::TextWatch watch = qv::start_text_watch(bare, on);
    const double st = ms_since(t0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    t0 = Clock::now();
    const bool started = watch.world >= 0;
    const qv::WatchedTexts seen = qv::take_text_watch(bare, watch, document);
    const double wa = st + ms_since(t0);
    if (r == 0) continue;  // warm-up (the first start makes the watch's world)
    if (!started || !seen.start.empty()) {
      std::printf("%s: the watch did not start, or saw a change on a still page\n", name.c_str());
      return false;
    }
    scan_ms.push_back(sc);
    watch_ms.push_back(wa);
  }
  qv::disconnect(bare);
  const double sc = median(scan_ms), added = median(watch_ms);
  met = added < 0.05 * (sc - added);
  std::printf("%-14s scan %.0f ms; text watch %.2f ms: ratio %.3f %s\n", name.c_str(), sc, added, sc / (sc - added),
              met ? "met" : "MISSED");
  return true;
}

}  // namespace

int main() {
  qvtest::Chromium browser({"--hide-scrollbars"});
  if (!qvbench::browser_started(browser)) return 1;
  const fs::path dir = qvbench::scratch_dir("text-watch");
  auto h = qvbench::bound_scanner(browser);
  if (!h) return 1;
  bool all = true, met = false;
  for (int n : {100, 1000, 20000}) {
    if (!run_page(*h, browser.port(), n, dir, met)) all = false;
    all = all && met;
  }
  fs::remove_all(dir);
  return all ? 0 : 1;
}
