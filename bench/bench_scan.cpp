// The scan's own share of a large page against the browser's: a local
// headless Chromium renders a long text-heavy page and a page of 5,000 form
// controls; for each, the time the browser takes to answer
// DOMSnapshot.captureSnapshot and Accessibility.getFullAXTree (command to
// raw reply in hand) is the baseline, and parse + collect + number + tree
// text + pruning + element mapping of those very replies is measured against
// it. Reports the ratio (target: under 5%) and the peak memory (target:
// under 200 MB); exits 1 when either target is missed.
// Build with -DQV_BENCH=ON, Release for meaningful numbers.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "browser/cdp_session.hpp"
#include "core/fmt.hpp"
#include "tree/capture.hpp"
#include "tree/collect.hpp"
#include "tree/element_config.hpp"
#include "tree/element_mapping.hpp"
#include "tree/numbering.hpp"
#include "tree/scan_config.hpp"
#include "tree/snapshot_tables.hpp"
#include "tree/tree_text.hpp"

// Passed to posix_spawn below, so Chromium starts with this process's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Elapsed time on the steady clock, as fractional milliseconds, so sub-millisecond parse steps
// still show.
double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Sorts a copy and takes the element at size/2, so an even count gives the upper of the two middle
// values; with the five runs used here it is the third smallest. An empty vector is never passed.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// 1,500 sections, each a heading, a paragraph with bold, emphasis and one link, and a four-item
// list: a large page that is mostly text.
std::string text_page() {
  std::string h = "<!doctype html><html><head><title>Long text</title></head><body><main>";
  for (int s = 0; s < 1500; ++s) {
    h += qv::format("<section><h2>Chapter {} of the long page</h2><p>This paragraph of chapter {} carries "
                    "<b>some bold words</b>, an <em>emphasis</em> and a <a href=\"/chapter/{}\">link to more</a> "
                    "in the middle of ordinary running text that wraps across several lines.</p><ul>",
                    s, s, s);
    for (int i = 0; i < 4; ++i) h += qv::format("<li>Item {} of chapter {}</li>", i, s);
    h += "</ul></section>";
  }
  return h + "</main></body></html>";
}

// i % 4 cycles four kinds, 1,250 of each: a labelled text input, a checkbox, a select and a
// button. A checkbox is checked unless i is a multiple of 3, so i = 1 and 5 are checked and i = 9
// is not.
std::string form_page() {
  std::string h = "<!doctype html><html><head><title>Form</title></head><body><form>";
  for (int i = 0; i < 5000; ++i) {
    switch (i % 4) {
      case 0: h += qv::format("<div><label for=f{}>Field {}</label><input id=f{} value=\"value {}\"></div>", i, i, i, i); break;
      case 1: h += qv::format("<div><label><input type=checkbox {}> Option {}</label></div>", i % 3 ? "checked" : "", i); break;
      case 2: h += qv::format("<div><select><option>One {}</option><option>Two</option></select></div>", i); break;
      default: h += qv::format("<div><button type=button>Button {}</button></div>", i); break;
    }
  }
  return h + "</form></body></html>";
}

// Owns a spawned headless Chromium and its throwaway profile directory; the destructor stops the
// process and deletes the directory, along with any page files written into it.
struct Browser {
  pid_t pid = -1;
  fs::path profile;
  uint16_t port = 0;

