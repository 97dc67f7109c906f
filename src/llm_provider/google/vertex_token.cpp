/*
 * Obtains a Vertex AI access token by running the gcloud CLI and caches it process-wide.
 * vertex_access_token locks a mutex, then vertex_token_from either returns the cached token or
 * calls fetch_gcloud_token, registers the new token as a secret and stores it with its fetch time.
 * The mutex is held across the gcloud run, so concurrent callers wait for one fetch rather than
 * each spawning gcloud.
 */
#include "llm_provider/google/vertex_token.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/fmt.hpp"
#include "core/interrupt.hpp"
#include "core/secrets.hpp"
#include "core/text.hpp"

extern char** environ;

namespace qv {

namespace {

constexpr size_t kMaxCapture = 1u << 20;  // a token is a few KiB; keep stderr bounded too

std::string trimmed_lossy(const std::string& bytes) { return std::string(trim_ws(utf8_lossy(bytes))); }

// Closes whichever ends are still open when it leaves scope; ends closed by hand must be set to -1
// first so they are not closed twice.
struct Pipe {
  int fd[2] = {-1, -1};
  ~Pipe() {
    for (int f : fd)
      if (f >= 0) close(f);
  }
};

}  // namespace

Result<std::string> vertex_token_from(VertexTokenCache& cache, std::chrono::steady_clock::time_point now,
                                      const std::function<Result<std::string>()>& fetch) {
  if (cache.token) {
    // A clock that reads earlier than fetched_at counts as age zero. With the limit 2699, a token
    // 2699.9 s old truncates to 2699 and is reused, one 2700 s old is fetched again.
    auto age = now > cache.fetched_at ? now - cache.fetched_at : std::chrono::steady_clock::duration::zero();
    if (std::chrono::duration_cast<std::chrono::seconds>(age).count() <= kVertexTokenMaxAgeSeconds) return *cache.token;
  }
  auto fresh = fetch();
  if (!fresh.ok()) return fresh;
  register_secret(*fresh);
  cache.token = *fresh;
  cache.fetched_at = now;
  return fresh;
}

Result<std::string> fetch_gcloud_token(std::chrono::milliseconds timeout) {
  Pipe out, err;
  // O_CLOEXEC keeps these pipe ends out of other spawned programs; the dup2 file actions still
  // give the child its stdout and stderr.
  if (pipe2(out.fd, O_CLOEXEC) != 0 || pipe2(err.fd, O_CLOEXEC) != 0)
    return Error::msg(format("could not run gcloud for Vertex credentials: {}", std::strerror(errno)));
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, out.fd[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err.fd[1], 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own process group, so a time-out ends whatever it started as well.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  // Group id 0 makes the child lead a new group whose id is its pid, which is what kill(-pid)
  // targets.
  posix_spawnattr_setpgroup(&attr, 0);
  std::vector<std::string> args{"gcloud", "auth", "print-access-token"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, "gcloud", &fa, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return Error::msg(format("could not run gcloud for Vertex credentials: {}", std::strerror(rc)));
  // The parent closes its write ends so that reads reach end of file once gcloud and anything it
  // started exit.
  close(out.fd[1]);
  out.fd[1] = -1;
  close(err.fd[1]);
  err.fd[1] = -1;

  // Drain both streams together so neither pipe can fill and stall the child.
  std::string stdout_text, stderr_text;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  bool timed_out = false;
  int open_streams = 2;
  pollfd fds[2] = {{out.fd[0], POLLIN, 0}, {err.fd[0], POLLIN, 0}};
  std::string* sinks[2] = {&stdout_text, &stderr_text};
  while (open_streams > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    if (interrupted()) {
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      int ignored = 0;
      waitpid(pid, &ignored, 0);
      return interrupted_error();
    }
    // Waits at most kInterruptSlice at a time so an interrupt is noticed promptly even during a
    // long wait.
    int n = poll(fds, 2, static_cast<int>(std::min<int64_t>(left.count(), kInterruptSlice.count())));
    if (n < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      ssize_t got = read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        // A chunk is kept while the capture is below kMaxCapture, so it may pass the cap by under
        // one buffer; later output is drained and dropped.
        if (sinks[i]->size() < kMaxCapture) sinks[i]->append(buf, static_cast<size_t>(got));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        fds[i].fd = -1;
        --open_streams;
      }
    }
  }
  int status = 0;
  if (timed_out) {
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return Error::msg(format("gcloud auth print-access-token failed: timed out after {} s",
                             std::chrono::duration_cast<std::chrono::seconds>(timeout).count()));
  }
  // The streams are closed; the child is ending. Wait for it, within the deadline too.
  while (true) {
    pid_t w = waitpid(pid, &status, WNOHANG);
    if (w == pid) break;
    if (w < 0 && errno != EINTR) return Error::msg(format("could not run gcloud for Vertex credentials: {}", std::strerror(errno)));
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return Error::msg(format("gcloud auth print-access-token failed: timed out after {} s",
                               std::chrono::duration_cast<std::chrono::seconds>(timeout).count()));
    }
    // Polls every 10 ms with WNOHANG so the deadline still applies while gcloud exits.
    usleep(10000);
  }
  // A non-zero exit or a death by signal reports gcloud's trimmed stderr.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return Error::msg(format("gcloud auth print-access-token failed: {}", trimmed_lossy(stderr_text)));
  std::string token = trimmed_lossy(stdout_text);
  if (token.empty()) return Error::msg("gcloud returned an empty Vertex access token");
  return token;
}

namespace {
std::mutex g_token_mu;
VertexTokenCache g_token_cache;
}  // namespace

Result<std::string> vertex_access_token() {
  std::lock_guard<std::mutex> g(g_token_mu);
  return vertex_token_from(g_token_cache, std::chrono::steady_clock::now(),
                           [] { return fetch_gcloud_token(kGcloudTimeout); });
}

void reset_vertex_token_cache() {
  std::lock_guard<std::mutex> g(g_token_mu);
  g_token_cache = VertexTokenCache{};
}

}  // namespace qv
