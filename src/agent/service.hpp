// The agent driver's texts and records that need no interpreter: the system
// prompt blocks, the speed mode, each step's user text and message list, the
// resume rule, the result items of a step's tool slot and the turn view.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.hpp"

namespace qv {

// ---- construction ----
extern const std::string_view kSingleTabBlock;
extern const std::string_view kAsyncToolsBlock;
extern const std::string_view kFastPromptMissingNotice;
inline constexpr std::string_view kSystemPromptFile = "system_prompt.md";
inline constexpr std::string_view kFastSystemPromptFile = "fast_system_prompt.md";

// "fast" only for exactly "fast" (already lower-cased), else "quality".
std::string speed_from_lowered(std::string_view lowered);
// True when the model record's "async_tools" is the JSON value true.
bool async_tools_of(const Json& record);
// "{current_os}" -> "linux", then the single-tab and async-tools blocks.
std::string finish_system_prompt(std::string_view text, bool single_tab, bool async_tools);

// ---- step input ----
// "<updated_user_request no=\"n\">\n{task}\n</updated_user_request no=\"n\">"
std::string updated_request_block(int64_t n, std::string_view task);

struct StepTextParts {
  std::string_view tree;        // element-tree text, as read
  std::string_view tabs;        // all-tabs text, as read
  std::string_view todo;        // todo file text, as read ("" when missing)
  std::string_view scratchpad;  // scratchpad file text, as read
  std::string_view task;
  std::string_view tag;         // "user_request" or "updated_user_request"
  bool first_request = false;
  bool headless = false;
  bool screenshot = false;      // a screenshot goes to the model
};
std::string step_user_text(const StepTextParts& p);

// One stored step with its slot text (set only when the slot is truthy).
struct StoredStep {
  std::string raw;
  std::optional<std::string> slot;
};
// The assistant message of stored step `raw`; `last` keeps a legacy step whole.
Json history_assistant_message(std::string_view raw, bool last);
// The whole message list of a step: system, history, new user message.
Json step_message_list(std::string_view system_prompt, std::string_view header_task,
                       const std::vector<StoredStep>& steps, std::string_view user_text);
// Marks the latest user or tool message before the new one for caching.
void mark_prompt_cache(Json& messages);

// ---- resume ----
inline constexpr std::string_view kPreviousRunMark = "\"next_goal\": \"Previous run concluded.";
// max(steps carrying the mark, the highest update number in the slots) + 1.
int64_t previous_run_block_number(const std::vector<std::string>& steps, const std::vector<std::string>& slot_texts);

// ---- result items and tool slots ----
// {"tool_call_id", "content"}
Json result_item(Json id, std::string content);
// The "id" of a call; null when the call is not an object or has none.
Json call_id_of(const Json& call);
std::vector<Json> ok_results(const std::vector<Json>& ids);
std::vector<Json> same_text_results(const std::vector<Json>& ids, std::string_view text);
std::vector<Json> error_call_results(const std::vector<Json>& rejected);
std::vector<Json> batch_result_items(const std::vector<Json>& calls, const Json& step_result);
// The compact slot text of a step whose actions ran.
std::string batch_slot_text(const std::vector<Json>& calls, const std::vector<Json>& notes,
                            const std::vector<Json>& errors, const Json& step_result);
// The slot answering every call with `text`; none when there is no call at all.
std::optional<std::string> pending_slot_text(const std::vector<Json>& calls, const std::vector<Json>& notes,
                                             const std::vector<Json>& errors, std::string_view text);
// The seconds of a wait that closes the step (its own or a batch's last), or none.
std::optional<double> trailing_wait_seconds(const Json& step_result);

// ---- turn view ----
using NotePairs = std::vector<std::pair<std::string, std::string>>;
// {"thinking"?, "memory"?, "next_goal"?, "action"}
Json turn_view(const NotePairs& notes, std::string_view reply_text, const Json& work_actions);
// The text the page cursor says for a turn.
std::string cursor_text(const Json& view, bool note_only);

}  // namespace qv
