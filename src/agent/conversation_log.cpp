/*
 * Clears and holds the folders a service writes its conversation logs into, under the working
 * directory. At construction, prepare_conversation_logs first runs remove_own_logs, which takes an
 * exclusive non-blocking flock on each folder and skips any folder that another holder has locked.
 * When saving, hold_log_dir then creates each folder and keeps it open with a shared flock in the
 * returned LogFolders, so a later service's cleanup finds it busy. Every file goes through
 * write_log_file, which redacts registered secrets before writing. The text builders only assemble
 * strings, and the save functions print failures to stdout instead of returning them.
 */
#include "agent/conversation_log.hpp"
#include "core/stdout.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <vector>

#include "agent/record.hpp"
#include "core/files.hpp"
#include "core/fmt.hpp"
#include "core/secrets.hpp"
#include "core/text.hpp"

namespace qv {

namespace {

// The 60-character '=' rule that separates the header, the system prompt and the messages.
const std::string kRule(60, '=');

}  // namespace

std::string local_timestamp() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::tzset();
  // If the conversion fails, a fixed epoch text in the same format is returned, so callers always
  // get a timestamp.
  if (::localtime_r(&now, &tm) == nullptr) return "1970-01-01 00:00:00";
  char buf[32];
  // strftime returns the count of characters written, without the terminator; the 19-character
  // result fits easily in 32 bytes.
  size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return std::string(buf, n);
}

Status write_log_file(std::string_view dir, std::string_view file, std::string_view text) {
  auto d = open_dir_below(".", dir, DirMode::Existing);
  if (!d.ok()) return os_error(d.error().err);
  return write_file_at(d->get(), file, redact_secrets(std::string(text)), false);
}

