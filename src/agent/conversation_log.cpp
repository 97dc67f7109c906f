#include "agent/conversation_log.hpp"
#include "core/stdout.hpp"

#include <ctime>
#include <filesystem>
#include <system_error>

#include "agent/record.hpp"
#include "core/files.hpp"
#include "core/fmt.hpp"
#include "core/secrets.hpp"
#include "core/text.hpp"

namespace qv {

namespace {

const std::string kRule(60, '=');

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

Status write_log_file(std::string_view dir, std::string_view file, std::string_view text) {
  auto d = open_dir_below(".", dir, DirMode::Existing);
  if (!d.ok()) return os_error(d.error().err);
  return write_file_at(d->get(), file, redact_secrets(std::string(text)), false);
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