  bool start() {
    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array.
    char tmpl[] = "/tmp/qv-bench-scan-XXXXXX";
    if (!mkdtemp(tmpl)) return false;
    profile = tmpl;
    // With port 0 the browser picks a free port and writes it to DevToolsActivePort in the
    // profile, which the loop below reads back.
    std::vector<std::string> args = {"/usr/bin/chromium", "--headless=new", "--remote-debugging-port=0",
                                     "--user-data-dir=" + profile.string(), "--no-first-run",
                                     "--no-default-browser-check", "--disable-gpu", "--hide-scrollbars",
                                     "--window-size=1280,800", "about:blank"};
    // Inserting at position 1 keeps argv[0] as the program path.
    if (geteuid() == 0) args.insert(args.begin() + 1, "--no-sandbox");
    std::vector<char*> argv;
    // argv points into the strings of args, which must stay alive until posix_spawn returns.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The child's stdout and stderr go to /dev/null, so the browser's log does not mix into the
    // report.
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return false;
    // Polls up to 600 times, 50 ms apart (about 30 s). The file holds the port and then a path; a
    // missing or partly written file, or a port outside 1..65535, keeps the loop going.
    for (int i = 0; i < 600; ++i) {
      std::ifstream f(profile / "DevToolsActivePort");
      int p = 0;
      std::string path;
      if (f >> p >> path && p > 0 && p < 65536) {
        port = static_cast<uint16_t>(p);
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // SIGTERM first, then up to 100 non-blocking checks 50 ms apart (about 5 s); if the process is
  // still running, SIGKILL and a blocking waitpid reap it before the profile is removed.
  ~Browser() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) { pid = -1; break; }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (pid > 0) { kill(pid, SIGKILL); waitpid(pid, nullptr, 0); }
    }
    if (!profile.empty()) fs::remove_all(profile);
  }
};

// Milliseconds of the three timed phases of the latest process call.
struct Split {
  double snapshot = 0, ax = 0, rest = 0;
};

// The scan's own share of one session's replies; returns the record count.
size_t process(Split& split, const qv::RawReply& snapshot, const qv::RawReply& ax_reply, const qv::Json& config,
               const qv::Json& frame_tree, const qv::Json& metrics_reply) {
  // Settings and layout metrics are derived before the first clock read, so they count toward no
  // phase.
  qv::ScanSettings settings = qv::scan_settings(config, &frame_tree);
  qv::LayoutMetrics m = qv::layout_metrics_from_reply(metrics_reply);
  auto t0 = Clock::now();
  qv::SnapshotTables snap = qv::parse_snapshot_reply(snapshot.result(), snapshot.readable_after_result());
  split.snapshot = ms_since(t0);
  t0 = Clock::now();
  qv::AxNodeMap ax = qv::parse_ax_tree_reply(ax_reply.result(), ax_reply.readable_after_result());
  split.ax = ms_since(t0);
  t0 = Clock::now();
  std::vector<qv::ScanElement> records;
  qv::NodeBoxes boxes;
  // One clip, built from the page size and the viewport margin, is passed as both clips with zero
  // offsets for the main session.
  const qv::ScanRect clip = qv::page_clip(m.width, m.height, settings.limits.viewport_margin);
  qv::collect_session_elements(snap, 0, clip, clip, 0, 0, ax, settings.sets, settings.signals, settings.limits,
                               records, boxes);
  // number_elements is given max_elements as its limit.
  qv::Numbering n = qv::number_elements(records, m.width, m.height, settings.limits.max_elements);
  qv::ElementTree tree = qv::write_element_tree(records);
  std::string pruned = qv::prune_empty_landmarks(tree.text);
  qv::Json mapping = qv::build_element_mapping(tree.numbered);
  qv::apply_element_boxes(mapping, n.boxes, m.dpr);
  split.rest = ms_since(t0);
  // pruned.size() % 2 adds 0 or 1, so the count can exceed records.size() by one; it makes the
  // result depend on the pruned text.
  return records.size() + pruned.size() % 2;
}

