// Conversation log files under the current working directory:
// conversation/conversation.txt (header), conversation/conversation_{n}.txt
// (one snapshot per step) and raw_reasoning/raw_response_{n}.txt (the reply).
// Writes never follow a symbolic link and never carry a registered secret.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/files.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace qv {

inline constexpr std::string_view kConversationDir = "conversation";
inline constexpr std::string_view kRawReasoningDir = "raw_reasoning";
inline constexpr std::string_view kDebugDir = "debug";

// "%Y-%m-%d %H:%M:%S" in local time.
std::string local_timestamp();

// Writes dir/file (relative to the working directory) whole, registered
// secrets redacted (core/secrets.hpp): created or replaced, never through a
// symbolic link (a link in place of the file is replaced by a plain file; a
// link in place of the directory is an error).
Status write_log_file(std::string_view dir, std::string_view file, std::string_view text);

// Removes what an earlier run left in conversation, debug and raw_reasoning:
// the log, its numbered snapshots and the raw replies (plain files of those
// names only), the empty scan output folder debug/scans, then each folder
// that is left empty. Anything else stays, a link in place of a folder is
// not followed, and a folder a live service is logging in (see LogFolders)
// is left as it is. Error text "{name}: {os error}".
Status remove_own_logs();
// Creates one log directory with its parents (mode 0o777 before umask).
// Error text "{name}: {os error}".
Status create_log_dir(std::string_view name);

// The log folders of a live service that saves its conversation, held open
// with a shared lock for the service's life: another service built in the
// same working directory meanwhile leaves them and their files alone.
struct LogFolders {
  UniqueFd conversation;
  UniqueFd raw_reasoning;
};

// The log directories at service construction: removes the previous run's
// logs (remove_own_logs); when `save`, creates conversation, writes the
// header (a failed write is printed, not returned) and creates raw_reasoning,
// and holds both (empty LogFolders when not saving).
Result<LogFolders> prepare_conversation_logs(bool save, std::string_view provider, std::string_view model,
                                             std::string_view system_prompt);

std::string log_header_text(std::string_view provider, std::string_view model,
                            std::string_view system_prompt);
// Error: OSError kind with the operating system's text.
Status write_conversation_log_header(std::string_view provider, std::string_view model,
                                     std::string_view system_prompt);

// One element of the message list as read for a snapshot.
struct SnapshotMessage {
  std::string role;                 // upper-cased role ("?" when unreadable)
  std::string content;              // rendered content
  std::optional<Json> tool_calls;   // set when the message's tool_calls are truthy
};
std::string snapshot_text(std::string_view provider, std::string_view model, int64_t n,
                          const std::vector<SnapshotMessage>& messages, bool screenshot_sent,
                          std::string_view response);
// Writes conversation/conversation_{n}.txt and prints the outcome line.
void save_snapshot_file(int64_t n, std::string_view text);
// Writes raw_reasoning/raw_response_{n}.txt when enabled; prints a failure.
void save_raw_response(bool enabled, std::string_view text, int64_t n);

}  // namespace qv
