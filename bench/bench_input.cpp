// The input action into a plain text field against the bare key and mouse
// events it sends, in the same run: a local headless Chromium shows a form;
// the baseline is the focus click, the select-all and the insertion sent
// straight on the bound tab's session; the action is type_into_element with
// the cursor off (the field found from the scan's node, the press point
// checked, the focus checked, the date check). Target: action < baseline +
// 10 ms (medians). Prints both medians and their ratio; exits 1 when the
// target is missed. Build with -DQV_BENCH=ON, Release.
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

qv::Status bare_input(qv::ScannerState& st, double x, double y, const std::string& text) {
  auto sid = qv::bound_session(st);
  if (!sid.ok()) return std::move(sid).error();
  QV_TRY(qv::click_at(st.session, *sid, x, y, 1));
  for (const char* type : {"keyDown", "keyUp"}) {
    qv::Json e = qv::Json::object();
    e["type"] = type;
    e["key"] = "a";
    e["code"] = "KeyA";
    e["windowsVirtualKeyCode"] = 65;
    e["nativeVirtualKeyCode"] = 65;
    if (std::string_view(type) == "keyDown") e["commands"] = qv::Json::array({"selectAll"});
    QV_TRY(qv::session_call_text(st.session, *sid, "Input.dispatchKeyEvent", e, 5.0));
  }
  qv::Json e = qv::Json::object();
  e["text"] = text;
  QV_TRY(qv::session_call_text(st.session, *sid, "Input.insertText", e, 5.0));
  return qv::ok_status();
}

}  // namespace

int main() {
  qvtest::Chromium browser({"--hide-scrollbars"});
  if (!browser.port()) {
    std::printf("Chromium did not start\n");
    return 1;
  }
  const fs::path dir = qvbench::scratch_dir("input");
  std::ofstream(dir / "form.html") << qvbench::controls_page(40);
  auto h = qvbench::bound_scanner(browser);
  if (!h || !qvbench::open_in_bound_tab(*h, "form", dir / "form.html")) return 1;
  auto scanned = qvbench::scan_once(*h);
  if (!scanned.ok()) {
    std::printf("scan failed: %s\n", scanned.error().message.c_str());
    return 1;
  }
  qv::Json mapping;
  (void)qv::with_state(*h, [&](qv::ScannerState& st) -> qv::Status {
    st.cursor_enabled = false;
    mapping = st.element_mapping;
    return qv::ok_status();
  });
  // The first text field of the form.
  int64_t field = 0;
  for (const auto& [k, v] : mapping.items())
    if (qv::json_str_or(v, "tag") == "input" && qv::json_str_or(v, "line").find("checkbox") == std::string::npos) {
      field = qv::json_to_i64(v["index"]).value_or(0);
      break;
    }
  auto rect = qv::element_rect(mapping, field);
  if (field == 0 || !rect.ok()) {
    std::printf("no text field in the scan\n");
    return 1;
  }
  auto ctx = qv::new_action_context(dir.string(), std::nullopt, false, *h, nullptr);
  if (!ctx.ok()) {
    std::printf("no action context: %s\n", ctx.error().message.c_str());
    return 1;
  }
  std::vector<double> base_ms, action_ms;
  for (int i = 0; i < kRuns; ++i) {
    const std::string text = qv::format("value {}", i);
    auto t0 = Clock::now();
    auto b = qv::with_state(*h, [&](qv::ScannerState& st) {
      return bare_input(st, qv::rect_centre_x(*rect), qv::rect_centre_y(*rect), text);
    });
    base_ms.push_back(ms_since(t0));
    t0 = Clock::now();
    auto a = qv::type_into_element(**ctx, mapping, qv::Json(field), qv::Json(text), qv::Json(nullptr));
    action_ms.push_back(ms_since(t0));
    if (!b.ok() || !a.ok()) {
      std::printf("run %d failed: %s\n", i, (!b.ok() ? b.error() : a.error()).message.c_str());
      return 1;
    }
  }
  const double base = median(base_ms), action = median(action_ms);
  const bool met = action < base + kAllowedMs;
  std::printf("input into a text field: bare events %.2f ms, action %.2f ms, ratio %.2f, +%.2f ms (target < +%.0f ms) %s\n",
              base, action, action / base, action - base, kAllowedMs, met ? "met" : "MISSED");
  fs::remove_all(dir);
  return met ? 0 : 1;
}
