#include "controller/input/typing.hpp"

#include <algorithm>

#include "controller/browser_ops.hpp"
#include "controller/input/length_room_js.hpp"
#include "controller/input/paste_text_js.hpp"
#include "controller/input/types.hpp"
#include "core/text.hpp"

namespace qv {
namespace {

constexpr double kEventSeconds = 5.0;
// Characters whose key events go out in one stream before their answers
// are awaited; each stream's answers come back together.
constexpr size_t kStreamChars = 64;
// The most UTF-16 code units the browser takes as a key event's text.
constexpr size_t kKeyTextUnits = 3;

bool is_control_char(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

size_t utf16_units(std::string_view s) {
  size_t units = 0;
  for (size_t i = 0; i < s.size();) units += utf8_next(s, i) >= 0x10000 ? 2 : 1;
  return units;
}

// The press of a character no US key gives, as a keyboard of its script
// gives it: the character as the key and its text. A character of several
// code points has no key value of its own; one too long for a key event's
// text goes in between the key's down and up, as an input method puts it.
TypingStep other_key(std::string_view cluster) {
  size_t i = 0;
  (void)utf8_next(cluster, i);
  TypingStep step;
  step.key.key = i == cluster.size() ? std::string(cluster) : std::string("Unidentified");
  if (utf16_units(cluster) <= kKeyTextUnits) {
    step.key.text = std::string(cluster);
  } else {
    step.inserted = std::string(cluster);
  }
  return step;
}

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
  if (steps.empty() || !steps.back().key.key.empty()) steps.push_back(TypingStep{});
  steps.back().inserted.append(part);
}

Json insert_params(const std::string& text) {
  Json e = Json::object();
  e["text"] = text;
  return e;
}

}  // namespace

std::vector<TypingStep> typing_steps(std::string_view text, const std::vector<size_t>& starts) {
  std::vector<TypingStep> steps;
  // Where the character at `at` ends.
  size_t next_start = 0;
  const auto cluster_end = [&](size_t at) {
    while (next_start < starts.size() && starts[next_start] <= at) ++next_start;
    if (next_start < starts.size()) return std::min(starts[next_start], text.size());
    if (!starts.empty()) return text.size();
    size_t i = at;
    const char32_t c = utf8_next(text, i);
    if (c == U'\r' && i < text.size() && text[i] == '\n') ++i;
    return i;
  };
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
    for (size_t i = 0; i < text.size(); i = cluster_end(i)) last = i;
    add_inserted(steps, text.substr(0, last));
    from = last;
    next_start = 0;
  }
  for (size_t i = from; i < text.size();) {
    const size_t at = i;
    i = cluster_end(at);
    const std::string_view cluster = text.substr(at, i - at);
    size_t after = 0;
    const char32_t c = utf8_next(cluster, after);
    if (after == cluster.size()) {
      if (auto k = key_step(c)) {
        steps.push_back(std::move(*k));
        continue;
      }
    }
    if (is_control_char(c)) {
      add_inserted(steps, cluster);
    } else {
      steps.push_back(other_key(cluster));
    }
  }
  return steps;
}

bool has_line_break(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

std::string text_for_field(std::string_view text, bool one_line) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\r' && c != '\n') {
      out.push_back(c);
      continue;
    }
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    out.push_back(one_line ? ' ' : '\n');
  }
  return out;
}

bool holds_one_line(NodeScope& scope, const PageNode& field) {
  static constexpr std::string_view kOneLineFunction = R"JS(function () {
  'use strict';
  return !(this.localName === 'textarea' || this.isContentEditable);
})JS";
  auto one = call_on(scope, field, kOneLineFunction);
  return one.ok() && one->is_boolean() && one->get<bool>();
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

Status type_keys(CdpSession& s, const std::string& sid, std::string_view text, const std::vector<size_t>& starts,
                 bool insert_all) {
  // Lines go in whole, as a paste puts them: a line break typed as a key
  // would be Enter, and an editor's own handling of each break (indents,
  // closing brackets) would change the text.
  if (has_line_break(text) || insert_all) {
    QV_TRY(session_call_text(s, sid, "Input.insertText", insert_params(std::string(text)), kEventSeconds));
    return ok_status();
  }
  const std::vector<TypingStep> steps = typing_steps(text, starts);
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
    if (step.key.key.empty()) {
      // Composed text is the browser's own insertion: the keys before it
      // are answered first, so nothing overtakes them.
      QV_TRY(flush());
      QV_TRY(session_call_text(s, sid, "Input.insertText", insert_params(step.inserted), kEventSeconds));
      continue;
    }
    for (const char* type : {"keyDown", "keyUp"}) {
      if (!step.inserted.empty() && std::string_view(type) == "keyUp") {
        QV_TRY(flush());
        QV_TRY(session_call_text(s, sid, "Input.insertText", insert_params(step.inserted), kEventSeconds));
      }
      // Each answer is awaited from the moment the stream went out: the
      // later keys of a stream wait behind the earlier ones.
      const double wait = kEventSeconds + 0.05 * static_cast<double>(stream.size());
      stream.push_back(CdpCommand{"Input.dispatchKeyEvent", key_event_params(type, step.key, step.mask), sid, wait});
    }
    if (++keys >= kStreamChars) QV_TRY(flush());
  }
  return flush();
}

std::vector<size_t> character_starts(NodeScope& scope, const PageNode& field, std::string_view text) {
  static constexpr std::string_view kCharactersFunction = R"JS(function (text) {
  'use strict';
  return Array.from(new Intl.Segmenter(undefined, {granularity: 'grapheme'}).segment(text), (s) => s.segment);
})JS";
  std::vector<size_t> starts;
  auto parts = call_on(scope, field, kCharactersFunction, {{Json(std::string(text))}});
  size_t at = 0;
  if (parts.ok() && parts->is_array()) {
    for (const Json& p : *parts) {
      if (!p.is_string() || text.substr(at, p.get_ref<const std::string&>().size()) != p.get<std::string>()) break;
      starts.push_back(at);
      at += p.get_ref<const std::string&>().size();
    }
  }
  if (at != text.size()) starts.clear();
  return starts;
}

Result<std::string> type_within(NodeScope& scope, const std::string& sid, const PageNode& field,
                                std::string_view text, const KnownField& known, bool* pasted, bool insert_all) {
  std::string lines;
  if (has_line_break(text)) {
    lines = text_for_field(text, known.one_line ? *known.one_line : holds_one_line(scope, field));
    text = lines;
  }
  std::string_view part = text;
  if (known.room) {
    part = text_within(text, *known.room);
  } else if (auto room = call_on(scope, field, kLengthRoomJs, {{text_input_types_arg()}}); room.ok() && room->is_number_integer()) {
    part = text_within(text, room->get<int64_t>());
  }
  if (known.rich && has_line_break(part)) {
    auto taken = call_on(scope, field, kPasteTextJs, {{Json(std::string(part))}}, true);
    if (taken.ok() && taken->is_boolean() && taken->get<bool>()) {
      if (pasted != nullptr) *pasted = true;
      return std::string(part);
    }
  }
  std::vector<size_t> starts;
  const bool ascii = std::all_of(part.begin(), part.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!ascii && !has_line_break(part) && !insert_all) starts = character_starts(scope, field, part);
  QV_TRY(type_keys(scope.session(), sid, part, starts, insert_all));
  return std::string(part);
}

}  // namespace qv
