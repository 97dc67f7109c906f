// The first scan of a freshly opened large form against the browser's own
// work for it, in the same run: a local headless Chromium opens a plain form
// of 50,000 controls (inputs, checkboxes, selects, buttons in rows) and a
// form of 50,000 fields side by side on one line box; each run opens the page
// afresh, takes the bare capture (a DevTools client of its own sends the
// scan's capture commands: layout metrics, DOM snapshot, screenshot, whole
// accessibility tree) and the page's capture without its accessibility tree,
// then opens it afresh again and times one scan as
// BrowserScanner.scan_elements() runs it. Target, for the plain form: the
// first scan within the bare capture (it reads the accessibility facts only
// of what is in view, within its time budget); the fields on one line box,
// whose every part costs the browser seconds, are measured without a target.
// Prints medians and ratios; exits 1 when the target is missed. Arguments: the number of controls (50000). Build with
// -DQV_BENCH=ON, Release.
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

// Fields side by side in one form: the browser lays them out on one line box.
std::string flat_form(int n) {
  std::string h = "<!doctype html><html><head><title>Fields</title></head><body><form>";
  for (int i = 0; i < n; ++i) h += qv::format("<input aria-label=\"Field {}\">", i);
  return h + "</form></body></html>";
}

// Opens `url` afresh in `target` from a connection of its own, and waits
// (up to 300 s) for it to have loaded: a large form takes the browser long.
bool open_afresh(uint16_t port, const std::string& target, const std::string& url) {
  qv::CdpSession b(port);
  auto sid = qv::attach_target(b, target);
  if (!sid.ok()) return false;
  std::optional<std::string> on = *sid;
  qv::Json nav = qv::Json::object();
  nav["url"] = url;
  bool ok = qv::cdp_call(b, "Page.navigate", nav, on, 300).ok();
  qv::Json ask = qv::Json::object();
  ask["expression"] = "location.href + ' ' + document.readyState";
  ask["returnByValue"] = true;
  const auto t0 = Clock::now();
  for (ok = false; !ok && ms_since(t0) < 300000.0;) {
    auto r = qv::cdp_call(b, "Runtime.evaluate", ask, on, 300);
    const qv::Json* v = r.ok() ? qv::json_get(*r, "result") : nullptr;
    v = v ? qv::json_get(*v, "value") : nullptr;
    ok = v && v->is_string() && v->get<std::string>() == url + " complete";
    if (!ok) usleep(100000);
  }
  qv::disconnect(b);
  return ok;
}

struct Times {
  double bare = 0.0, no_tree = 0.0;
  bool whole_tree = true;  // false: the browser gave no whole tree within 300 s
};

// The bare capture of the page just opened in `target`, on a connection of
// its own: with the whole accessibility tree, and without it.
bool bare_capture(uint16_t port, const std::string& target, Times& t) {
  qv::CdpSession b(port);
  auto sid = qv::attach_target(b, target);
  if (!sid.ok()) return false;
  std::optional<std::string> on = *sid;
  qv::Json shot = qv::Json::object();
  shot["format"] = "jpeg";
  shot["quality"] = 75;
  shot["captureBeyondViewport"] = false;
  auto t0 = Clock::now();
  const bool ok = qv::cdp_call_raw(b, "Page.getLayoutMetrics", qv::Json::object(), on, 300).ok() &&
                  qv::cdp_call_raw(b, "DOMSnapshot.captureSnapshot", qv::snapshot_params(), on, 300).ok() &&
                  qv::cdp_call_raw(b, "Page.captureScreenshot", shot, on, 300).ok();
  t.no_tree = ms_since(t0);
  t.whole_tree = ok && qv::cdp_call_raw(b, "Accessibility.getFullAXTree", qv::Json::object(), on, 300).ok();
  t.bare = ms_since(t0);
  qv::disconnect(b);
  return ok;
}

bool run_page(const qv::ScannerHandle& h, uint16_t port, const std::string& name, const fs::path& file, bool targeted,
              bool& met) {
  const int runs = 2;
  std::string target;
  (void)qv::with_state(h, [&](qv::ScannerState& st) -> qv::Status {
    target = st.bound_target.value_or("");
    return qv::ok_status();
  });
  const std::string url = "file://" + file.string();
  std::vector<double> bare, no_tree, scan;
  std::string stats;
  bool whole_tree = true;
  for (int r = 0; r < runs; ++r) {
    Times t;
    if (!open_afresh(port, target, url)) {
      std::printf("%s: the page did not load within 300 s\n", name.c_str());
      return false;
    }
    if (!bare_capture(port, target, t)) {
      std::printf("%s: bare capture failed\n", name.c_str());
      return false;
    }
    if (!open_afresh(port, target, url)) return false;
    const auto t0 = Clock::now();
    auto out = qvbench::scan_once(h);
    const double sc = ms_since(t0);
    if (!out.ok()) {
      std::printf("%s: scan failed: %s\n", name.c_str(), out.error().message.c_str());
      return false;
    }
    stats = *out;
    whole_tree = whole_tree && t.whole_tree;
    bare.push_back(t.bare);
    no_tree.push_back(t.no_tree);
    scan.push_back(sc);
  }
  const double b = median(bare), nt = median(no_tree), sc = median(scan);
  met = !targeted || sc < b;
  if (!whole_tree) std::printf("%s: the browser gave no whole accessibility tree within 300 s\n", name.c_str());
  std::printf("%-14s bare capture %.0f ms (without the accessibility tree %.0f ms), first scan %.0f ms: "
              "ratio %.2f (%.2f to the capture without the tree), %s\n          %s\n",
              name.c_str(), b, nt, sc, sc / b, sc / nt, !targeted ? "no target" : met ? "target < 1.00 met" : "target < 1.00 MISSED",
              stats.c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 50000;
  if (n <= 0) {
    std::printf("usage: bench_first_scan [controls]\n");
    return 2;
  }
  qvtest::Chromium browser({"--hide-scrollbars"});
  if (!qvbench::browser_started(browser)) return 1;
  const fs::path dir = qvbench::scratch_dir("first");
  const std::string rows = qv::format("rows-{}", n), flat = qv::format("flat-{}", n);
  std::ofstream(dir / (rows + ".html")) << qvbench::controls_page(n);
  std::ofstream(dir / (flat + ".html")) << flat_form(n);
  auto h = qvbench::bound_scanner(browser);
  if (!h) return 1;
  bool all = true, met = false;
  for (const auto& page : {flat, rows}) {
    if (!run_page(*h, browser.port(), page, dir / (page + ".html"), page == rows, met)) all = false;
    all = all && met;
  }
  fs::remove_all(dir);
  return all ? 0 : 1;
}
