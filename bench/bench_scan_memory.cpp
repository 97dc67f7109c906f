// The memory a live scan takes and keeps, against the bytes the browser
// sends for it, in the same run: a local headless Chromium shows a page of
// 20,000 form controls and a page of about 20 MB of text. The baseline is
// the size of the raw replies to the scan's capture commands (layout
// metrics, DOM snapshot, screenshot, full accessibility tree), read by a
// bare DevTools client of its own. For each page: the peak growth of the
// resident set during one scan (VmHWM after the scan over VmRSS before it),
// and what stays resident after three scans over what was resident before
// the first. Targets: peak growth <= 2.5 x the reply bytes, <= 64 MB kept.
// Exits 1 when a target is missed. Arguments: page names to run only those.
// Build with -DQV_BENCH=ON, Release.
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "live_bench.hpp"
#include "tree/capture.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr double kMB = 1024.0 * 1024.0;

// A member of /proc/self/status, in bytes ("VmRSS", "VmHWM").
double status_bytes(const char* key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  const std::string want = std::string(key) + ":";
  while (std::getline(f, line))
    if (line.rfind(want, 0) == 0) return std::stod(line.substr(want.size())) * 1024.0;
  return 0.0;
}

// Lets VmHWM start again from the present resident set.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

double heap_in_use() {
  struct mallinfo2 mi = mallinfo2();
  return static_cast<double>(mi.uordblks + mi.hblkhd);
}

// About `bytes` of running text in paragraphs of about 1,000 characters.
std::string text_page(size_t bytes) {
  static const char* words[] = {"the",   "reader", "follows", "a",     "long",  "argument", "through",
                                "many",  "pages",  "of",      "prose", "where", "every",    "sentence",
                                "holds", "some",   "meaning", "and",   "more"};
  std::string h = "<!doctype html><html><head><title>Long text</title></head><body><main>";
  size_t w = 0;
  while (h.size() < bytes) {
    h += "<p>";
    for (size_t len = 0; len < 1000;) {
      const char* word = words[(w * 7 + w / 19) % 19];
      h += word;
      h += ' ';
      len += std::char_traits<char>::length(word) + 1;
      ++w;
    }
    h += "</p>\n";
  }
  return h + "</main></body></html>";
}

// The bytes of the raw replies to the scan's capture commands; 0 on failure.
double reply_bytes(uint16_t port, const std::string& target) {
  qv::CdpSession b(port);
  auto sid = qv::attach_target(b, target);
  if (!sid.ok()) return 0;
  qv::Json shot = qv::Json::object();
  shot["format"] = "jpeg";
  shot["quality"] = 75;
  shot["captureBeyondViewport"] = false;
  const std::optional<std::string> on = *sid;
  double total = 0;
  const std::pair<const char*, qv::Json> calls[] = {{"Page.getLayoutMetrics", qv::Json::object()},
                                                    {"DOMSnapshot.captureSnapshot", qv::snapshot_params()},
                                                    {"Page.captureScreenshot", shot},
                                                    {"Accessibility.getFullAXTree", qv::Json::object()}};
  for (const auto& [method, params] : calls) {
    auto r = qv::cdp_call_raw(b, method, params, on, 180);
    if (!r.ok()) {
      std::printf("  bare %s failed: %s\n", method, r.error().text.c_str());
      return 0;
    }
    total += static_cast<double>(r->text.size());
  }
  qv::disconnect(b);
  return total;
}

bool run_page(const qv::ScannerHandle& h, uint16_t port, const std::string& name, const fs::path& file) {
  auto bound = qvbench::open_in_bound_tab(h, name, file);
  if (!bound) return false;
  // The browser's own first pass over a large page (its first accessibility
  // tree above all) is warmed up by the baseline's client.
  const double replies = reply_bytes(port, *bound);
  if (replies <= 0) return false;
  malloc_trim(0);  // the baseline client's buffers are not the scan's

  const double rss0 = status_bytes("VmRSS"), heap0 = heap_in_use();
  double peak_growth = 0;
  bool met = true;
  for (int i = 0; i < 3; ++i) {
    const double before = status_bytes("VmRSS");
    reset_peak();
    auto t0 = Clock::now();
    auto stats = qvbench::scan_once(h);
    const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    const double growth = status_bytes("VmHWM") - before;
    if (!stats.ok()) {
      std::printf("%s: scan %d failed after %.1f s: %s\n", name.c_str(), i + 1, secs, stats.error().message.c_str());
      return false;
    }
    std::printf("  %s scan %d: %.1f s, peak growth %.0f MB  (%s)\n", name.c_str(), i + 1, secs, growth / kMB,
                stats->c_str());
    peak_growth = std::max(peak_growth, growth);
  }
  const double kept = status_bytes("VmRSS") - rss0, heap_kept = heap_in_use() - heap0;
  const double ratio = peak_growth / replies;
  met = ratio <= 2.5 && kept <= 64 * kMB;
  std::printf("%-15s replies %.1f MB; peak growth %.0f MB = %.2f x replies (target 2.5); kept after three scans "
              "%.0f MB resident, %.0f MB heap (target 64): %s\n",
              name.c_str(), replies / kMB, peak_growth / kMB, ratio, kept / kMB, heap_kept / kMB,
              met ? "met" : "MISSED");
  return met;
}

}  // namespace

int main(int argc, char** argv) {
  qvtest::Chromium browser({"--hide-scrollbars"});
  if (!qvbench::browser_started(browser)) return 1;
  fs::path dir = fs::temp_directory_path() / qv::format("qv-bench-memory-{}", ::getpid());
  fs::create_directories(dir);
  std::ofstream(dir / "controls-20000.html") << qvbench::controls_page(20000);
  std::ofstream(dir / "text-20mb.html") << text_page(20u << 20);

  auto h = qvbench::bound_scanner(browser);
  if (!h) return 1;
  // Pages named on the command line, or both.
  std::vector<std::string> names{"controls-20000", "text-20mb"};
  if (argc > 1) names.assign(argv + 1, argv + argc);
  bool all = true;
  for (const auto& page : names)
    if (!run_page(*h, browser.port(), page, dir / (page + ".html"))) all = false;
  fs::remove_all(dir);
  return all ? 0 : 1;
}
