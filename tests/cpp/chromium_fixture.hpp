// A headless Chromium of the test's own: fresh profile in a temporary
// directory, free DevTools port read from DevToolsActivePort, --no-sandbox
// only as root, ended by its pid. Tests skip when no Chromium is installed.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "browser/devtools_http.hpp"

namespace qvtest {

// Each instance owns one browser process, the process group it leads and its profile directory;
// copying is deleted so only one destructor ever ends them.
class Chromium {
 public:
  static constexpr const char* kPath = "/usr/lib/chromium/chromium";

  // X_OK checks that the binary exists and this process may execute it, so suites can decide
  // whether to construct a browser at all.
  static bool available() { return ::access(kPath, X_OK) == 0; }

  // On any failure (no temporary directory, no port file within 30 seconds, no target listed in
  // time) the constructor returns with port() still 0, and the destructor still cleans up whatever
  // was created.
  explicit Chromium(const std::vector<std::string>& extra = {}) {
    char tmpl[] = "/tmp/qv-cxx-chromium-XXXXXX";
    // When mkdtemp fails, profile_ stays empty and pid_ stays -1, so the destructor neither
    // signals nor removes anything.
    if (!::mkdtemp(tmpl)) return;
    profile_ = tmpl;
    std::vector<std::string> args = {kPath,
                                     "--headless=new",
                                     "--remote-debugging-port=0",
                                     "--user-data-dir=" + profile_,
                                     "--window-size=1280,800",
                                     "--no-first-run",
                                     "--no-default-browser-check",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--disable-default-apps",
                                     "--disable-features=Translate,OptimizationHints,MediaRouter",
                                     "--no-pings",
                                     "--disable-gpu",
                                     "--disable-dev-shm-usage",
                                     "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1"};
    if (::geteuid() == 0) args.push_back("--no-sandbox");
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back("about:blank");
    std::vector<char*> argv;
    // argv points into the strings held by args, so args must outlive the execv call; data() gives
    // a writable char* since C++17.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    // The child calls setpgid(0, 0), so its group id equals its pid; the parent records that pid
    // as the group for the final group-wide kill.
    if (pid_ > 0) group_ = pid_;
    if (pid_ == 0) {
      ::setpgid(0, 0);
      int devnull = ::open("/dev/null", O_RDWR);
      ::dup2(devnull, 0);
      ::dup2(devnull, 1);
      ::dup2(devnull, 2);
      ::execv(kPath, argv.data());
      ::_exit(127);
    }
    // One 30-second deadline covers both waits: first for the port file, then for a non-empty
    // target list.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      std::ifstream f(profile_ + "/DevToolsActivePort");
      int p = 0;
      // A missing or half-written file yields no positive number, so the loop retries every 50 ms.
      if (f >> p && p > 0) {
        port_ = static_cast<uint16_t>(p);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Skipped when no port was read; if targets never appear before the deadline, port_ is reset
    // to 0 below, so callers see any startup failure as port() == 0.
    while (port_ && std::chrono::steady_clock::now() < deadline) {
      if (!qv::list_targets(port_).empty()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    port_ = 0;
  }
  ~Chromium() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      // Up to 100 polls of 50 ms give the browser about 5 seconds to exit on SIGTERM before
      // SIGKILL; either way the child is reaped.
      for (int i = 0; i < 100; ++i) {
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
          pid_ = -1;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
      }
    }
    // Leftover helpers of the browser share the process group it was given.
    if (group_ > 1) ::kill(-group_, SIGKILL);
    if (!profile_.empty()) {
      // The error_code overload keeps removal failures from throwing out of the destructor.
      std::error_code ec;
      std::filesystem::remove_all(profile_, ec);
    }
  }
  uint16_t port() const { return port_; }

 private:
  pid_t pid_ = -1;
  pid_t group_ = 0;
  uint16_t port_ = 0;
  std::string profile_;

 public:
  Chromium(const Chromium&) = delete;
  Chromium& operator=(const Chromium&) = delete;
};

}  // namespace qvtest
