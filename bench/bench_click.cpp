// The click action on a plain button against the bare mouse events it
// sends, in the same run: a local headless Chromium shows a form; the
// baseline is the move, press and release sent straight on the bound tab's
// session; the action is click_element with the cursor off (the button's
// node from the scan, its place from the browser, the hit test before the
// move and again at the press). Target: action < baseline + 10 ms
// (medians). Prints both medians and their ratio; exits 1 when the target
// is missed. Build with -DQV_BENCH=ON, Release.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "controller/actions.hpp"
#include "controller/browser_ops.hpp"
#include "live_bench.hpp"

namespace {

namespace fs = std::filesystem;
using qvbench::median;
using qvbench::ms_since;
using Clock = std::chrono::steady_clock;
constexpr double kAllowedMs = 10.0;
constexpr int kRuns = 41;

}  // namespace

int main() {
  qvtest::Chromium browser({"--hide-scrollbars"});
  if (!browser.port()) {
    std::printf("Chromium did not start\n");
    return 1;
  }
  const fs::path dir = qvbench::scratch_dir("click");
  std::optional<qv::ScannerHandle> h;
  const auto scanned = qvbench::scanned_controls(browser, h, dir, 40);
  if (!scanned) return 1;
  const qv::Json& mapping = *scanned;
  // The first button of the form.
  int64_t button = 0;
  for (const auto& [k, v] : mapping.items())
    if (qv::json_str_or(v, "tag") == "button") {
      button = qv::json_to_i64(v["index"]).value_or(0);
      break;
    }
  auto rect = qv::element_rect(mapping, button);
  if (button == 0 || !rect.ok()) {
    std::printf("no button in the scan\n");
    return 1;
  }
  auto ctx = qv::new_action_context(dir.string(), std::nullopt, false, *h, nullptr);
  if (!ctx.ok()) {
    std::printf("no action context: %s\n", ctx.error().message.c_str());
    return 1;
  }
  std::vector<double> base_ms, action_ms;
  for (int i = 0; i < kRuns; ++i) {
    auto t0 = Clock::now();
    auto b = qv::with_state(*h, [&](qv::ScannerState& st) -> qv::Status {
      auto sid = qv::bound_session(st);
      if (!sid.ok()) return std::move(sid).error();
      return qv::click_at(st.session, *sid, qv::rect_centre_x(*rect), qv::rect_centre_y(*rect), 1);
    });
    base_ms.push_back(ms_since(t0));
    t0 = Clock::now();
    auto a = qv::click_element(**ctx, mapping, qv::Json(button), qv::Json(nullptr));
    action_ms.push_back(ms_since(t0));
    if (!b.ok() || !a.ok()) {
      std::printf("run %d failed: %s\n", i, (!b.ok() ? b.error() : a.error()).message.c_str());
      return 1;
    }
  }
  const double base = median(base_ms), action = median(action_ms);
  const bool met = action < base + kAllowedMs;
  std::printf("click on a button: bare events %.2f ms, action %.2f ms, ratio %.2f, +%.2f ms (target < +%.0f ms) %s\n",
              base, action, action / base, action - base, kAllowedMs, met ? "met" : "MISSED");
  fs::remove_all(dir);
  return met ? 0 : 1;
}
