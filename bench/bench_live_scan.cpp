// A whole live scan against the browser's own work for the same page, in
// the same run: a local headless Chromium shows a long text-heavy page,
// pages of 100, 1,000, 5,000 and 20,000 form controls, and pages of 100,
// 1,000 and 20,000 icon controls, day cells and cards; the baseline is a
// bare DevTools client (its own connection, with the domains a scan's
// session has enabled) sending the scan's capture commands (layout metrics,
// DOM snapshot, screenshot, full accessibility tree) and taking the raw
// replies; the scan is the locked road of BrowserScanner.scan_elements()
// (tab check, settle wait, frames, capture, collection, marks, tree text,
// mapping, tab list, overlay refresh). Target: scan < 1.15 x baseline + the
// settle wait's one 60 ms pass, and on the 100-control pages scan < baseline
// + 100 ms. Prints medians, the ratio and the peak memory; exits 1 when a
// target is missed. Arguments: page names (text, controls-N, icons-N) to run only
// those. Build with -DQV_BENCH=ON, Release.
#include <sys/resource.h>

#include <algorithm>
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
using qvbench::median;
using qvbench::ms_since;
using Clock = std::chrono::steady_clock;
constexpr double kSettleMinMs = 60.0;

// About 30,000 DOM nodes of articles, lists, tables and links.
std::string long_text_page() {
  std::string h = "<!doctype html><html><head><title>Reference</title></head><body><nav>";
  for (int i = 0; i < 60; ++i) h += qv::format("<a href=\"#s{}\">Section {}</a> ", i, i);
  h += "</nav><main>";
  for (int s = 0; s < 1000; ++s) {
    h += qv::format("<article id=s{}><h3>Entry {}</h3><p>The entry {} explains a term in running prose with "
                    "<i>italic words</i>, <code>code</code> and <a href=\"/ref/{}\">a reference</a> that a reader "
                    "may follow.</p><table><tr><td>key</td><td>{}</td></tr><tr><td>see</td><td>"
                    "<a href=\"/see/{}\">also</a></td></tr></table><ol><li>first</li><li>second</li></ol></article>",
                    s, s, s, s, s * 7, s);
  }
  return h + "</main></body></html>";
}

// About `n` controls of the kinds whose numbers hang on listeners and
// pointers: icons (a picture in a box with a pointer of its own) heard at the
// root, a header cell's sort mark, row actions drawn by an icon font's glyph,
// a date picker's days under a listener two levels up, and cards heard as a
// whole (their title and price are no controls).
std::string icons_page(int n) {
  std::string h = "<!doctype html><html><head><title>Icons</title><style>.ic{display:inline-block;width:16px;"
                  "height:16px;cursor:pointer}.fa::before{content:\"\\f040\"}.day{display:inline-block;width:30px;"
                  "cursor:pointer}.card{cursor:pointer;display:inline-block;width:150px}</style></head>"
                  "<body onload=\"document.body.firstChild.addEventListener('click',()=>{})\"><div>";
  const std::string svg = "<svg viewBox=\"0 0 16 16\" aria-hidden=\"true\"><path d=\"M2 2h12v12H2z\"/></svg>";
  for (int i = 0; i < n;) {
    h += qv::format("<section><table><tr><th><span class=ic>{}</span> Column {}</th></tr>", svg, i);
    h += qv::format("<tr><td><a href=\"#e{}\" title=\"Edit {}\"><span class=fa></span></a> <button title=\"Delete "
                    "{}\"><span class=fa></span></button> <span class=ic title=\"Star {}\">{}</span></td></tr>"
                    "</table><div onclick=\"\"><div>",
                    i, i, i, i, svg);
    i += 4;
    for (int d = 0; d < 14 && i < n; ++d, ++i)
      h += qv::format("<span class=day tabindex=-1 aria-label=\"Day {} of {}\">{}</span>", d + 1, i, d + 1);
    h += "</div></div>";
    if (i < n) h += qv::format("<div class=card onclick=\"\"><h3>Card {}</h3><span>$12</span></div>", i++);
    h += "</section>";
  }
  return h + "</div></body></html>";
}

