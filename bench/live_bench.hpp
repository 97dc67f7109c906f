// What the live-scan benchmarks share: a headless Chromium with a scanner
// bound to its tab, the controls page, navigation of the bound tab and one
// scan as BrowserScanner.scan_elements() runs it (locked road and overlay
// refresh).
#pragma once
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../tests/cpp/chromium_fixture.hpp"
#include "browser/cdp_session.hpp"
#include "controller/action_context.hpp"
#include "controller/browser_ops.hpp"
#include "core/fmt.hpp"
#include "tree/element_config.hpp"
#include "tree/scan_driver.hpp"

namespace qvbench {

// Whether the benchmark's browser started; says so when it did not.
inline bool browser_started(const qvtest::Chromium& browser) {
  if (browser.port()) return true;
  std::printf("Chromium did not start\n");
  return false;
}

inline double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A fresh folder for the benchmark's pages ("qv-bench-NAME-PID" in the
// temporary directory).
inline std::filesystem::path scratch_dir(const std::string& name) {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / qv::format("qv-bench-{}-{}", name, ::getpid());
  std::filesystem::create_directories(dir);
  return dir;
}

// `n` controls: inputs, checkboxes, selects, buttons, in rows.
// An expression run in the bound tab, its result not read.
inline qv::Status run_in_page(const qv::ScannerHandle& h, const std::string& expression) {
  return qv::with_state(h, [&](qv::ScannerState& st) -> qv::Status {
    auto sid = qv::bound_session(st);
    if (!sid.ok()) return std::move(sid).error();
    qv::Json p = qv::Json::object();
    p["expression"] = expression;
    auto reply = qv::session_call_text(st.session, *sid, "Runtime.evaluate", p, 5.0);
    if (!reply.ok()) return std::move(reply).error();
    return qv::ok_status();
  });
}

inline std::string controls_page(int n) {
  std::string h = "<!doctype html><html><head><title>Controls</title></head><body><form>";
  for (int i = 0; i < n; ++i) {
    const int k = i % 4;
    if (k == 0) h += qv::format("<p><label>Name {} <input name=n{} value=\"v{}\"></label></p>", i, i, i);
    if (k == 1) h += qv::format("<p><label><input type=checkbox name=c{}> Choice {}</label></p>", i, i);
    if (k == 2) h += qv::format("<p><select name=s{}><option>A {}</option><option>B</option></select></p>", i, i);
    if (k == 3) h += qv::format("<p><button type=button>Action {}</button></p>", i);
  }
  return h + "</form></body></html>";
}

// A scanner on the browser's tab, after a first scan has bound it; nullopt
// (with the reason printed) when that scan fails. It has the module's own
// web directory, so its scans install and refresh the page overlay as
// BrowserScanner.scan_elements() does.
inline std::optional<qv::ScannerHandle> bound_scanner(const qvtest::Chromium& browser) {
  qv::ScannerHandle h =
      qv::new_scanner_state(QV_WEB_DIR "/browser", browser.port(), std::nullopt, false, &qv::load_element_config);
  auto first = qv::with_state(h, [](qv::ScannerState& st) { return qv::scan_page(st, qv::default_scan_ops()); });
  if (!first.ok()) {
    std::printf("first scan failed: %s\n", first.error().message.c_str());
    return std::nullopt;
  }
  return h;
}

// Loads `file` into the bound tab; its target id, or nullopt (printed).
inline std::optional<std::string> open_in_bound_tab(const qv::ScannerHandle& h, const std::string& name,
                                                    const std::filesystem::path& file) {
  std::string bound;
  auto nav = qv::with_state(h, [&](qv::ScannerState& st) -> qv::Status {
    bound = st.bound_target.value_or("");
    auto sid = qv::attach_target(st.session, bound);
    if (!sid.ok()) return sid.error().to_error();
    return qv::navigate(st.session, *sid, "file://" + file.string()).to_result();
  });
  if (!nav.ok()) {
    std::printf("%s: navigation failed: %s\n", name.c_str(), nav.error().message.c_str());
    return std::nullopt;
  }
  return bound;
}

// A page of `n` controls (named "controls-{n}") opened in the bound tab,
// and a connection of its own attached to it with `domains` enabled: its
// session, top document (backend node id) and main frame.
struct BareControls {
  std::string name;
  qv::CdpSession bare;
  std::string session;
  int64_t document = -1;
  std::string frame;
};
inline std::optional<BareControls> bare_on_controls(const qv::ScannerHandle& h, uint16_t port, int n,
                                                    const std::filesystem::path& dir,
                                                    const std::vector<const char*>& domains) {
  BareControls out{qv::format("controls-{}", n), qv::CdpSession(port), {}, -1, {}};
  std::ofstream(dir / (out.name + ".html")) << controls_page(n);
  auto bound = open_in_bound_tab(h, out.name, dir / (out.name + ".html"));
  if (!bound) return std::nullopt;
  auto sid = qv::attach_target(out.bare, *bound);
  if (!sid.ok()) return std::nullopt;
  out.session = *sid;
  for (const char* m : domains) (void)qv::cdp_call(out.bare, m, qv::Json::object(), out.session, 30);
  auto doc = qv::cdp_call(out.bare, "DOM.getDocument", qv::Json::object(), out.session, 30);
  auto frames = qv::cdp_call(out.bare, "Page.getFrameTree", qv::Json::object(), out.session, 30);
  if (!doc.ok() || !frames.ok()) return std::nullopt;
  out.document = (*doc)["root"]["backendNodeId"].get<int64_t>();
  out.frame = (*frames)["frameTree"]["frame"]["id"].get<std::string>();
  return out;
}

// One scan as BrowserScanner.scan_elements() runs it; its statistics line.
inline qv::Result<std::string> scan_once(const qv::ScannerHandle& h) {
  const auto t0 = std::chrono::steady_clock::now();
  return qv::with_state(h, [&](qv::ScannerState& st) -> qv::Result<std::string> {
    auto o = qv::scan_with_crash_retry(st, qv::default_scan_ops());
    if (!o.ok()) return std::move(o).error();
    qv::finish_scan(st, qv::default_scan_ops(), t0);
    return o->stats;
  });
}

// One scan of the bound tab, timed: its milliseconds, or nullopt (with the
// reason printed under `name`) when it fails.
inline std::optional<double> timed_scan(const qv::ScannerHandle& h, const std::string& name) {
  const auto t0 = std::chrono::steady_clock::now();
  auto out = scan_once(h);
  if (!out.ok()) {
    std::printf("%s: scan failed: %s\n", name.c_str(), out.error().message.c_str());
    return std::nullopt;
  }
  return ms_since(t0);
}

// The page `html`, written as NAME.html in `dir`, opened in the bound tab of
// a scanner on `browser` and scanned once, with the on-page cursor off: the
// mapping of that scan; nullopt (with the reason printed) when a step fails.
inline std::optional<qv::Json> scanned_page(const qvtest::Chromium& browser, std::optional<qv::ScannerHandle>& h,
                                             const std::filesystem::path& dir, const std::string& name,
                                             const std::string& html) {
  std::ofstream(dir / (name + ".html")) << html;
  h = bound_scanner(browser);
  if (!h || !open_in_bound_tab(*h, name, dir / (name + ".html"))) return std::nullopt;
  auto scanned = scan_once(*h);
  if (!scanned.ok()) {
    std::printf("scan failed: %s\n", scanned.error().message.c_str());
    return std::nullopt;
  }
  qv::Json mapping;
  (void)qv::with_state(*h, [&](qv::ScannerState& st) -> qv::Status {
    st.cursor_enabled = false;
    mapping = st.element_mapping;
    return qv::ok_status();
  });
  return mapping;
}

// The same for the controls page of `n` controls.
inline std::optional<qv::Json> scanned_controls(const qvtest::Chromium& browser,
                                                 std::optional<qv::ScannerHandle>& h,
                                                 const std::filesystem::path& dir, int n) {
  return scanned_page(browser, h, dir, "form", controls_page(n));
}

// An action context on the bound scanner, its files under `dir`; null, and
// said why, when there is none.
inline std::unique_ptr<qv::ActionContext> action_context(const std::filesystem::path& dir,
                                                         const qv::ScannerHandle& h) {
  auto ctx = qv::new_action_context(dir.string(), std::nullopt, false, h, nullptr);
  if (!ctx.ok()) {
    std::printf("no action context: %s\n", ctx.error().message.c_str());
    return nullptr;
  }
  return std::move(ctx).value();
}

}  // namespace qvbench
