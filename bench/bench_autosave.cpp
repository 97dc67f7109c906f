// An input on a page that saves every key with a fetch() whose answer it
// never reads, against the same page reading its answers, in the same run:
// a local headless Chromium shows a field of a page served by a loopback
// server of the benchmark's own, which answers each save at once. Each run
// is the input action (a text of 12 characters, key by key), the router's
// settle wait and the next scan. Target: autosave within 1.15x of the page
// that reads its answers. Prints medians and the ratio; exits 1 when the
// target is missed. Arguments: the number of runs (7). Build with
// -DQV_BENCH=ON, Release.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "controller/actions.hpp"
#include "live_bench.hpp"

namespace {

using qvbench::median;
using qvbench::ms_since;
using Clock = std::chrono::steady_clock;

std::string page_of(const std::string& mode) {
  const std::string save = mode == "read" ? "fetch('/save', {method: 'POST', body}).then((r) => r.json())"
                                          : "fetch('/save', {method: 'POST', body})";
  return "<!doctype html><html><head><title>Autosave</title></head><body>"
         "<label>Note <input id=note></label><script>"
         "document.getElementById('note').addEventListener('input', (e) => {"
         "const body = JSON.stringify({v: e.target.value}); " +
         save + "; });</script></body></html>";
}

// Answers GET /MODE with the page and every POST with a small JSON body,
// one connection at a time, each closed after its answer.
class SaveServer {
 public:
  SaveServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 64) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return;
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~SaveServer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    if (thread_.joinable()) thread_.join();
  }
  uint16_t port() const { return port_; }

 private:
  void serve() {
    while (!stop_) {
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      std::string req;
      char buf[4096];
      // The head, then as much body as it declares.
      for (;;) {
        ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        req.append(buf, static_cast<size_t>(n));
        const size_t end = req.find("\r\n\r\n");
        if (end == std::string::npos) continue;
        size_t want = 0;
        if (size_t at = req.find("Content-Length: "); at != std::string::npos && at < end)
          want = std::strtoul(req.c_str() + at + 16, nullptr, 10);
        if (req.size() >= end + 4 + want) break;
      }
      const bool post = req.rfind("POST ", 0) == 0;
      const std::string body = post ? "{\"saved\":true}" : page_of(req.find("GET /read") == 0 ? "read" : "unread");
      const std::string answer = std::string("HTTP/1.1 200 OK\r\nContent-Type: ") +
                                 (post ? "application/json" : "text/html") +
                                 "\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) +
                                 "\r\n\r\n" + body;
      (void)::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
      ::shutdown(c, SHUT_WR);
      ::close(c);
    }
  }
  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Opens the page of `mode`, scans it, and times `runs` inputs, each with the
// router's settle wait and the next scan; their median in ms, or a negative
// number when a step failed (printed).
double input_and_scan(const qv::ScannerHandle& h, qv::ActionContext& ctx, uint16_t port, const std::string& mode,
                      int runs) {
  const std::string url = qv::format("http://127.0.0.1:{}/{}", port, mode);
  auto nav = qv::with_state(h, [&](qv::ScannerState& st) -> qv::Status {
    auto sid = qv::attach_target(st.session, st.bound_target.value_or(""));
    if (!sid.ok()) return sid.error().to_error();
    return qv::navigate(st.session, *sid, url).to_result();
  });
  if (!nav.ok() || !qvbench::scan_once(h).ok()) {
    std::printf("%s: the page did not open\n", mode.c_str());
    return -1;
  }
  qv::Json mapping;
  std::string field;
  (void)qv::with_state(h, [&](qv::ScannerState& st) -> qv::Status {
    mapping = st.element_mapping;
    return qv::ok_status();
  });
  for (auto& [key, entry] : mapping.items())
    if (qv::json_str_or(entry, "tag") == "input") field = key;
  std::vector<double> took;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = Clock::now();
    auto r = qv::type_into_element(ctx, mapping, qv::Json(std::atoi(field.c_str())),
                                   qv::Json(qv::format("note {} text", i % 10)), qv::Json(nullptr));
    if (r.ok()) qv::wait_for_page_settle(ctx, *r);
    auto scanned = qvbench::scan_once(h);
    took.push_back(ms_since(t0));
    if (!r.ok() || qv::json_str_or(*r, "status") != "success" || !scanned.ok()) {
      std::printf("%s: run %d failed: %s\n", mode.c_str(), i,
                  r.ok() ? qv::json_str_or(*r, "message").c_str() : r.error().message.c_str());
      return -1;
    }
  }
  return median(took);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 7;
  if (runs <= 0) {
    std::printf("usage: bench_autosave [runs]\n");
    return 2;
  }
  SaveServer server;
  if (!server.port()) {
    std::printf("the save server did not start\n");
    return 1;
  }
  qvtest::Chromium browser({"--hide-scrollbars"});
  if (!qvbench::browser_started(browser)) return 1;
  auto h = qvbench::bound_scanner(browser);
  if (!h) return 1;
  const auto dir = qvbench::scratch_dir("autosave");
  auto ctx = qvbench::action_context(dir, *h);
  if (!ctx) return 1;
  (void)qv::with_state(*h, [](qv::ScannerState& st) -> qv::Status {
    st.cursor_enabled = false;
    return qv::ok_status();
  });
  const double read = input_and_scan(*h, *ctx, server.port(), "read", runs);
  const double unread = input_and_scan(*h, *ctx, server.port(), "unread", runs);
  std::filesystem::remove_all(dir);
  if (read < 0 || unread < 0) return 1;
  const double ratio = unread / read;
  const bool met = ratio <= 1.15;
  std::printf("input + next scan: page reading its answers %.0f ms, autosave never reading them %.0f ms: ratio %.2f, %s\n",
              read, unread, ratio, met ? "target <= 1.15 met" : "target <= 1.15 MISSED");
  return met ? 0 : 1;
}
