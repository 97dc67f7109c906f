#include "browser/launcher.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "browser/devtools_http.hpp"
#include "browser/net.hpp"
#include "core/files.hpp"
#include "core/fmt.hpp"
#include "core/json.hpp"
#include "core/paths.hpp"
#include "core/stdout.hpp"
#include "core/text.hpp"

namespace qv {

namespace {
using Clock = std::chrono::steady_clock;

std::optional<uint32_t> parse_u32(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
    if (v > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(v);
}

std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !is_valid_utf8(v)) return std::nullopt;
  return std::string(v);
}

bool exists_any(const std::string& p) {
  struct stat sb;
  return ::lstat(p.c_str(), &sb) == 0;
}

// True when the profile's lock names a live process.
bool profile_locked(const std::string& profile) {
  std::string link = path_join(profile, "SingletonLock");
  char buf[4096];
  ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
  if (n <= 0) return false;
  std::string_view target(buf, static_cast<size_t>(n));
  size_t dash = target.rfind('-');
  auto pid = parse_u32(dash == std::string_view::npos ? target : target.substr(dash + 1));
  // pid 0 (or one beyond pid_t) names no process: kill() would signal a group.
  if (!pid || *pid == 0 || *pid > static_cast<uint32_t>(INT32_MAX)) return false;
  return ::kill(static_cast<pid_t>(*pid), 0) == 0;
}

// Creates the directory and its missing parents with mode 0700.
Status make_dirs_private(const std::string& path) {
  if (path.empty()) return ok_status();
  size_t pos = 0;
  for (;;) {
    size_t slash = path.find('/', pos);
    std::string prefix = path.substr(0, slash);
    if (!prefix.empty() && ::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return Error::msg(errno_text(errno));
    if (slash == std::string::npos) break;
    pos = slash + 1;
  }
  struct stat sb;
  if (::stat(path.c_str(), &sb) != 0) return Error::msg(errno_text(errno));
  if (!S_ISDIR(sb.st_mode)) return Error::msg(errno_text(ENOTDIR));
  return ok_status();
}

// State and process group of /proc/PID/stat (the fields after the command
// name, which may itself hold ')' and blanks).
bool read_proc_stat(long pid, char& state, long& group) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[1024];
  ssize_t n;
  do {
    n = ::read(fd, buf, sizeof buf - 1);
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n <= 0) return false;
  buf[n] = '\0';
  const char* close_paren = std::strrchr(buf, ')');
  long parent = 0;
  return close_paren && std::sscanf(close_paren + 1, " %c %ld %ld", &state, &parent, &group) == 3;
}

enum class Member { Running, Ended, Other };

Member member_of(long pid, pid_t group) {
  char state = 0;
  long member_group = 0;
  if (!read_proc_stat(pid, state, member_group) || member_group != group) return Member::Other;
  return state == 'Z' || state == 'X' ? Member::Ended : Member::Running;
}

// Whether a process of the group is still running; `seen` is a running
// member found before, checked first (a full look through /proc costs about
// a millisecond per few hundred processes). A group whose members have all
// ended but wait to be reaped (by an init that reaps late, or never) counts
// as ended.
bool group_running(pid_t group, pid_t& seen) {
  if (::kill(-group, 0) != 0 && errno == ESRCH) return false;
  if (seen > 0 && member_of(seen, group) == Member::Running) return true;
  DIR* proc = ::opendir("/proc");
  if (!proc) return true;
  seen = 0;
  bool ended_member = false;
  while (const dirent* e = ::readdir(proc)) {
    if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
    long pid = std::strtol(e->d_name, nullptr, 10);
    Member m = member_of(pid, group);
    if (m == Member::Running) {
      seen = static_cast<pid_t>(pid);
      break;
    }
    if (m == Member::Ended) ended_member = true;
  }
  ::closedir(proc);
  // A group the kernel still knows that /proc does not show is taken as running.
  return seen > 0 || !ended_member;
}

// Starts the program detached (double fork, in a session of its own whose
// group is returned), standard input inherited, output to /dev/null and
// error to `stderr_fd` (or /dev/null when it is -1).
Result<pid_t> spawn_detached(const std::string& program, const std::vector<std::string>& args, int stderr_fd) {
  std::vector<std::string> all;
  all.push_back(program);
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  int exec_pipe[2];
  if (::pipe2(exec_pipe, O_CLOEXEC) != 0) return Error::msg(errno_text(errno));
  pid_t child = ::fork();
  if (child < 0) {
    int e = errno;
    ::close(exec_pipe[0]);
    ::close(exec_pipe[1]);
    return Error::msg(errno_text(e));
  }
  if (child == 0) {
    ::close(exec_pipe[0]);
    // The session's (and group's) id is this child's pid, which stays
    // reserved while the browser and its helpers run.
    ::setsid();
    pid_t grand = ::fork();
    if (grand != 0) ::_exit(grand < 0 ? 1 : 0);
    int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (devnull >= 0) ::dup2(devnull, 1);
    int err_target = stderr_fd >= 0 ? stderr_fd : devnull;
    if (err_target >= 0) ::dup2(err_target, 2);
    ::execv(program.c_str(), argv.data());
    int e = errno;
    ssize_t w = ::write(exec_pipe[1], &e, sizeof e);
    (void)w;
    ::_exit(127);
  }
  ::close(exec_pipe[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int err = 0;
  ssize_t r;
  do {
    r = ::read(exec_pipe[0], &err, sizeof err);
  } while (r < 0 && errno == EINTR);
  ::close(exec_pipe[0]);
  if (r == static_cast<ssize_t>(sizeof err)) return Error::msg(errno_text(err));
  return child;
}

// The last lines a browser wrote to its error file (at most 10, empty lines
// left out), read from the file's last 4 KiB.
std::string last_lines(const std::string& path) {
  std::string text;
  if (!read_file(path, text)) return "";
  constexpr size_t kTail = 4096;
  bool cut = text.size() > kTail;
  std::string_view rest(text);
  if (cut) rest = rest.substr(rest.size() - kTail);
  std::vector<std::string_view> lines;
  bool first = true;
  while (!rest.empty()) {
    size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    // A line the 4 KiB cut began inside is left out.
    if (first && cut) {
      first = false;
      continue;
    }
    first = false;
    line = trim_ws_end(line);
    if (!trim_ws(line).empty()) lines.push_back(line);
  }
  constexpr size_t kLines = 10;
  size_t from = lines.size() > kLines ? lines.size() - kLines : 0;
  std::string out;
  for (size_t i = from; i < lines.size(); ++i) {
    if (!out.empty()) out += '\n';
    out += utf8_lossy(lines[i]);
  }
  return out;
}
}  // namespace

std::optional<std::string> find_on_path(const std::string& name) {
  auto path = env_text("PATH");
  if (!path) return std::nullopt;
  std::string_view rest = *path;
  for (;;) {
    size_t colon = rest.find(':');
    std::string_view entry = rest.substr(0, colon);
    std::string candidate = entry.empty() ? name : path_join(entry, name);
    struct stat sb;
    if (::stat(candidate.c_str(), &sb) == 0 && S_ISREG(sb.st_mode)) return candidate;
    if (colon == std::string_view::npos) break;
    rest = rest.substr(colon + 1);
  }
  return std::nullopt;
}

std::string default_profile_dir(uint16_t port) {
  std::string home;
  auto h = env_text("HOME");
  if (h && !h->empty()) {
    home = *h;
  } else if (auto u = env_text("USERPROFILE")) {
    home = *u;
  }
  return path_join(path_join(home, ".kestova"), format("chrome-{}", port));
}

void name_profile(const std::string& profile_dir) {
  std::string path = path_join(profile_dir, "Local State");
  Json doc = Json::object();
  std::string text;
  if (read_file(path, text)) {
    auto parsed = parse_json(text);
    if (parsed.ok()) {
      if (!parsed->is_object()) return;
      doc = std::move(parsed).value();
    }
  } else {
    // Only a file that does not exist is started afresh; any other read
    // failure leaves the file alone.
    struct stat sb;
    if (::stat(path.c_str(), &sb) == 0 || errno != ENOENT) return;
  }
  Json* node = &doc;
  for (const char* key : {"profile", "info_cache", "Default"}) {
    if (!node->contains(key)) (*node)[key] = Json::object();
    node = &(*node)[key];
    if (!node->is_object()) return;
  }
  const Json* using_default = json_get(*node, "is_using_default_name");
  if (using_default && using_default->is_boolean() && !using_default->get<bool>()) return;
  (*node)["name"] = "Kestova";
  (*node)["is_using_default_name"] = false;
  (*node)["avatar_icon"] = "chrome://theme/IDR_PROFILE_AVATAR_31";
  (*node)["is_using_default_avatar"] = false;
  // Written beside the old file and renamed over it, so a crash never
  // leaves a half-written settings file.
  std::string tmp = path + ".kestova-tmp";
  std::string out = to_json_compact(doc);
  auto file = open_own_file_at(AT_FDCWD, tmp, WriteMode::Replace, 0600);
  if (!file.ok()) return;
  bool ok = write_all_fd(file->get(), out);
  ok = (::close(file->release()) == 0) && ok;
  if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) ::unlink(tmp.c_str());
}

Result<bool> wait_for_devtools(uint16_t port, const SignalCheck& check_signals, const std::function<bool()>& gone) {
  auto deadline = Clock::now() + std::chrono::seconds(30);
  for (;;) {
    auto v = devtools_http(port, "/json/version", "GET");
    if (v.ok()) {
      const Json* u = json_get(*v, "webSocketDebuggerUrl");
      if (u && u->is_string() && !u->get_ref<const std::string&>().empty() && !list_targets(port).empty())
        return true;
    }
    if (Clock::now() >= deadline) return false;
    if (gone && gone()) return false;
    if (check_signals) QV_TRY(check_signals());
    sleep_ms(50);
  }
}

bool StartedBrowser::exited() const { return launched() && !group_running(group_, member_); }

void StartedBrowser::close() const {
  if (!launched()) return;
  for (int sig : {SIGTERM, SIGKILL}) {
    if (!group_running(group_, member_)) return;
    ::kill(-group_, sig);
    auto until = Clock::now() + std::chrono::seconds(sig == SIGTERM ? 5 : 2);
    while (group_running(group_, member_) && Clock::now() < until) sleep_ms(50);
  }
}

Result<StartedBrowser> launch_or_attach(uint16_t port, bool headless, const std::optional<std::string>& profile_dir,
                                        const SignalCheck& check_signals) {
  if (tcp_connect(loopback_v4(port), 250).ok()) {
    auto ready = wait_for_devtools(port, check_signals);
    if (!ready.ok()) return std::move(ready).error();
    if (!*ready) return Error::msg(format("Chrome holds port {} but its DevTools endpoint never answered", port));
    write_stdout(format("Attached to Chrome already on port {}\n", port));
    return StartedBrowser();
  }
  std::string profile = profile_dir ? *profile_dir : default_profile_dir(port);
  bool had_local_state = exists_any(path_join(profile, "Local State"));
  // The profile holds cookies and sessions: what is created here is
  // created for its owner only.
  if (auto made = make_dirs_private(profile); !made.ok())
    return Error::msg(format("could not create {}: {}", profile, made.error().message));
  if (profile_locked(profile))
    return Error::msg(format(
        "another Chrome is already using the profile at {} \u2014 close it, or run with a different browser profile",
        profile));
  name_profile(profile);

  std::optional<std::string> program;
  for (const char* fixed_path : {"/Applications/Google Chrome.app/Contents/MacOS/Google Chrome",
                                 "/Applications/Chromium.app/Contents/MacOS/Chromium",
                                 "/Applications/Brave Browser.app/Contents/MacOS/Brave Browser",
                                 "/Applications/Microsoft Edge.app/Contents/MacOS/Microsoft Edge"}) {
    if (exists_any(fixed_path)) {
      program = fixed_path;
      break;
    }
  }
  for (const char* name : {"google-chrome", "chromium", "chrome"}) {
    if (program) break;
    program = find_on_path(name);
  }
  if (!program) return Error::msg("Chrome not found \u2014 install Google Chrome to use web mode");

  std::vector<std::string> args = {format("--remote-debugging-port={}", port),
                                   format("--user-data-dir={}", profile),
                                   "--no-first-run",
                                   "--no-default-browser-check",
                                   "--disable-backgrounding-occluded-windows",
                                   "--disable-renderer-backgrounding",
                                   "--disable-background-timer-throttling",
                                   // A sideways wheel at the page's edge scrolls, never swipes
                                   // the tab back or forward through its history.
                                   "--disable-features=OverscrollHistoryNavigation"};
  if (headless) {
    args.push_back(format("--window-size={}", "1920,1080"));
    args.push_back("--headless=new");
  } else {
    args.push_back("--start-maximized");
  }
#ifdef __linux__
  // Chromium refuses to start as root with its sandbox on.
  if (::geteuid() == 0) args.push_back("--no-sandbox");
#endif
  args.push_back("about:blank");
  // What the browser prints on its way out (no display, a locked profile,
  // a crash) is kept for the error below.
  std::string stderr_path = path_join(profile, "chrome_stderr.log");
  // Emptied for each launch; when it cannot be opened the output goes nowhere.
  auto stderr_file = open_own_file_at(AT_FDCWD, stderr_path, WriteMode::Replace, 0600);
  auto spawned = spawn_detached(*program, args, stderr_file.ok() ? stderr_file->get() : -1);
  if (stderr_file.ok()) *stderr_file = UniqueFd();
  if (!spawned.ok()) return Error::msg(format("could not launch Chrome: {}", spawned.error().message));
  const StartedBrowser browser(*spawned);

  auto ready = wait_for_devtools(port, check_signals, [&] { return browser.exited(); });
  if (!ready.ok()) {
    browser.close();
    return std::move(ready).error();
  }
  if (!*ready) {
    std::string text = format("Chrome did not open the debug port {}", port);
    if (browser.exited()) {
      std::string tail = last_lines(stderr_path);
      if (tail.empty()) {
        text += " \u2014 the browser exited without printing anything";
      } else {
        text += " \u2014 the browser exited; its last output:\n";
        text += tail;
      }
    } else {
      // Given up on: a browser that might still open the port later would
      // run on with nobody to close it.
      browser.close();
    }
    return Error::msg(text);
  }
  if (!had_local_state) write_stdout(format("Created browser profile at {}\n", profile));
  write_stdout(format("Chrome launched on port {} ({})\n", port, headless ? "headless" : "headful"));
  return browser;
}

}  // namespace qv
