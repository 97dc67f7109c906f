/*
 * Builds the text and JSON the agent sends at each step, and the tool-slot records stored after
 * it. finish_system_prompt completes the system prompt and step_user_text writes the new user
 * message. step_message_list joins the system prompt, a numbered request header, each stored step
 * (through history_assistant_message and decode_tool_slot) and the new user text;
 * mark_prompt_cache can then tag one earlier message for caching. previous_run_block_number picks
 * the next request number on resume. The result-item helpers build the {"tool_call_id","content"}
 * arrays that become slot text, and turn_view with cursor_text summarise a turn's notes.
 */
#include "agent/service.hpp"

#include <algorithm>
#include <iterator>
#include <limits>

#include "agent/record.hpp"
#include "core/fmt.hpp"
#include "core/text.hpp"

namespace qv {

const std::string_view kSingleTabBlock =
    "\n<single_tab_mode>\nThis session drives ONE dedicated tab for the entire run. `new_tab`, `switch_tab` and "
    "`close_tab` DO NOT EXIST here - ignore any guidance mentioning them. To reach a different page, navigate the "
    "current tab: `update_tab` (open a url) or `navigate_tab` (back/forward/reload). <all_tabs> always shows exactly "
    "your one tab.\n</single_tab_mode>\n";

const std::string_view kAsyncToolsBlock =
    "\n<async_tools>\nYour tool calls run after the turn ends, in the order you emit them, and no result reaches you "
    "until the next step's input. The rules above are unchanged: one notes call first, then every action whose "
    "target is on the current page, stopping where the page must change. Because nothing comes back mid-turn:\n"
    "- Never write a text message in a turn that contains tool calls, and never state that an action succeeded or "
    "failed: that verdict belongs to the next step's Memory, judged on the next input.\n"
    "- `done` stays the only call of its turn. Never add it after this turn's actions: their results have not "
    "arrived, so nothing is verified yet.\n"
    "- Do not add a `wait` after your actions to let the page load: the scanner waits for the page before the next "
    "input.\n</async_tools>\n";

const std::string_view kFastPromptMissingNotice =
    "speed=\"fast\" needs fast_system_prompt.md, which the browser agent does not have yet - running in quality mode "
    "(thinking + memory + next_goal).\n";

namespace {

// Blank sections read "none", so the memory block never has empty tags.
std::string or_none_text(std::string_view s) { return s.empty() ? std::string("none") : std::string(s); }

Json user_message(std::string content) {
  Json m = Json::object();
  m["role"] = "user";
  m["content"] = std::move(content);
  return m;
}

}  // namespace

// ---- construction ----

std::string speed_from_lowered(std::string_view lowered) { return lowered == "fast" ? "fast" : "quality"; }

bool async_tools_of(const Json& record) {
  const Json* v = json_get(record, "async_tools");
  // Only the JSON value true counts; "true" as a string or the number 1 gives false.
  return v != nullptr && v->is_boolean() && v->get<bool>();
}

std::string finish_system_prompt(std::string_view text, bool single_tab, bool async_tools) {
  // Every placeholder occurrence is replaced, and the blocks are appended in this order:
  // single-tab, then async-tools.
  std::string out = replace_all(text, "{current_os}", "linux");
  if (single_tab) out += kSingleTabBlock;
  if (async_tools) out += kAsyncToolsBlock;
  return out;
}

// ---- step input ----

std::string updated_request_block(int64_t n, std::string_view task) {
  // The number is repeated in the closing tag: n=2 gives <updated_user_request
  // no="2">…</updated_user_request no="2">. previous_run_block_number scans slots for this opening
  // form.
  return format("<updated_user_request no=\"{}\">\n{}\n</updated_user_request no=\"{}\">", n, task, n);
}

std::string step_user_text(const StepTextParts& p) {
  const std::string tree = format("<element_tree>\n{}\n</element_tree>", p.tree);
  const std::string_view tabs = trim_ws(p.tabs);
  const std::string memory =
      format("<persistent_memory>\n<todo_list>\n{}\n</todo_list>\n\n<scratchpad>\n{}\n</scratchpad>\n</persistent_memory>",
             or_none_text(trim_ws(p.todo)), or_none_text(trim_ws(p.scratchpad)));
  // The all-tabs section is left out entirely when the tabs text is blank.
  const std::string page = tabs.empty() ? tree : format("<all_tabs>\n{}\n</all_tabs>\n\n{}", tabs, tree);
  // The first request always uses the user_request tag and the browser mode, ignores p.tag and
  // never adds the screenshot lines.
  if (p.first_request) {
    return format("<user_request>\n{}\n</user_request>\n\n<browser_mode>\n{}\n</browser_mode>\n\n{}\n\n{}", p.task,
                  p.headless ? "headless" : "headful", memory, page);
  }
  std::string out = format("<{}>\n{}\n</{}>\n\n{}\n\n{}", p.tag, p.task, p.tag, memory, page);
  if (p.screenshot) {
    out += "\n\n<image>Annotated screenshot with bounding boxes</image>";
    out +=
        "\n\n<critical>Pure vision first: decide which element to interact with from the screenshot alone, then refer "
        "to <element_tree> for its [id].</critical>";
  }
  return out;
}

Json history_assistant_message(std::string_view raw, bool last) {
  bool native = false;
  ParsedStep step = parse_step(raw, &native);
  Json m = Json::object();
  m["role"] = "assistant";
  // A native step replays its content, adds tool_calls only when there are any, and adds
  // provider_meta only when it is truthy.
  if (native) {
    m["content"] = step.text;
    if (!step.tool_calls.empty()) m["tool_calls"] = step.tool_calls;
    if (json_truthy(step.meta)) m["provider_meta"] = step.meta;
    return m;
  }
  std::string content(raw);
  // The latest legacy step is kept verbatim. Older ones lose their "action" and are reprinted,
  // keeping any step marker in front.
  if (!last) {
    const std::string body = strip_step_marker(raw);
    // The body is a suffix of raw, so the size difference is the marker: "<Step_no=3 />\n{...}"
    // gives the marker "<Step_no=3 />\n".
    const std::string_view marker = raw.substr(0, raw.size() - body.size());
    auto parsed = parse_json(body);
    // A body that is not a JSON object keeps the raw text, marker included.
    if (parsed.ok() && parsed->is_object()) {
      parsed->erase("action");
      content = std::string(marker) + to_json_pretty(*parsed);
    }
  }
  m["content"] = std::move(content);
  return m;
}

Json step_message_list(std::string_view system_prompt, std::string_view header_task,
                       const std::vector<StoredStep>& steps, std::string_view user_text) {
  Json list = Json::array();
  Json sys = Json::object();
  sys["role"] = "system";
  sys["content"] = std::string(system_prompt);
  list.push_back(std::move(sys));
  // The header appears only when there is history, and it is always numbered 1.
  if (!steps.empty()) list.push_back(user_message(updated_request_block(1, header_task)));
  for (size_t i = 0; i < steps.size(); ++i) {
    list.push_back(history_assistant_message(steps[i].raw, i + 1 == steps.size()));
    // The slot's messages follow their own assistant message.
    if (steps[i].slot) {
      for (Json& m : decode_tool_slot(*steps[i].slot)) list.push_back(std::move(m));
    }
  }
  list.push_back(user_message(std::string(user_text)));
  return list;
}

void mark_prompt_cache(Json& messages) {
  // At least three messages are needed: the system prompt, something earlier, and the new user
  // message.
  if (!messages.is_array() || messages.size() < 3) return;
  // Starts at size-2, which skips the final new user message, and walks backwards. For [system,
  // header, assistant, tool, new user], index 3 is picked.
  for (size_t i = messages.size() - 1; i-- > 0;) {
    Json& m = messages[i];
    const Json* role = json_get(m, "role");
    if (role == nullptr || !role->is_string()) continue;
    const std::string& r = role->get_ref<const std::string&>();
    if (r != "tool" && r != "user") continue;
    const Json* content = json_get(m, "content");
    // Only non-empty string content is rewritten into a one-part text array carrying ephemeral
    // cache_control.
    if (content != nullptr && content->is_string() && !content->get_ref<const std::string&>().empty()) {
      Json part = Json::object();
      part["type"] = "text";
      part["text"] = *content;
      part["cache_control"] = Json::object({{"type", "ephemeral"}});
      m["content"] = Json::array({std::move(part)});
    }
    // The search stops at the nearest user or tool message even when it was not rewritten.
    return;
  }
}

// ---- resume ----

int64_t previous_run_block_number(const std::vector<std::string>& steps, const std::vector<std::string>& slot_texts) {
  int64_t c = 0;
  for (const auto& s : steps) {
    // Counts every step that contains the previous-run mark.
    if (s.find(kPreviousRunMark) != std::string::npos) ++c;
  }
  static constexpr std::string_view kOpen = "<updated_user_request no=\"";
  int64_t m = 0;
  for (const auto& text : slot_texts) {
    size_t pos = 0;
    while ((pos = text.find(kOpen, pos)) != std::string::npos) {
      size_t i = pos + kOpen.size();
      size_t digits = 0;
      bool overflow = false;
      int64_t value = 0;
      while (i < text.size()) {
        size_t at = i;
        int d = decimal_digit_value(utf8_next(text, i));
        if (d < 0) {
          i = at;
          break;
        }
        ++digits;
        // Overflow is detected before multiplying. Later digits are still consumed so the closing
        // check lines up, but an overflowed number is never used.
        if (value > (std::numeric_limits<int64_t>::max() - d) / 10) overflow = true;
        if (!overflow) value = value * 10 + d;
      }
      // A number must be followed by `">`. Otherwise the search moves on by one character from the
      // match.
      if (digits > 0 && text.compare(i, 2, "\">") == 0) {
        if (!overflow) m = std::max(m, value);
        pos = i + 2;
      } else {
        pos += 1;
      }
    }
  }
  // With 2 marked steps and a slot containing no="5", the result is max(2,5)+1 = 6.
  return sat_add(std::max(c, m), 1);
}

// ---- result items and tool slots ----

Json result_item(Json id, std::string content) {
  Json r = Json::object();
  r["tool_call_id"] = std::move(id);
  r["content"] = std::move(content);
  return r;
}

Json call_id_of(const Json& call) {
  const Json* id = json_get(call, "id");
  return id != nullptr ? *id : Json();
}

std::vector<Json> ok_results(const std::vector<Json>& ids) { return same_text_results(ids, "ok"); }

std::vector<Json> same_text_results(const std::vector<Json>& ids, std::string_view text) {
  std::vector<Json> out;
  out.reserve(ids.size());
  for (const Json& id : ids) out.push_back(result_item(id, std::string(text)));
  return out;
}

std::vector<Json> error_call_results(const std::vector<Json>& rejected) {
  std::vector<Json> out;
  out.reserve(rejected.size());
  for (const Json& call : rejected) {
    const Json* err = json_get(call, "error");
    // Each rejected call gets "error: " followed by the display text of its "error" member.
    out.push_back(result_item(call_id_of(call), "error: " + json_value_to_text(err != nullptr ? *err : Json())));
  }
  return out;
}

std::vector<Json> batch_result_items(const std::vector<Json>& calls, const Json& step_result) {
  std::vector<Json> out;
  for (size_t i = 0; i < calls.size(); ++i) {
    // Only the first call carries the whole step result. The others point to it, so a batch of 3
    // gives 1 full item and 2 references.
    out.push_back(result_item(call_id_of(calls[i]), i == 0 ? to_json_pretty(step_result)
                                                           : "(result included in the first tool result of this batch)"));
  }
  return out;
}

std::string batch_slot_text(const std::vector<Json>& calls, const std::vector<Json>& notes,
                            const std::vector<Json>& errors, const Json& step_result) {
  // Items are ordered as notes, then errors, then call results.
  std::vector<Json> items(notes);
  items.insert(items.end(), errors.begin(), errors.end());
  const Json* results = json_get(step_result, "results");
  // Per-call results are used only when the "results" array has exactly one entry per call. With 3
  // calls and 2 results, the batch form is used instead.
  if (results != nullptr && results->is_array() && !calls.empty() && calls.size() == results->size()) {
    for (size_t i = 0; i < calls.size(); ++i) items.push_back(result_item(call_id_of(calls[i]), to_json_pretty((*results)[i])));
  } else if (!calls.empty()) {
    for (Json& it : batch_result_items(calls, step_result)) items.push_back(std::move(it));
  }
  return json_array_text(items);
}

std::optional<std::string> pending_slot_text(const std::vector<Json>& calls, const std::vector<Json>& notes,
                                             const std::vector<Json>& errors, std::string_view text) {
  // Returns none when there is nothing to answer, so no slot is written.
  if (calls.empty() && notes.empty() && errors.empty()) return std::nullopt;
  std::vector<Json> items(notes);
  items.insert(items.end(), errors.begin(), errors.end());
  for (const Json& c : calls) items.push_back(result_item(call_id_of(c), std::string(text)));
  return json_array_text(items);
}

std::optional<double> trailing_wait_seconds(const Json& step_result) {
  const Json* wait = nullptr;
  // A step that is itself a wait, or a "multiple" batch whose last result is a wait, ends with a
  // wait.
  if (json_str_or(step_result, "tool") == "wait") {
    wait = &step_result;
  } else if (json_str_or(step_result, "action") == "multiple") {
    const Json* results = json_get(step_result, "results");
    if (results != nullptr && results->is_array() && !results->empty() && json_str_or(results->back(), "tool") == "wait")
      wait = &results->back();
  }
  if (wait == nullptr) return std::nullopt;
  const Json* d = json_get(*wait, "duration");
  if (d == nullptr || !d->is_number()) return std::nullopt;
  const double v = d->get<double>();
  // The negated test rejects zero, negative values and NaN.
  if (!(v > 0)) return std::nullopt;
  return v;
}

// ---- turn view ----

Json turn_view(const NotePairs& notes, std::string_view reply_text, const Json& work_actions) {
  Json fields = Json::object();
  // When a name repeats, the later text wins.
  for (const auto& [name, text] : notes) fields[name] = text;
  Json view = Json::object();
  if (auto it = fields.find("thinking"); it != fields.end()) {
    const std::string& t = it->get_ref<const std::string&>();
    // Empty thinking falls back to the reply text, then "skipped"; memory and next_goal appear
    // only when they are given.
    view["thinking"] = !t.empty() ? t : !reply_text.empty() ? std::string(reply_text) : std::string("skipped");
  }
  if (auto it = fields.find("memory"); it != fields.end()) view["memory"] = *it;
  if (auto it = fields.find("next_goal"); it != fields.end()) view["next_goal"] = *it;
  // A non-array actions value becomes [].
  view["action"] = work_actions.is_array() ? work_actions : Json::array();
  return view;
}

std::string cursor_text(const Json& view, bool note_only) {
  const Json* thinking = json_get(view, "thinking");
  const Json* goal = json_get(view, "next_goal");
  auto goal_text = [&] { return goal != nullptr ? std::string(trim_ws(json_value_to_text(*goal))) : std::string(); };
  // In note-only mode, thinking is returned untrimmed unless it is exactly "skipped". Otherwise it
  // is trimmed, and blank thinking also falls through to next_goal.
  if (note_only) {
    if (thinking != nullptr && thinking->is_string() && thinking->get_ref<const std::string&>() != "skipped")
      return thinking->get<std::string>();
    return goal_text();
  }
  if (thinking != nullptr && thinking->is_string()) {
    std::string t(trim_ws(thinking->get_ref<const std::string&>()));
    if (!t.empty() && t != "skipped") return t;
  }
  return goal_text();
}

}  // namespace qv
