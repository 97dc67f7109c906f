// What binding a scanner to a tab costs the page's own loading, and what
// the scan's accessibility reads cost the scan, in the same run.
//
// Opening: a local headless Chromium opens a form of 1,000, 10,000 and
// 20,000 controls in the bound tab of a scanner that has scanned (its
// session as it stays between scans) and in a tab nothing is attached to;
// the page itself tells the time from the start of its navigation to its
// load event (its title). Target: bound within 1.2x of bare.
//
// Scans: at 100, 1,000 and 20,000 controls, the first scan of the freshly
// opened page and a later scan, with the accessibility domain kept on
// through the load and between scans (as the session kept it before; here
// by a second session on the tab) and taken for the scan only (as it does
// now). Target: taken within 1.05x of kept.
//
// What a user meets: at 1,000, 10,000 and 20,000 controls, the time from
// asking for the page to the end of its first scan, to the end of three
// scans more, and with three scans more each after a small change of the
// page, kept against taken (told, no target).
//
// Prints medians and ratios; exits 1 when a target is missed. Arguments: the
// number of runs per measure (3), then "scans" to measure the scans alone or
// "user" for what a user meets alone.
// Build with -DQV_BENCH=ON, Release.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "browser/devtools_http.hpp"
#include "live_bench.hpp"