namespace {

// "{prefix}{n}.txt" with n a decimal integer (a minus sign allowed).
bool numbered_name(std::string_view name, std::string_view prefix) {
  // Example: with prefix "conversation_", "conversation_12.txt" leaves n = "12", and
  // "conversation_-3.txt" leaves "3" after the sign; "conversation_.txt" and "conversation_-.txt"
  // leave nothing and are rejected.
  if (!starts_with(name, prefix) || !ends_with(name, ".txt")) return false;
  // Both prefixes end in '_' and the suffix starts with '.', so they cannot overlap and the length
  // computed here never goes negative.
  std::string_view n = name.substr(prefix.size(), name.size() - prefix.size() - 4);
  if (!n.empty() && n.front() == '-') n.remove_prefix(1);
  return !n.empty() && std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool own_log_file(std::string_view dir, std::string_view name) {
  // Only the header file and the numbered snapshots belong to the conversation folder; any other
  // file in it is kept.
  if (dir == kConversationDir) return name == "conversation.txt" || numbered_name(name, "conversation_");
  if (dir == kRawReasoningDir) return numbered_name(name, "raw_response_");
  // The debug folder matches no file name here, so none of its files are deleted one by one.
  return false;
}

// Removes the module's files from one log folder, then the folder when it is
// left empty; nothing when another service holds the folder.
Status remove_own_logs_in(std::string_view name) {
  const std::string n(name);
  // O_NOFOLLOW makes a symbolic link at the name fail with ELOOP, and O_DIRECTORY makes a plain
  // file fail with ENOTDIR. Both cases are treated below as "leave alone".
  UniqueFd dir(::openat(AT_FDCWD, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir.get() < 0) {
    // Missing, or not a folder of the module's own (a link, a file): left alone.
    if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR) return ok_status();
    return os_error(errno, name);
  }
  // The exclusive lock fails while any hold_log_dir descriptor keeps its shared lock. Any failure,
  // not only EWOULDBLOCK, returns success and leaves the folder untouched.
  if (::flock(dir.get(), LOCK_EX | LOCK_NB) != 0) return ok_status();  // a live service logs here
  // For debug, only the scans subfolder is removed, and AT_REMOVEDIR succeeds only on an empty
  // folder; the result is deliberately ignored.
  if (name == kDebugDir) {
    (void)::unlinkat(dir.get(), "scans", AT_REMOVEDIR);  // only when empty
  } else {
    auto names = list_dir(dir.get(), name);
    if (!names.ok()) return std::move(names).error();
    for (const std::string& file : *names) {
      if (!own_log_file(name, file)) continue;
      struct stat st {};
      // The check is made relative to the locked descriptor and without following links, so only
      // plain files are unlinked; a link or folder with a matching name stays.
      if (::fstatat(dir.get(), file.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
      // ENOENT is tolerated because the file may have vanished between listing and unlinking.
      if (::unlinkat(dir.get(), file.c_str(), 0) != 0 && errno != ENOENT) return os_error(errno, name);
    }
  }
  // Gone only when nothing else is in it (still locked, so no live service
  // has started writing there meanwhile).
  if (::unlinkat(AT_FDCWD, n.c_str(), AT_REMOVEDIR) != 0 && errno != ENOTEMPTY && errno != EEXIST &&
      errno != ENOENT)
    return os_error(errno, name);
  return ok_status();
}

// Creates a log folder and takes its shared lock, making sure the folder
// locked is the one at the name (a cleanup elsewhere may have removed it
// between the two).
Result<UniqueFd> hold_log_dir(std::string_view name) {
  // At most five rounds of create, open, lock and verify; after that the caller gets EAGAIN.
  for (int round = 0; round < 5; ++round) {
    // The folder is created again on every round, because a cleanup may have removed it since the
    // previous round.
    QV_TRY(create_log_dir(name));
    auto dir = open_dir_below(".", name, DirMode::Create);
    if (!dir.ok()) return os_error(dir.error().err, name);
    UniqueFd fd = std::move(*dir);
    // Another construction's cleanup holds the lock only for a moment.
    bool locked = false;
    // Up to 100 tries, 10 ms apart, so one round waits roughly a second for a cleanup's exclusive
    // lock to go away.
    for (int i = 0; i < 100 && !locked; ++i) {
      locked = ::flock(fd.get(), LOCK_SH | LOCK_NB) == 0;
      // For other errors, such as a filesystem without flock support, the loop stops and the
      // descriptor continues unlocked to the identity check.
      if (!locked && errno != EWOULDBLOCK && errno != EINTR) break;  // no file locks here: unheld
      if (!locked) ::usleep(10000);
    }
    struct stat held {}, named {};
    const std::string n(name);
    // The open descriptor and the name must refer to the same device and inode. If the folder was
    // removed and recreated in between, they differ and the round repeats.
    if (::fstat(fd.get(), &held) == 0 && ::fstatat(AT_FDCWD, n.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino)
      return fd;
  }
  return os_error(EAGAIN, name);
}

}  // namespace

Status remove_own_logs() {
  // Stops at the first error, so any folder after a failing one is not cleaned.
  for (std::string_view name : {kConversationDir, kDebugDir, kRawReasoningDir}) QV_TRY(remove_own_logs_in(name));
  return ok_status();
}

Status create_log_dir(std::string_view name) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path{std::string(name)}, ec);
  if (ec) return os_error(ec.value(), name);
  return ok_status();
}

Result<LogFolders> prepare_conversation_logs(bool save, std::string_view provider, std::string_view model,
                                             std::string_view system_prompt) {
  // Cleanup runs before this service takes its own shared locks. flock locks on separate open
  // descriptors conflict even within one process, so locking first would make the cleanup skip
  // these folders.
  QV_TRY(remove_own_logs());
  LogFolders held;
  // When not saving, no folder is created and both descriptors in the result stay empty.
  if (!save) return held;
  auto conversation = hold_log_dir(kConversationDir);
  if (!conversation.ok()) return std::move(conversation).error();
  held.conversation = std::move(*conversation);
  // A failed header write is only printed; construction still goes on to the raw_reasoning folder.
  Status header = write_conversation_log_header(provider, model, system_prompt);
  if (!header.ok()) write_stdout(format("Error initializing conversation file: {}\n", header.error().message));
  auto raw = hold_log_dir(kRawReasoningDir);
  if (!raw.ok()) return std::move(raw).error();
  held.raw_reasoning = std::move(*raw);
  return held;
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

// The whole file is rebuilt for each step. "Session Started" carries the time this text is built,
// not the time the session began.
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
    // The system message gets its own section, closed by a rule, instead of a "--- ROLE ---"
    // heading.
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
    // A message with tool calls is shown as the pretty JSON of legacy_view over its content and
    // calls, replacing the plain content.
    if (m.tool_calls.has_value()) {
      s += to_json_pretty(legacy_view(m.content, *m.tool_calls));
    } else {
      s += m.content;
    }
    s += "\n\n";
  }
  // The screenshot note comes after all messages and before the response section.
  if (screenshot_sent) s += "[Screenshot sent with the latest user message]\n\n";
  s += format("--- ASSISTANT (response - step {}) ---\n", n);
  s.append(response);
  s += "\n";
  return s;
}

void save_snapshot_file(int64_t n, std::string_view text) {
  // Example: n = 7 writes conversation/conversation_7.txt, and the same name appears in the
  // printed line.
  const std::string name = format("conversation_{}.txt", n);
  Status st = write_log_file(kConversationDir, name, text);
  if (st.ok()) {
    write_stdout(format("Memory snapshot saved: {}\n", name));
  } else {
    write_stdout(format("Error saving conversation snapshot: {}\n", st.error().message));
  }
}

void save_raw_response(bool enabled, std::string_view text, int64_t n) {
  // When disabled, nothing is written and nothing is printed.
  if (!enabled) return;
  Status st = write_log_file(kRawReasoningDir, format("raw_response_{}.txt", n), text);
  if (!st.ok()) write_stdout(format("Error saving raw response: {}\n", st.error().message));
}

}  // namespace qv
