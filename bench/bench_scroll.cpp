// The scroll action on a row of a list box against the bare wheel it
// sends, in the same run: a local headless Chromium shows a page with a
// scrolling list; the baseline is the pointer move and the wheel sent
// straight on the bound tab's session, followed by the action's fixed
// 350 ms pause; the action is scroll_action with the cursor off (the row's
// node from the scan, what shows of it, its box and the elements at the
// wheel's point read in an isolated world before and after, the document
// the tab shows). Down and up take
// turns. Target: action < baseline + 10 ms (medians). Prints both medians
// and their ratio; exits 1 when the target is missed. Build with
// -DQV_BENCH=ON, Release.
#include <chrono>
#include <cstdio>
#include <filesystem>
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
constexpr double kPauseSeconds = 0.35;
constexpr int kRuns = 21;

std::string list_page() {
  std::string h =
      "<!doctype html><html><head><title>List</title><style>#list{height:200px;width:300px;overflow-y:auto}"
      "#list button{display:block;height:24px}</style></head><body><h1>Orders</h1><div id=list>";
  for (int i = 1; i <= 120; ++i) h += qv::format("<button type=button>Order {}</button>", i);
  return h + "</div></body></html>";
}

}  // namespace

int main() {
  qvtest::Chromium browser({"--hide-scrollbars"});
  if (!qvbench::browser_started(browser)) return 1;
  const fs::path dir = qvbench::scratch_dir("scroll");
  std::optional<qv::ScannerHandle> h;
  const auto scanned = qvbench::scanned_page(browser, h, dir, "list", list_page());
  if (!scanned) return 1;
  const qv::Json& mapping = *scanned;
  int64_t row = 0;
  for (const auto& [k, v] : mapping.items())
    if (qv::json_str_or(v, "name") == "Order 1") row = qv::json_to_i64(v["index"]).value_or(0);
  auto rect = qv::element_rect(mapping, row);
  if (row == 0 || !rect.ok()) {
    std::printf("no row in the scan\n");
    return 1;
  }
  auto ctx = qvbench::action_context(dir, *h);
  if (!ctx) return 1;
  std::vector<double> base_ms, action_ms;
  for (int i = 0; i < kRuns; ++i) {
    const bool down = i % 2 == 0;
    auto t0 = Clock::now();
    auto b = qv::with_state(*h, [&](qv::ScannerState& st) -> qv::Status {
      auto sid = qv::bound_session(st);
      if (!sid.ok()) return std::move(sid).error();
      const double x = qv::rect_centre_x(*rect), y = qv::rect_centre_y(*rect);
      QV_TRY(qv::mouse_move_event(st.session, *sid, x, y));
      qv::Json wheel = qv::Json::object();
      wheel["type"] = "mouseWheel";
      wheel["x"] = x;
      wheel["y"] = y;
      wheel["deltaX"] = 0;
      wheel["deltaY"] = down ? 150 : -150;
      wheel["buttons"] = 0;
      auto sent = qv::session_call_text(st.session, *sid, "Input.dispatchMouseEvent", wheel, 5.0);
      if (!sent.ok()) return std::move(sent).error();
      return qv::ok_status();
    });
    qv::sleep_seconds(kPauseSeconds);
    base_ms.push_back(ms_since(t0));
    qv::Json action = qv::Json::object();
    action["type"] = "scroll";
    action["id"] = row;
    action["direction"] = down ? "up" : "down";
    t0 = Clock::now();
    auto a = qv::scroll_action(*ctx, mapping, action);
    action_ms.push_back(ms_since(t0));
    if (!b.ok() || !a.ok()) {
      std::printf("run %d failed: %s\n", i, (!b.ok() ? b.error() : a.error()).message.c_str());
      return 1;
    }
  }
  const double base = median(base_ms), action = median(action_ms);
  const bool met = action < base + kAllowedMs;
  std::printf("scroll on a list row: bare wheel %.2f ms, action %.2f ms, ratio %.2f, +%.2f ms (target < +%.0f ms) %s\n",
              base, action, action / base, action - base, kAllowedMs, met ? "met" : "MISSED");
  fs::remove_all(dir);
  return met ? 0 : 1;
}
