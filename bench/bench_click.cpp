// The click action against the bare mouse events it sends, in the same
// run, on a local headless Chromium: the baseline is the move, press and
// release sent straight on the bound tab's session; the action is
// click_element with the cursor off (the button's node from the scan, its
// place from the browser, the hit test before the move and again at the
// press). Five cases: a plain button of a form; a button in a frame of
// another renderer (a sandboxed frame, which the browser puts in a process
// of its own); a button of the form scrolled out of view before each click,
// so that the action scrolls it back; the same on a page that holds a
// frame of another renderer; and on a page whose frame of another renderer
// moves with the scroll, the button brought to where the frame lay (the
// pointer's move then tells whether input reaches it, before the press).
// Targets: a plain button's click < baseline + 5 ms, each of the others
// (scrolls, frames) < baseline + 10 ms (medians). Prints the medians and
// their ratio; exits 1 when a target is missed. Build with -DQV_BENCH=ON,
// Release.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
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
// A plain button's click: the check before the press and at it, no scroll.
constexpr double kPlainAllowedMs = 5.0;
constexpr int kRuns = 41;

// The number of the first button of a scan whose name starts with `name`.
int64_t button_of(const qv::Json& mapping, const std::string& name) {
  for (const auto& [k, v] : mapping.items())
    if (qv::json_str_or(v, "tag") == "button" && qv::json_str_or(v, "name").rfind(name, 0) == 0)
      return qv::json_to_i64(v["index"]).value_or(0);
  return 0;
}

qv::Json scanned_mapping(const qv::ScannerHandle& h) {
  qv::Json mapping;
  (void)qv::with_state(h, [&](qv::ScannerState& st) {
    st.cursor_enabled = false;
    mapping = st.element_mapping;
    return qv::ok_status();
  });
  return mapping;
}

// An expression run in the bound tab, its result not read.
bool run_in_page(const qv::ScannerHandle& h, const std::string& expression) {
  return qvbench::run_in_page(h, expression).ok();
}

// One case: medians of the bare events and of the action; true when met.
bool measure(const char* what, const qv::ScannerHandle& h, qv::ActionContext& ctx, const qv::Json& mapping,
             int64_t button, const std::function<bool()>& before, double allowed_ms = kAllowedMs) {
  auto rect = qv::element_rect(mapping, button);
  if (button == 0 || !rect.ok()) {
    std::printf("%s: no such button in the scan\n", what);
    return false;
  }
  std::vector<double> base_ms, action_ms;
  for (int i = 0; i < kRuns; ++i) {
    auto t0 = Clock::now();
    auto b = qv::with_state(h, [&](qv::ScannerState& st) -> qv::Status {
      auto sid = qv::bound_session(st);
      if (!sid.ok()) return std::move(sid).error();
      return qv::click_at(st.session, *sid, qv::rect_centre_x(*rect), qv::rect_centre_y(*rect), 1);
    });
    base_ms.push_back(ms_since(t0));
    if (before && !before()) {
      std::printf("%s: run %d could not be readied\n", what, i);
      return false;
    }
    t0 = Clock::now();
    auto a = qv::click_element(ctx, mapping, qv::Json(button), qv::Json(nullptr));
    action_ms.push_back(ms_since(t0));
    if (!b.ok() || !a.ok()) {
      std::printf("%s: run %d failed: %s\n", what, i, (!b.ok() ? b.error() : a.error()).message.c_str());
      return false;
    }
  }
  const double base = median(base_ms), action = median(action_ms);
  const bool met = action < base + allowed_ms;
  std::printf("%s: bare events %.2f ms, action %.2f ms, ratio %.2f, +%.2f ms (target < +%.0f ms) %s\n", what, base,
              action, action / base, action - base, allowed_ms, met ? "met" : "MISSED");
  return met;
}

}  // namespace