bool run_page(qv::CdpSession& s, const std::string& sid, const std::string& name, const fs::path& file,
              const qv::Json& config, double& ratio_out) {
  // Frame tree and metrics are read once after the load and reused by all five runs.
  auto nav = qv::navigate(s, sid, "file://" + file.string());
  if (!nav.ok()) {
    std::printf("%s: navigation failed: %s\n", name.c_str(), nav.error().text.c_str());
    return false;
  }
  qv::wait_for_load(s, sid);
  const qv::Json snap_params = qv::snapshot_params();
  auto tree = qv::cdp_call(s, "Page.getFrameTree", qv::Json::object(), sid, 30);
  auto metrics = qv::cdp_call(s, "Page.getLayoutMetrics", qv::Json::object(), sid, 30);
  if (!tree.ok() || !metrics.ok()) return false;

  // There is no warm-up run; all five count toward the medians.
  const int runs = 5;
  std::vector<double> browser_ms, own_ms;
  size_t snap_bytes = 0, ax_bytes = 0, elements = 0;
  Split split;
  for (int r = 0; r < runs; ++r) {
    // The browser's time covers both commands, sent one after the other on the same session.
    auto t0 = Clock::now();
    auto snap = qv::cdp_call_raw(s, "DOMSnapshot.captureSnapshot", snap_params, sid, 60);
    auto ax = qv::cdp_call_raw(s, "Accessibility.getFullAXTree", qv::Json::object(), sid, 60);
    browser_ms.push_back(ms_since(t0));
    if (!snap.ok() || !ax.ok()) {
      std::printf("%s: capture failed\n", name.c_str());
      return false;
    }
    // Reply sizes and the record count printed below come from the last run.
    snap_bytes = snap->result().size();
    ax_bytes = ax->result().size();
    auto t1 = Clock::now();
    elements = process(split, *snap, *ax, config, *tree, *metrics);
    own_ms.push_back(ms_since(t1));
  }
  // The ratio is of the two medians, not a median of per-run ratios.
  double b = median(browser_ms), o = median(own_ms);
  ratio_out = o / b;
  std::printf("%-12s snapshot %.1f MB, ax tree %.1f MB, %zu records: browser %.1f ms, scan %.1f ms, ratio %.2f%%\n",
              name.c_str(), snap_bytes / 1e6, ax_bytes / 1e6, elements, b, o, 100.0 * ratio_out);
  std::printf("%-12s last run: snapshot tables %.1f ms, accessibility map %.1f ms, collect to mapping %.1f ms\n",
              "", split.snapshot, split.ax, split.rest);
  return true;
}

}  // namespace

// Exits 2 when setup or a page run fails, 1 when a target is missed, 0 when all are met.
int main() {
  Browser browser;
  if (!browser.start()) {
    std::printf("could not start Chromium\n");
    return 2;
  }
  // The pages go into the profile directory, so the Browser destructor deletes them.
  fs::path text_file = browser.profile / "text.html", form_file = browser.profile / "form.html";
  std::ofstream(text_file) << text_page();
  std::ofstream(form_file) << form_page();

  qv::CdpSession s(browser.port);
  // Opens an about:blank tab; its targetId is then attached to get the session id every call uses.
  auto target = qv::cdp_call(s, "Target.createTarget", qv::parse_json(R"({"url": "about:blank"})").value(),
                             std::nullopt, 30);
  if (!target.ok()) {
    std::printf("could not open a tab: %s\n", target.error().text.c_str());
    return 2;
  }
  auto sid = qv::attach_target(s, (*target)["targetId"].get<std::string>());
  if (!sid.ok()) return 2;
  (void)qv::cdp_call(s, "Emulation.setDeviceMetricsOverride",
                     qv::parse_json(R"({"width": 1280, "height": 800, "deviceScaleFactor": 1, "mobile": false})").value(),
                     *sid, 30);
  // The same config is passed to both pages.
  qv::Json config = qv::load_element_config("/nonexistent/tree/element.config.json");

  // Both ratios start at 1 (100%), well above the target.
  double r_text = 1, r_form = 1;
  bool ok = run_page(s, *sid, "text page", text_file, config, r_text) &&
            run_page(s, *sid, "form page", form_file, config, r_form);
  qv::disconnect(s);
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  // On Linux ru_maxrss is in kilobytes, so dividing by 1024 gives megabytes.
  double peak_mb = ru.ru_maxrss / 1024.0;
  std::printf("peak memory %.0f MB (includes the raw replies)\n", peak_mb);
  if (!ok) return 2;
  // Both ratios must be under 0.05 and the peak under 200 MB; for example 4.9% on each page at 150
  // MB passes.
  bool pass = r_text < 0.05 && r_form < 0.05 && peak_mb < 200;
  std::printf("%s: target ratio under 5%%, peak under 200 MB\n", pass ? "PASS" : "FAIL");
  return pass ? 0 : 1;
}
