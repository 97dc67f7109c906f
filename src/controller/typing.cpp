#include "controller/typing.hpp"

#include <algorithm>

#include "controller/browser_ops.hpp"
#include "core/text.hpp"

namespace qv {
namespace {

constexpr double kEventSeconds = 5.0;
// Characters whose key events go out in one stream before their answers
// are awaited; each stream's answers come back together.
constexpr size_t kStreamChars = 64;

// The key of a character typed, and whether Shift is held for it.
std::optional<TypingStep> key_step(char32_t c) {
  if (c == U' ') {
    auto k = resolve_key("space");
    if (!k) return std::nullopt;
    return TypingStep{std::move(*k), 0, {}};
  }
  if (c < 0x21 || c > 0x7E) return std::nullopt;
  const bool upper = c >= U'A' && c <= U'Z';
  const char ch = static_cast<char>(upper ? c - U'A' + U'a' : c);
  auto k = resolve_key(std::string_view(&ch, 1));
  if (!k || k->code.empty()) return std::nullopt;
  uint8_t mask = 0;
  if (upper || shifted_digit_index(c)) mask = kModShift;
  if (const PunctuationRow* row = find_pair_containing(punctuation_key_table(), c); row && row->shifted == c)
    mask = kModShift;
  return TypingStep{std::move(*k), mask, {}};
}

void add_inserted(std::vector<TypingStep>& steps, std::string_view part) {
  if (steps.empty() || steps.back().key.key.size() > 0) steps.push_back(TypingStep{});
  steps.back().inserted.append(part);
}

Json insert_params(const std::string& text) {
  Json e = Json::object();
  e["text"] = text;
  return e;
}

}  // namespace

std::vector<TypingStep> typing_steps(std::string_view text) {
  std::vector<TypingStep> steps;
  size_t from = 0;
  // A very long text (a letter, a description pasted in) would take a long
  // while key by key for no gain: the widgets that read keys (masks,
  // pickers, filters, searchable selects, code boxes) take short texts.
  // Key events cost about 1 to 1.5 ms a character on a busy machine, so
  // beyond kKeyedChars characters (under a second of keys) all but the last
  // character go in as one insertion, as a paste would, and the last is
  // pressed so that key handlers still see the text end.
  if (char_count(text) > kKeyedChars) {
    size_t last = 0;
    for (size_t i = 0; i < text.size();) {
      last = i;
      (void)utf8_next(text, i);
    }
    add_inserted(steps, text.substr(0, last));
    from = last;
  }
  for (size_t i = from; i < text.size();) {
    const size_t at = i;
    const char32_t c = utf8_next(text, i);
    if (auto k = key_step(c)) {
      steps.push_back(std::move(*k));
    } else {
      add_inserted(steps, text.substr(at, i - at));
    }
  }
  return steps;
}

std::string_view text_within(std::string_view text, int64_t room) {
  if (room < 0) return text;
  int64_t units = 0;
  size_t i = 0;
  while (i < text.size()) {
    size_t next = i;
    const char32_t c = utf8_next(text, next);
    units += c >= 0x10000 ? 2 : 1;
    if (units > room) break;
    i = next;
  }
  return text.substr(0, i);
}

Status type_keys(CdpSession& s, const std::string& sid, std::string_view text) {
  const std::vector<TypingStep> steps = typing_steps(text);
  std::vector<CdpCommand> stream;
  size_t keys = 0;
  const auto flush = [&]() -> Status {
    if (stream.empty()) return ok_status();
    auto answers = cdp_call_batch(s, stream);
    stream.clear();
    keys = 0;
    for (auto& a : answers)
      if (!a.ok()) return a.error().to_error();
    return ok_status();
  };
  for (const TypingStep& step : steps) {
    if (!step.inserted.empty()) {
      // Composed text is the browser's own insertion: the keys before it
      // are answered first, so nothing overtakes them.
      QV_TRY(flush());
      QV_TRY(session_call_text(s, sid, "Input.insertText", insert_params(step.inserted), kEventSeconds));
      continue;
    }
    for (const char* type : {"keyDown", "keyUp"}) {
      // Each answer is awaited from the moment the stream went out: the
      // later keys of a stream wait behind the earlier ones.
      const double wait = kEventSeconds + 0.05 * static_cast<double>(stream.size());
      stream.push_back(CdpCommand{"Input.dispatchKeyEvent", key_event_params(type, step.key, step.mask), sid, wait});
    }
    if (++keys >= kStreamChars) QV_TRY(flush());
  }
  return flush();
}

Result<std::string> type_within(NodeScope& scope, const std::string& sid, const PageNode& field,
                                std::string_view text) {
  // The room a text field's length limit leaves once its selection is
  // replaced; -1 for no limit.
  static constexpr std::string_view kRoomFunction = R"JS(function () {
  'use strict';
  const el = this;
  const limited = ['text', 'search', 'url', 'tel', 'email', 'password'];
  if (!(el.localName === 'textarea' || (el.localName === 'input' && limited.includes(String(el.type).toLowerCase()))))
    return -1;
  if (!(el.maxLength >= 0)) return -1;
  let picked = 0;
  try { picked = Math.max(0, el.selectionEnd - el.selectionStart); } catch (e) {}
  return Math.max(0, el.maxLength - (el.value.length - picked));
})JS";
  std::string_view part = text;
  auto room = call_on(scope, field, kRoomFunction);
  if (room.ok() && room->is_number_integer()) part = text_within(text, room->get<int64_t>());
  QV_TRY(type_keys(scope.session(), sid, part));
  return std::string(part);
}

}  // namespace qv