int main() {
  qvtest::Chromium browser({"--hide-scrollbars", "--enable-features=IsolateSandboxedIframes"});
  if (!qvbench::browser_started(browser)) return 1;
  const fs::path dir = qvbench::scratch_dir("click");
  std::optional<qv::ScannerHandle> h;
  const auto scanned = qvbench::scanned_controls(browser, h, dir, 40);
  if (!scanned) return 1;
  const qv::Json& mapping = *scanned;
  auto ctx = qvbench::action_context(dir, *h);
  if (!ctx) return 1;
  bool met = measure("click on a button", *h, *ctx, mapping, button_of(mapping, "Action"), nullptr, kPlainAllowedMs);
  met = measure("click on a button scrolled out of view", *h, *ctx, mapping, button_of(mapping, "Action"),
                [&] { return run_in_page(*h, "scrollTo(0, document.body.scrollHeight)"); }) &&
        met;
  std::ofstream(dir / "frame.html")
      << "<!doctype html><html><body style='margin:0'><iframe sandbox style='width:400px;height:200px;border:0' "
         "srcdoc=\"<button style='margin:40px'>Frame button</button>\"></iframe></body></html>";
  if (!qvbench::open_in_bound_tab(*h, "frame", dir / "frame.html")) return 1;
  auto again = qvbench::scan_once(*h);
  if (!again.ok()) {
    std::printf("scan of the frame page failed: %s\n", again.error().message.c_str());
    return 1;
  }
  const qv::Json framed = scanned_mapping(*h);
  met = measure("click on a button in a frame of another renderer", *h, *ctx, framed,
                button_of(framed, "Frame button"), nullptr) &&
        met;
  // The same page with a button of its own, scrolled out of view before
  // each click: the action scrolls it in on a page that holds
  // a frame of another renderer.
  std::ofstream(dir / "framed_long.html")
      << "<!doctype html><html><body style='margin:0'><iframe sandbox style='width:400px;height:200px;border:0' "
         "srcdoc=\"<button style='margin:40px'>Frame button</button>\"></iframe><div style='height:200px'></div>"
         "<button>Page button</button><div style='height:3000px'></div></body></html>";
  if (!qvbench::open_in_bound_tab(*h, "framed_long", dir / "framed_long.html")) return 1;
  auto third = qvbench::scan_once(*h);
  if (!third.ok()) {
    std::printf("scan of the long frame page failed: %s\n", third.error().message.c_str());
    return 1;
  }
  const qv::Json long_framed = scanned_mapping(*h);
  met = measure("click on a button scrolled out of view on a page with a frame of another renderer", *h, *ctx,
                long_framed, button_of(long_framed, "Page button"),
                [&] { return run_in_page(*h, "scrollTo(0, document.body.scrollHeight)"); }) &&
        met;
  // A page whose frame moves with the scroll: the scroll brings the button
  // to where the frame lay before it, where the browser may still send
  // input into the frame until it drew the scroll.
  std::ofstream(dir / "framed_under.html")
      << "<!doctype html><html><body style='margin:0'><iframe sandbox "
         "style='display:block;width:400px;height:1200px;border:0' "
         "srcdoc=\"<button style='margin-top:1100px'>Frame button</button>\"></iframe>"
         "<button>Page button</button><div style='height:3000px'></div></body></html>";
  if (!qvbench::open_in_bound_tab(*h, "framed_under", dir / "framed_under.html")) return 1;
  if (!run_in_page(*h, "document.body.querySelector(':scope > button').scrollIntoView({block: 'center'})")) return 1;
  auto fourth = qvbench::scan_once(*h);
  if (!fourth.ok()) {
    std::printf("scan of the page under a frame failed: %s\n", fourth.error().message.c_str());
    return 1;
  }
  const qv::Json under_framed = scanned_mapping(*h);
  met = measure("click on a button a scroll brings to where a frame of another renderer lay", *h, *ctx,
                under_framed, button_of(under_framed, "Page button"),
                [&] { return run_in_page(*h, "scrollTo(0, 0)"); }) &&
        met;
  fs::remove_all(dir);
  return met ? 0 : 1;
}
