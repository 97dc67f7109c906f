// The script action on a plain expression against the same work sent
// straight on the tab's session, in the same run: a local headless Chromium
// shows a form; the baseline is the parser probe and one evaluation of the
// expression raced against an in-page timer (two round trips, as a script
// guarded inside the page costs); the action is run_script_in_tab with
// document.title. Target: action < baseline + 5 ms (medians). Prints both
// medians and their ratio. Then a body of statements of 1 MB, full of the
// word `await` in comments, texts, templates and regular expressions: the
// reading that tells whether it awaits against the action on the same body.
// Target: the reading < 5% of the action (medians). Exits 1 when a target is
// missed. Build with -DQV_BENCH=ON, Release.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "controller/actions.hpp"
#include "controller/script/awaits.hpp"
#include "live_bench.hpp"
#include "script_by_hand.hpp"

namespace {

namespace fs = std::filesystem;
using qvbench::median;
using qvbench::ms_since;
using Clock = std::chrono::steady_clock;
constexpr double kAllowedMs = 5.0;
constexpr int kRuns = 41;
constexpr double kReadShare = 0.05;
constexpr int kLongRuns = 11;

// About 1 MB of statements that await nothing, the word in every place
// outside the code.
std::string long_statements() {
  std::string code;
  for (int i = 0; code.size() < 1000000; ++i) {
    const std::string n = std::to_string(i);
    code += "// nothing to await in row " + n + "\nconst v" + n + " = {name: 'await ' + \"it's\", " +
            "re: /a\\/await[/]/g.source, t: `${" + n + " / 2} await`};\nif (v" + n + ".t) { v" + n + ".await = v" + n +
            ".name.length; } /* await */\n";
  }
  return code + "return 1";
}

}  // namespace

int main() {
  qvtest::Chromium browser({"--hide-scrollbars"});
  if (!qvbench::browser_started(browser)) return 1;
  const fs::path dir = qvbench::scratch_dir("script");
  std::optional<qv::ScannerHandle> h;
  if (!qvbench::scanned_controls(browser, h, dir, 40)) return 1;
  auto ctx = qvbench::action_context(dir, *h);
  if (!ctx) return 1;
  // A plain value, and an object whose data the baseline reads back with the
  // page-world conversion (one more round trip and the release).
  bool all_met = true;
  for (const char* code : {"document.title", "({title: document.title, list: [1, 'two', [3]], n: null})"}) {
    const bool object = code[0] == '(';
    std::vector<double> base_ms, action_ms;
    for (int i = 0; i < kRuns; ++i) {
      auto t0 = Clock::now();
      auto b = qvbench::script_by_hand(*h, code, object);
      base_ms.push_back(ms_since(t0));
      t0 = Clock::now();
      auto a = qv::run_script_in_tab(*ctx, qv::Json(1), qv::Json(code));
      action_ms.push_back(ms_since(t0));
      if (!b.ok() || !a.ok()) {
        std::printf("run %d failed: %s\n", i, (!b.ok() ? b.error() : a.error()).message.c_str());
        return 1;
      }
    }
    const double base = median(base_ms), action = median(action_ms);
    const bool met = action < base + kAllowedMs;
    all_met = all_met && met;
    std::printf("script %s: probe, raced evaluation%s %.2f ms, action %.2f ms, ratio %.2f, +%.2f ms "
                "(target < +%.0f ms) %s\n",
                object ? "object" : "document.title", object ? " and page conversion" : "", base, action,
                action / base, action - base, kAllowedMs, met ? "met" : "MISSED");
  }
  const std::string code = long_statements();
  std::vector<double> read_ms, action_ms;
  for (int i = 0; i < kLongRuns; ++i) {
    auto t0 = Clock::now();
    const bool awaits = qv::may_await(code);
    read_ms.push_back(ms_since(t0));
    t0 = Clock::now();
    auto a = qv::run_script_in_tab(*ctx, qv::Json(1), qv::Json(code));
    action_ms.push_back(ms_since(t0));
    if (awaits || !a.ok()) {
      std::printf("statements: %s\n", awaits ? "read as awaiting" : a.error().message.c_str());
      return 1;
    }
  }
  const double read = median(read_ms), action = median(action_ms);
  const bool met = read < kReadShare * action;
  all_met = all_met && met;
  std::printf("statements of %zu bytes: reading %.2f ms, action %.2f ms, ratio %.3f (target < %.2f) %s\n", code.size(),
              read, action, read / action, kReadShare, met ? "met" : "MISSED");
  fs::remove_all(dir);
  return all_met ? 0 : 1;
}