namespace {

namespace fs = std::filesystem;
using qvbench::median;
using qvbench::ms_since;
using Clock = std::chrono::steady_clock;

// The controls page, which writes the milliseconds from the start of its
// navigation to its load event into its title.
std::string timed_page(int n) {
  std::string h = qvbench::controls_page(n);
  const std::string tell =
      "<script>addEventListener('load', () => { document.title = 'loaded ' + Math.round(performance.now()) })"
      "</script>";
  return h.insert(h.rfind("</body>"), tell);
}

// The load time the tab `target` shows in its title, waited for up to 300 s.
std::optional<double> load_time(uint16_t port, const std::string& target) {
  const auto t0 = Clock::now();
  while (ms_since(t0) < 300000.0) {
    for (const qv::Json& e : qv::list_targets(port)) {
      if (qv::tab_id(e) != target) continue;
      const std::string title = qv::json_str_or(e, "title");
      if (title.rfind("loaded ", 0) == 0) return std::atof(title.c_str() + 7);
    }
    qv::sleep_ms(50);
  }
  return std::nullopt;
}

std::optional<double> open_bare(uint16_t port, const std::string& url) {
  auto made = qv::devtools_http(port, "/json/new?" + qv::percent_encode(url), "PUT");
  if (!made.ok()) return std::nullopt;
  const std::string id = qv::tab_id(*made);
  auto t = load_time(port, id);
  (void)qv::close_target(port, id);
  return t;
}

// In the bound tab: the same time, read by the scanner's own session once
// its navigation wait ended, up to 300 s.
std::optional<double> open_bound(const qv::ScannerHandle& h, const std::string& name, const fs::path& file) {
  if (!qvbench::open_in_bound_tab(h, name, file)) return std::nullopt;
  const auto t0 = Clock::now();
  while (ms_since(t0) < 300000.0) {
    std::optional<double> took;
    (void)qv::with_state(h, [&](qv::ScannerState& st) -> qv::Status {
      auto sid = qv::bound_session(st);
      if (!sid.ok()) return std::move(sid).error();
      qv::Json p = qv::Json::object();
      p["expression"] = "document.title";
      p["returnByValue"] = true;
      auto r = qv::session_call_text(st.session, *sid, "Runtime.evaluate", p, 30.0);
      const qv::Json* res = r.ok() ? qv::json_get(*r, "result") : nullptr;
      const qv::Json* v = res ? qv::json_get(*res, "value") : nullptr;
      if (v && v->is_string() && v->get<std::string>().rfind("loaded ", 0) == 0)
        took = std::atof(v->get<std::string>().c_str() + 7);
      return qv::ok_status();
    });
    if (took) return took;
    qv::sleep_ms(50);
  }
  return std::nullopt;
}

// A second DevTools session on the bound tab with the accessibility domain
// on: the browser keeps the tab's tree up to date through loads and scans,
// as the scanner's own session kept it before (the scanner's session turns
// its own domain off after each scan; this one's stays on). Its id, or empty.
std::string keep_tree_on(const qv::ScannerHandle& h) {
  std::string kept;
  (void)qv::with_state(h, [&](qv::ScannerState& st) -> qv::Status {
    qv::Json p = qv::Json::object();
    p["targetId"] = st.bound_target.value_or("");
    p["flatten"] = true;
    auto a = qv::cdp_call(st.session, "Target.attachToTarget", p, std::nullopt, 30);
    if (!a.ok()) return a.error().to_error();
    const std::string sid = qv::json_str_or(*a, "sessionId");
    auto on = qv::cdp_call(st.session, "Accessibility.enable", qv::Json::object(), sid, 30);
    if (!on.ok()) return on.error().to_error();
    kept = sid;
    return qv::ok_status();
  });
  return kept;
}

void let_tree_go(const qv::ScannerHandle& h, const std::string& kept) {
  if (kept.empty()) return;
  (void)qv::with_state(h, [&](qv::ScannerState& st) -> qv::Status {
    qv::Json p = qv::Json::object();
    p["sessionId"] = kept;
    (void)qv::cdp_call(st.session, "Target.detachFromTarget", p, std::nullopt, 30);
    return qv::ok_status();
  });
}

bool opening(const qv::ScannerHandle& h, uint16_t port, const fs::path& dir, int runs, bool& met) {
  for (int n : {1000, 10000, 20000}) {
    const std::string name = qv::format("open-{}", n);
    const fs::path file = dir / (name + ".html");
    std::ofstream(file) << timed_page(n);
    std::vector<double> bare, bound;
    for (int r = 0; r < runs; ++r) {
      auto b = open_bare(port, "file://" + file.string());
      auto o = open_bound(h, name, file);
      if (!b || !o) {
        std::printf("%s: the page did not load in the %s tab\n", name.c_str(), !b ? "bare" : "bound");
        return false;
      }
      bare.push_back(*b);
      bound.push_back(*o);
      // The bound tab as a session leaves it: scanned, between scans.
      auto scanned = qvbench::scan_once(h);
      if (!scanned.ok()) {
        std::printf("%s: scan failed: %s\n", name.c_str(), scanned.error().message.c_str());
        return false;
      }
    }
    const double ratio = median(bound) / median(bare);
    const bool ok = ratio <= 1.2;
    met = met && ok;
    std::printf("open %6d controls: bare %.0f ms, bound %.0f ms: ratio %.2f, %s\n", n, median(bare), median(bound),
                ratio, ok ? "target <= 1.20 met" : "target <= 1.20 MISSED");
  }
  return true;
}

// First scan of the freshly opened page and the scan after it, in ms.
bool scans_of(const qv::ScannerHandle& h, const std::string& name, const fs::path& file, bool kept,
              double& first, double& again) {
  const std::string held = kept ? keep_tree_on(h) : std::string();
  if (kept && held.empty()) {
    std::printf("%s: the accessibility domain could not be kept on\n", name.c_str());
    return false;
  }
  if (!qvbench::open_in_bound_tab(h, name, file)) return false;
  auto t0 = Clock::now();
  auto a = qvbench::scan_once(h);
  first = ms_since(t0);
  t0 = Clock::now();
  auto b = qvbench::scan_once(h);
  again = ms_since(t0);
  let_tree_go(h, held);
  if (!a.ok() || !b.ok()) {
    std::printf("%s: scan failed\n", name.c_str());
    return false;
  }
  return true;
}

bool scanning(const qv::ScannerHandle& h, const fs::path& dir, int runs, bool& met) {
  for (int n : {100, 1000, 20000}) {
    const std::string name = qv::format("scan-{}", n);
    const fs::path file = dir / (name + ".html");
    std::ofstream(file) << qvbench::controls_page(n);
    std::vector<double> kept_first, kept_again, taken_first, taken_again;
    for (int r = 0; r < runs; ++r) {
      double f = 0, a = 0;
      if (!scans_of(h, name, file, true, f, a)) return false;
      kept_first.push_back(f);
      kept_again.push_back(a);
      if (!scans_of(h, name, file, false, f, a)) return false;
      taken_first.push_back(f);
      taken_again.push_back(a);
    }
    const double r1 = median(taken_first) / median(kept_first), r2 = median(taken_again) / median(kept_again);
    const bool ok = r1 <= 1.05 && r2 <= 1.05;
    met = met && ok;
    std::printf("scan %6d controls: first scan kept %.0f ms, taken %.0f ms (%.2f); next scan kept %.0f ms, "
                "taken %.0f ms (%.2f), %s\n",
                n, median(kept_first), median(taken_first), r1, median(kept_again), median(taken_again), r2,
                ok ? "target <= 1.05 met" : "target <= 1.05 MISSED");
  }
  return true;
}

// A small change, as an action makes one: a word more in the first button
// and a line more at the end of the page.
bool change_page(const qv::ScannerHandle& h) {
  auto r = qv::with_state(h, [&](qv::ScannerState& st) -> qv::Status {
    auto sid = qv::bound_session(st);
    if (!sid.ok()) return std::move(sid).error();
    qv::Json p = qv::Json::object();
    p["expression"] =
        "document.querySelector('button').textContent += ' more';"
        "document.body.appendChild(document.createElement('p')).textContent = 'Changed';";
    auto done = qv::session_call_text(st.session, *sid, "Runtime.evaluate", p, 30.0);
    if (!done.ok()) return std::move(done).error();
    return qv::ok_status();
  });
  return r.ok();
}

// What a user meets on a freshly opened page, in ms from asking for it:
// [0] to the end of its first scan, [1] to the end of three scans more of
// the page as it is, [2] to the end of three scans more, each after a small
// change; with the accessibility domain kept on (through the load) or taken
// for the scans only. Empty when a step failed.
std::vector<double> opened_and_scanned(const qv::ScannerHandle& h, const std::string& name, const fs::path& file,
                                       bool kept) {
  const std::string held = kept ? keep_tree_on(h) : std::string();
  if (kept && held.empty()) {
    std::printf("%s: the accessibility domain could not be kept on\n", name.c_str());
    return {};
  }
  std::vector<double> at;
  const auto t0 = Clock::now();
  bool ok = qvbench::open_in_bound_tab(h, name, file).has_value();
  ok = ok && qvbench::scan_once(h).ok();
  at.push_back(ms_since(t0));
  for (int i = 0; ok && i < 3; ++i) ok = qvbench::scan_once(h).ok();
  at.push_back(ms_since(t0));
  double changed = 0;
  for (int i = 0; ok && i < 3; ++i) {
    ok = change_page(h);
    const auto t1 = Clock::now();
    ok = ok && qvbench::scan_once(h).ok();
    changed += ms_since(t1);
  }
  at.push_back(at[1] + changed);
  let_tree_go(h, held);
  if (!ok) std::printf("%s: opening, a change or a scan failed\n", name.c_str());
  return ok ? at : std::vector<double>();
}

bool meeting(const qv::ScannerHandle& h, const fs::path& dir, int runs) {
  for (int n : {1000, 10000, 20000}) {
    const std::string name = qv::format("meet-{}", n);
    const fs::path file = dir / (name + ".html");
    std::ofstream(file) << qvbench::controls_page(n);
    std::vector<std::vector<double>> kept(3), taken(3);
    for (int r = 0; r < runs; ++r) {
      for (bool keep : {true, false}) {
        const std::vector<double> at = opened_and_scanned(h, name, file, keep);
        if (at.empty()) return false;
        for (size_t k = 0; k < 3; ++k) (keep ? kept : taken)[k].push_back(at[k]);
      }
    }
    static constexpr const char* kWhat[3] = {"open + first scan", "open + 4 scans",
                                             "open + 4 scans + 3 scans after changes"};
    for (size_t k = 0; k < 3; ++k)
      std::printf("user %6d controls: %s kept %.0f ms, taken %.0f ms (%.2f)\n", n, kWhat[k], median(kept[k]),
                  median(taken[k]), median(taken[k]) / median(kept[k]));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Each ratio is written as it is measured: a run stopped during the long
  // scans of the largest page still leaves the ones it measured.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int runs = argc > 1 ? std::atoi(argv[1]) : 3;
  const std::string only = argc > 2 ? argv[2] : "";
  const bool scans_alone = only == "scans", met_alone = only == "user";
  if (runs <= 0 || (argc > 2 && !scans_alone && !met_alone)) {
    std::printf("usage: bench_bound_open [runs] [scans|user]\n");
    return 2;
  }
  qvtest::Chromium browser({"--hide-scrollbars"});
  if (!qvbench::browser_started(browser)) return 1;
  const fs::path dir = qvbench::scratch_dir("bound-open");
  auto h = qvbench::bound_scanner(browser);
  if (!h) return 1;
  (void)qv::with_state(*h, [](qv::ScannerState& st) -> qv::Status {
    st.cursor_enabled = false;
    return qv::ok_status();
  });
  bool met = true;
  bool all = true;
  if (!met_alone) all = (scans_alone || opening(*h, browser.port(), dir, runs, met)) && scanning(*h, dir, runs, met);
  if (!scans_alone) all = all && meeting(*h, dir, runs);
  fs::remove_all(dir);
  return all && met ? 0 : 1;
}
