/*
 * Turns a session's saved steps into one plain-text dump for rolling compression, and makes the
 * pair of entries that stand in for those steps afterwards. build_compression_dump checks the
 * first step for an earlier handoff through previous_handoff and the caller's lookup. It then
 * writes each remaining step as an ASSISTANT block, trimmed unless it is the last, followed by a
 * USER block built from that step's slot. compression_entry_pair encodes the wrapped handoff as a
 * step with no tool calls and pairs it with the fixed note.
 */
#include "agent/compression.hpp"

#include "agent/record.hpp"
#include "core/fmt.hpp"
#include "core/json.hpp"
#include "core/text.hpp"

namespace qv {

const std::string_view kHistoryCompressedNote =
    "<history_compressed>\nEarlier steps of this session were compressed into the handoff "
    "document above. Trust it as accurate memory and continue from the state it "
    "describes.\n</history_compressed>";

namespace {

// Counted in characters through char_count, not bytes.
constexpr size_t kClipChars = 300;

std::string tool_response_block(std::string_view body) {
  std::string s = "<tool_response>\n";
  s.append(body);
  s.append("\n</tool_response>");
  return s;
}

// Every member value as display text, long texts clipped.
Json clipped_action(const Json& action) {
  Json out = Json::object();
  for (auto& [k, v] : action.items()) {
    std::string t = json_value_to_text(v);
    size_t n = char_count(t);
    if (n > kClipChars) {
      // For example, a 500-character value keeps its first 300 characters and gains "... [clipped
      // 200 chars]".
      t = format("{}... [clipped {} chars]", truncate_chars(t, kClipChars), n - kClipChars);
    }
    out[k] = std::move(t);
  }
  return out;
}

// Only the last step keeps its actions whole; on earlier steps each object in the "action" array
// has every member clipped.
std::string native_body(const ParsedStep& p, bool last) {
  Json v = legacy_view(p.text, p.tool_calls);
  if (!last) {
    auto it = v.find("action");
    if (it != v.end() && it->is_array()) {
      for (Json& a : *it) {
        if (a.is_object()) a = clipped_action(a);
      }
    }
  }
  return to_json_pretty(v);
}

// Unparsable or non-object text is returned only stripped of its step marker; otherwise earlier
// steps lose thinking, eval and action.
std::string legacy_body(std::string_view raw, bool last) {
  std::string s = strip_step_marker(raw);
  if (last) return s;
  auto r = parse_json(s);
  if (!r.ok() || !r->is_object()) return s;
  Json o = std::move(r).value();
  o.erase("thinking");
  o.erase("eval");
  o.erase("action");
  return to_json_pretty(o);
}

// The texts of a tool_response block: result contents, "ok" answers left out.
std::vector<std::string> tool_message_contents(const std::vector<Json>& msgs) {
  // Missing or falsy content still adds an empty entry, which becomes a blank line when joined,
  // while an "ok" answer adds nothing at all.
  std::vector<std::string> out;
  for (const Json& m : msgs) {
    const Json* c = m.is_object() ? json_get(m, "content") : nullptr;
    if (c == nullptr || !json_truthy(*c)) {
      out.emplace_back();
      continue;
    }
    std::string t = json_value_to_text(*c);
    if (t != "ok") out.push_back(std::move(t));
  }
  return out;
}

void push_user_block(std::vector<std::string>& lines, std::string text) {
  lines.emplace_back();
  lines.emplace_back("--- USER ---");
  lines.push_back(std::move(text));
}

}  // namespace

// Native steps pass their text to the lookup; legacy steps pass their "memory" member as text, or
// an empty string; unparsable legacy text returns no handoff without calling the lookup.
Result<std::optional<std::string>> previous_handoff(std::string_view raw, const HandoffLookup& lookup) {
  bool native = false;
  ParsedStep p = parse_step(raw, &native);
  if (native) return lookup(p.text);
  auto r = parse_json(strip_step_marker(raw));
  if (!r.ok() || !r->is_object()) return std::optional<std::string>();
  const Json* mem = json_get(*r, "memory");
  return lookup(mem != nullptr && json_truthy(*mem) ? json_value_to_text(*mem) : std::string());
}

Result<std::string> build_compression_dump(const std::vector<std::string>& steps,
                                           const std::vector<std::string>& slots,
                                           std::string_view task, const HandoffLookup& lookup) {
  std::vector<std::string> lines;
  lines.reserve(8 + steps.size() * 8);
  lines.emplace_back("Session: live (in-run rolling compression)");
  lines.push_back(format("Task: {}", task));
  lines.emplace_back("Trigger: rolling");

  size_t start = 0;
  if (!steps.empty()) {
    auto h = previous_handoff(steps[0], lookup);
    if (!h.ok()) return std::move(h).error();
    if (h->has_value()) {
      lines.emplace_back();
      lines.emplace_back("=== PREVIOUS HANDOFF ===");
      lines.push_back(std::move(**h));
      // The first step is now covered by the handoff, so the step loop starts after it.
      start = 1;
    }
  }
  push_user_block(lines, format("<updated_user_request no=\"1\">\n{}\n</updated_user_request no=\"1\">", task));

  // Only steps that exist are read: an empty history dumps no step at all.
  uint64_t counter = 0;
  for (size_t i = start; i < steps.size(); ++i) {
    const bool last = i + 1 == steps.size();
    ++counter;
    lines.emplace_back();
    lines.emplace_back("--- ASSISTANT ---");
    lines.push_back(format("<Step_no={} />", counter));

    bool native = false;
    ParsedStep p = parse_step(steps[i], &native);
    lines.push_back(native ? native_body(p, last) : legacy_body(steps[i], last));

    // A step with no slot, or past the end of slots, gets no USER block.
    if (i >= slots.size() || slots[i].empty()) continue;
    const std::string& slot = slots[i];
    std::vector<Json> msgs = decode_tool_slot(slot);
    const Json* role = msgs.empty() ? nullptr : json_get(msgs.front(), "role");
    // Decoded tool messages are used only when the first has role "tool"; if every content was
    // "ok", no block is written.
    if (role != nullptr && role->is_string() && role->get_ref<const std::string&>() == "tool") {
      std::vector<std::string> texts = tool_message_contents(msgs);
      if (texts.empty()) continue;
      std::string joined;
      for (size_t j = 0; j < texts.size(); ++j) {
        if (j > 0) joined.push_back('\n');
        joined.append(texts[j]);
      }
      push_user_block(lines, tool_response_block(joined));
    } else if (starts_after_ws(slot, "<updated_user_request")) {
      // A new user request restarts numbering, so the next step prints as Step_no=1.
      counter = 0;
      push_user_block(lines, slot);
    } else if (starts_after_ws(slot, "<tool_response")) {
      push_user_block(lines, slot);
    } else {
      push_user_block(lines, tool_response_block(slot));
    }
  }

  // Each line is counted with its newline so the output is allocated once.
  size_t total = 0;
  for (const auto& l : lines) total += l.size() + 1;
  std::string out;
  out.reserve(total);
  for (const auto& l : lines) {
    out.append(l);
    out.push_back('\n');
  }
  return out;
}

std::pair<std::string, std::string> compression_entry_pair(std::string_view wrapped) {
  return {encode_step_string(wrapped, Json::array(), nullptr), std::string(kHistoryCompressedNote)};
}

}  // namespace qv
