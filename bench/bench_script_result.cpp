// The script action on results of many values against the same script with
// its result read wholly in the page, in the same run: a local headless
// Chromium shows a form; the baseline is the parser probe, the raced
// evaluation, the page's own conversion of the result into JSON text (cut to
// the result's limit) and the release; the action is run_script_in_tab.
// Targets (medians): 1,000 small objects within +5 ms of the baseline,
// 10,000 within 1.1 times it; the other shapes are shown beside them. A
// member name of 10^8 characters is measured against making the result alone
// (the page's conversion of it would take seconds): cut within +1 s of it,
// and the module's peak memory grows by less than 50 MB; an object of
// 3*10^6 members within twice the time of making it. Prints each pair
// and its ratio; exits 1 when a target is missed. Build with -DQV_BENCH=ON,
// Release.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "controller/actions.hpp"
#include "live_bench.hpp"
#include "script_by_hand.hpp"

namespace {

namespace fs = std::filesystem;
using qvbench::median;
using qvbench::ms_since;
using Clock = std::chrono::steady_clock;
constexpr int kRuns = 21;

struct Shape {
  const char* name;
  std::string code;
  double allowed_ms;     // the action may take this much longer, or
  double allowed_ratio;  // this many times as long; 0: no target
  bool convert = true;   // the baseline reads the result in the page
  int runs = kRuns;
};

// The process's peak resident memory, in MB.
double peak_mb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

std::string objects(int n) {
  return qv::format("Array.from({length: {}}, (_, i) => ({id: i, name: 'item ' + i, done: i % 2 === 0}))", n);
}

}  // namespace

int main() {
  qvtest::Chromium browser({"--hide-scrollbars"});
  if (!qvbench::browser_started(browser)) return 1;
  const fs::path dir = qvbench::scratch_dir("script-result");
  std::optional<qv::ScannerHandle> h;
  if (!qvbench::scanned_controls(browser, h, dir, 40)) return 1;
  auto ctx = qvbench::action_context(dir, *h);
  if (!ctx) return 1;
  const std::vector<Shape> shapes = {
      // First, so that the peak it reaches is its own.
      {"a member name of 10^8 characters", "({['k'.repeat(1e8)]: 1, n: 2})", 1000.0, 0, false, 5},
      // Its names alone take the language about a second to list.
      {"an object of 3*10^6 members", "Object.fromEntries(Array.from({length: 3e6}, (_, i) => ['k' + i, i]))", 0,
       2.0, false, 3},
      {"10,000 numbers", "Array.from({length: 10000}, (_, i) => i * 7)", 0, 0},
      {"1,000 small objects", objects(1000), 5.0, 0},
      {"3,000 small objects", objects(3000), 0, 0},
      {"10,000 small objects", objects(10000), 0, 1.1},
      {"10,000 small arrays", "Array.from({length: 10000}, (_, i) => [i, 'item ' + i, i % 2 === 0])", 0, 0},
  };
  bool all_met = true;
  for (const Shape& shape : shapes) {
    std::vector<double> base_ms, action_ms;
    const double peak_before = peak_mb();
    for (int i = 0; i < shape.runs; ++i) {
      auto t0 = Clock::now();
      auto b = qvbench::script_by_hand(*h, shape.code, shape.convert);
      base_ms.push_back(ms_since(t0));
      t0 = Clock::now();
      auto a = qv::run_script_in_tab(*ctx, qv::Json(1), qv::Json(shape.code));
      action_ms.push_back(ms_since(t0));
      if (!b.ok() || !a.ok()) {
        std::printf("run %d failed: %s\n", i, (!b.ok() ? b.error() : a.error()).message.c_str());
        return 1;
      }
    }
    const double base = median(base_ms), action = median(action_ms);
    bool met = true;
    std::string target = "no target";
    if (shape.allowed_ms > 0) {
      met = action < base + shape.allowed_ms;
      target = qv::format("target < +{} ms", shape.allowed_ms);
    } else if (shape.allowed_ratio > 0) {
      met = action < base * shape.allowed_ratio;
      target = qv::format("target ratio < {}", shape.allowed_ratio);
    }
    if (!shape.convert) {
      const double grew = peak_mb() - peak_before;
      const bool small = grew < 50.0;
      met = met && small;
      target += qv::format(", peak memory +{} MB, target < +50 MB", static_cast<int64_t>(grew));
    }
    all_met = all_met && met;
    std::printf("%s: %s %.2f ms, action %.2f ms, ratio %.2f, %+.2f ms (%s) %s\n", shape.name,
                shape.convert ? "read in the page" : "made in the page", base, action, action / base, action - base,
                target.c_str(), met ? "met" : "MISSED");
  }
  fs::remove_all(dir);
  return all_met ? 0 : 1;
}
