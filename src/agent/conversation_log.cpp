#include "agent/conversation_log.hpp"
#include "core/stdout.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "agent/record.hpp"
#include "core/fmt.hpp"
#include "core/text.hpp"

namespace qv {

namespace {

const std::string kRule(60, '=');

std::mutex g_secrets_mu;
std::vector<std::string>& secrets() {
  static std::vector<std::string> v;
  return v;
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    int f = fd_;
    fd_ = -1;
    return f;
  }

 private:
  int fd_;
};


}  // namespace

std::string local_timestamp() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::tzset();
  if (::localtime_r(&now, &tm) == nullptr) return "1970-01-01 00:00:00";
  char buf[32];
  size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return std::string(buf, n);
}

std::string os_error_text(int err) {
  char buf[256];
  // GNU strerror_r returns the message pointer (possibly not buf).
  const char* msg = ::strerror_r(err, buf, sizeof buf);
  return format("{} (os error {})", msg != nullptr ? msg : "Unknown error", err);
}

Error os_error(int err, std::string_view name) {
  if (name.empty()) return Error::of(ErrKind::OS, os_error_text(err));
  return Error::of(ErrKind::OS, format("{}: {}", name, os_error_text(err)));
}

void register_log_secret(std::string_view secret) {
  if (secret.size() < 8) return;
  std::lock_guard<std::mutex> g(g_secrets_mu);
  for (const auto& s : secrets()) {
    if (s == secret) return;
  }
  secrets().emplace_back(secret);
}

std::string redact_secrets(std::string text) {
  std::lock_guard<std::mutex> g(g_secrets_mu);
  for (const auto& s : secrets()) {
    if (text.find(s) != std::string::npos) text = replace_all(text, s, "[REDACTED]");
  }
  return text;
}

Status write_log_file(std::string_view dir, std::string_view file, std::string_view text) {
  const std::string d(dir);
  const std::string f(file);
  Fd dfd(::open(d.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dfd.get() < 0) return os_error(errno);
  constexpr int kFlags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  int fd = ::openat(dfd.get(), f.c_str(), kFlags, 0666);
  if (fd < 0 && errno == ELOOP) {
    // A link stands where the file goes: replace the link, never its target.
    if (::unlinkat(dfd.get(), f.c_str(), 0) != 0) return os_error(errno);
    fd = ::openat(dfd.get(), f.c_str(), kFlags | O_EXCL, 0666);
  }
  if (fd < 0) return os_error(errno);
  Fd out(fd);
  const std::string data = redact_secrets(std::string(text));
  if (!write_all_fd(out.get(), data)) return os_error(errno);
  if (::close(out.release()) != 0) return os_error(errno);
  return ok_status();
}

Status remove_log_dirs() {
  for (std::string_view name : {kConversationDir, kDebugDir, kRawReasoningDir}) {
    std::error_code ec;
    const std::filesystem::path p{std::string(name)};
    auto st = std::filesystem::symlink_status(p, ec);
    if (ec || !std::filesystem::exists(st)) continue;
    std::filesystem::remove_all(p, ec);  // removes a link itself, never its target
    if (ec) return os_error(ec.value(), name);
  }
  return ok_status();
}

Status create_log_dir(std::string_view name) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path{std::string(name)}, ec);
  if (ec) return os_error(ec.value(), name);
  return ok_status();
}

Status prepare_conversation_logs(bool save, std::string_view provider, std::string_view model,
                                 std::string_view system_prompt) {
  QV_TRY(remove_log_dirs());
  if (!save) return ok_status();
  QV_TRY(create_log_dir(kConversationDir));
  Status header = write_conversation_log_header(provider, model, system_prompt);
  if (!header.ok()) write_stdout(format("Error initializing conversation file: {}\n", header.error().message));
  return create_log_dir(kRawReasoningDir);
}

std::string log_header_text(std::string_view provider, std::string_view model,
                            std::string_view system_prompt) {
  std::string s = "=== CONVERSATION LOG ===\n";
  s += format("Session Started: {}\n", local_timestamp());
  s += format("Provider: {}\n", provider);
  s += format("Model: {}\n", model);
  s += kRule;
  s += "\n\n=== SYSTEM PROMPT ===\n";
  s.append(system_prompt);
  s += "\n\n";
  s += kRule;
  s += "\n\n";
  return s;
}

Status write_conversation_log_header(std::string_view provider, std::string_view model,
                                     std::string_view system_prompt) {
  return write_log_file(kConversationDir, "conversation.txt",
                        log_header_text(provider, model, system_prompt));
}

std::string snapshot_text(std::string_view provider, std::string_view model, int64_t n,
                          const std::vector<SnapshotMessage>& messages, bool screenshot_sent,
                          std::string_view response) {
  std::string s = "=== CONVERSATION LOG ===\n";
  s += format("Session Started: {}\n", local_timestamp());
  s += format("Provider: {}\n", provider);
  s += format("Model: {}\n", model);
  s += format("Current Interaction: #{}\n", n);
  s += kRule;
  s += "\n\n";
  for (const SnapshotMessage& m : messages) {
    if (m.role == "SYSTEM") {
      s += "=== SYSTEM PROMPT ===\n";
      s += m.content;
      s += "\n\n";
      s += kRule;
      s += "\n\n";
      continue;
    }
    if (m.role == "TOOL" && m.content == "ok") continue;  // note-tool answers stay hidden
    s += format("--- {} ---\n", m.role);
    if (m.tool_calls.has_value()) {
      s += to_json_pretty(legacy_view(m.content, *m.tool_calls));
    } else {
      s += m.content;
    }
    s += "\n\n";
  }
  if (screenshot_sent) s += "[Screenshot sent with the latest user message]\n\n";
  s += format("--- ASSISTANT (response - step {}) ---\n", n);
  s.append(response);
  s += "\n";
  return s;
}

void save_snapshot_file(int64_t n, std::string_view text) {
  const std::string name = format("conversation_{}.txt", n);
  Status st = write_log_file(kConversationDir, name, text);
  if (st.ok()) {
    write_stdout(format("Memory snapshot saved: {}\n", name));
  } else {
    write_stdout(format("Error saving conversation snapshot: {}\n", st.error().message));
  }
}

void save_raw_response(bool enabled, std::string_view text, int64_t n) {
  if (!enabled) return;
  Status st = write_log_file(kRawReasoningDir, format("raw_response_{}.txt", n), text);
  if (!st.ok()) write_stdout(format("Error saving raw response: {}\n", st.error().message));
}

}  // namespace qv
