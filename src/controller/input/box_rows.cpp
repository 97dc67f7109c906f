// A value split over a row of boxes (a code, a card number, a date): which
// field is the next box of the same value, the rest of a text typed on into
// it, and what the boxes took of the text.
#include "controller/input/parts.hpp"

#include <cctype>

#include "controller/input/box_run_js.hpp"
#include "controller/input/boxes_run_js.hpp"
#include "controller/input/focused_element_js.hpp"
#include "controller/input/types.hpp"
#include "controller/input/typing.hpp"
#include "core/fmt.hpp"
#include "core/text.hpp"

namespace qv {
namespace {

// How many fields a text typed on from box to box goes through at most.
constexpr int kMostBoxes = 64;

}  // namespace

std::optional<std::string> text_after_boxes(std::string_view text, const std::vector<std::string>& boxes) {
  // A separator (white space, punctuation) the text has where one box ends
  // and the next starts.
  const auto separator = [](char32_t c) {
    return is_unicode_space(c) || (c < 0x80 && std::ispunct(static_cast<int>(c)) != 0) ||
           (c >= 0x2010 && c <= 0x2015) || c == 0xB7 || c == 0x2022;
  };
  size_t i = 0;
  for (const std::string& box : boxes) {
    const std::u32string want = folded(box, true);
    // A box that holds nothing took no part of the text.
    if (want.empty()) return std::nullopt;
    size_t w = 0;
    while (w < want.size()) {
      if (i >= text.size()) return std::nullopt;
      const size_t at = i;
      const char32_t c = utf8_next(text, i);
      if (is_unicode_space(c)) continue;
      const std::u32string one = folded(text.substr(at, i - at), true);
      if (w == 0 && separator(c) && (one.empty() || one[0] != want[0])) continue;
      for (char32_t u : one) {
        if (w >= want.size() || want[w] != u) return std::nullopt;
        ++w;
      }
    }
  }
  while (i < text.size()) {
    size_t next = i;
    if (!separator(utf8_next(text, next))) break;
    i = next;
  }
  return std::string(text.substr(i));
}

bool boxes_hold_text(std::string_view text, const std::vector<std::string>& values,
                     const std::vector<int64_t>& limits) {
  if (values.size() < 2) return false;
  for (size_t i = 0; i < values.size() && i < limits.size(); ++i) {
    size_t units = 0;
    for (size_t k = 0; k < values[i].size();) units += utf8_next(values[i], k) >= 0x10000 ? 2 : 1;
    if (limits[i] > 0 && units < static_cast<size_t>(limits[i])) return false;
  }
  const auto rest = text_after_boxes(text, values);
  return rest && rest->empty();
}

std::optional<BoxesSeen> boxes_seen(NodeScope& scope, const PageNode& taker) {
  auto answer = call_on(scope, taker, kBoxRunJs, {{Json(false)}});
  if (!answer.ok() || !answer->is_object()) return std::nullopt;
  const Json* values = json_get(*answer, "values");
  const Json* limits = json_get(*answer, "limits");
  const Json* one = json_get(*answer, "one");
  if (values == nullptr || !values->is_array() || limits == nullptr || !limits->is_array() ||
      limits->size() != values->size())
    return std::nullopt;
  BoxesSeen seen;
  for (const Json& v : *values) seen.values.push_back(v.is_string() ? v.get<std::string>() : std::string());
  for (const Json& l : *limits) seen.limits.push_back(l.is_number_integer() ? l.get<int64_t>() : 0);
  seen.one = one != nullptr && json_truthy(*one);
  return seen;
}

void refuse_boxes(NodeScope& scope, const PageNode& taker) { (void)call_on(scope, taker, kBoxRunJs, {{Json(true)}}); }

BoxRun type_on(NodeScope& scope, const std::string& page_session, const TextTaker& taker, const std::string& text,
               std::string_view who) {
  BoxRun out;
  for (int round = 0; round < kMostBoxes; ++round) {
    auto answer = call_on(scope, taker.node, kBoxesRunJs, {{text_input_types_arg()}});
    if (!answer.ok() || !answer->is_object()) break;
    const Json* got = json_get(*answer, "values");
    if (got == nullptr || !got->is_array() || got->size() < 2) break;
    std::vector<std::string> values;
    for (const Json& v : *got) values.push_back(v.is_string() ? v.get<std::string>() : std::string());
    const size_t at = values.size() - 1;
    // The boxes up to the focused one hold the whole text, or the focused
    // one too (a page that spread the text over its boxes itself).
    const std::vector<std::string> filled(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at));
    const auto rest = text_after_boxes(text, filled);
    out.run = static_cast<int>(at);
    out.values = filled;
    if (rest && rest->empty()) break;
    if (const auto whole = text_after_boxes(text, values); whole && whole->empty()) {
      out.run = static_cast<int>(values.size());
      out.values = std::move(values);
      break;
    }
    const Json* go = json_get(*answer, "go");
    if (!rest || go == nullptr || !json_truthy(*go) || at != out.written.size() + 1) break;
    auto next = node_from(scope, taker.node, kFocusedElementJs);
    if (!next.ok() || !*next) break;
    if (!ready_to_insert(scope, TextTaker{**next, std::nullopt, {}, {}}, who).ok()) break;
    out.written.emplace_back(static_cast<int>(at), values[at]);
    if (!type_within(scope, page_session, **next, *rest).ok()) break;
  }
  return out;
}

std::string boxes_note(const std::vector<std::string>& values) {
  std::string out = format(" - the text went into {} boxes: ", values.size());
  for (size_t i = 0; i < values.size(); ++i) out += (i > 0 ? ", " : "") + quoted_text(values[i]);
  return out;
}

}  // namespace qv