// The baseline: the scan's capture commands on a connection of its own.
bool bare_capture(qv::CdpSession& b, const std::string& sid) {
  qv::Json shot = qv::Json::object();
  shot["format"] = "jpeg";
  shot["quality"] = 75;
  shot["captureBeyondViewport"] = false;
  std::optional<std::string> on = sid;
  return qv::cdp_call_raw(b, "Page.getLayoutMetrics", qv::Json::object(), on, 120).ok() &&
         qv::cdp_call_raw(b, "DOMSnapshot.captureSnapshot", qv::snapshot_params(), on, 120).ok() &&
         qv::cdp_call_raw(b, "Page.captureScreenshot", shot, on, 120).ok() &&
         qv::cdp_call_raw(b, "Accessibility.getFullAXTree", qv::Json::object(), on, 120).ok();
}

bool run_page(const qv::ScannerHandle& h, uint16_t port, const std::string& name, const fs::path& file, bool& met) {
  auto bound = qvbench::open_in_bound_tab(h, name, file);
  if (!bound) return false;
  qv::CdpSession bare(port);
  auto bare_sid = qv::attach_target(bare, *bound);
  if (!bare_sid.ok()) return false;
  // The domains a scan's session has on: with them the browser's answers
  // to the same commands take longer (DOM and accessibility bookkeeping).
  for (const char* m : {"Page.enable", "DOM.enable", "Accessibility.enable", "Network.enable"})
    (void)qv::cdp_call(bare, m, qv::Json::object(), *bare_sid, 30);

  const int runs = 7;
  std::vector<double> base_ms, scan_ms;
  std::string stats;
  for (int r = 0; r < runs + 1; ++r) {
    auto t0 = Clock::now();
    if (!bare_capture(bare, *bare_sid)) return false;
    double b = ms_since(t0);
    t0 = Clock::now();
    auto out = qvbench::scan_once(h);
    double sc = ms_since(t0);
    if (!out.ok()) {
      std::printf("%s: scan failed: %s\n", name.c_str(), out.error().message.c_str());
      return false;
    }
    stats = *out;
    if (r == 0) continue;  // warm-up
    base_ms.push_back(b);
    scan_ms.push_back(sc);
  }
  qv::disconnect(bare);
  const double b = median(base_ms), sc = median(scan_ms);
  const double limit = name == "controls-100" || name == "icons-100" ? b + 100.0 : 1.15 * b + kSettleMinMs;
  met = sc < limit;
  std::printf("%-14s bare capture %.0f ms, scan_elements %.0f ms: ratio %.2f, target %.0f ms %s\n          %s\n",
              name.c_str(), b, sc, sc / b, limit, met ? "met" : "MISSED", stats.c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  qvtest::Chromium browser({"--hide-scrollbars"});
  if (!qvbench::browser_started(browser)) return 1;
  const fs::path dir = qvbench::scratch_dir("live");
  std::ofstream(dir / "text.html") << long_text_page();
  const std::vector<int> sizes{100, 1000, 5000, 20000};
  std::vector<std::string> names{"text"};
  for (int n : sizes) {
    names.push_back(qv::format("controls-{}", n));
    std::ofstream(dir / (names.back() + ".html")) << qvbench::controls_page(n);
  }
  for (int n : {100, 1000, 20000}) {
    names.push_back(qv::format("icons-{}", n));
    std::ofstream(dir / (names.back() + ".html")) << icons_page(n);
  }

  auto h = qvbench::bound_scanner(browser);
  if (!h) return 1;
  bool all = true, met = false;
  // Pages named on the command line, or all of them.
  if (argc > 1) names.assign(argv + 1, argv + argc);
  for (const auto& page : names) {
    if (!run_page(*h, browser.port(), page, dir / (page + ".html"), met)) all = false;
    all = all && met;
  }
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  std::printf("peak memory (max RSS): %.0f MB\n", ru.ru_maxrss / 1024.0);
  fs::remove_all(dir);
  return all ? 0 : 1;
}
