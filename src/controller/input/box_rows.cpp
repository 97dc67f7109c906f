// A value split over a row of boxes (a code, a card number, a date): which
// field is the next box of the same value, the rest of a text typed on into
// it, and what the boxes took of the text.
#include "controller/input/parts.hpp"

#include <cctype>

#include "controller/input/box_moved_on_js.hpp"
#include "controller/input/box_run_js.hpp"
#include "controller/input/boxes_run_js.hpp"
#include "controller/input/focused_element_js.hpp"
#include "controller/input/types.hpp"
#include "controller/input/typing.hpp"
#include "controller/action_args.hpp"
#include "core/fmt.hpp"
#include "core/text.hpp"

namespace qv {
namespace {

// How many fields a text typed on from box to box goes through at most.
constexpr int kMostBoxes = 64;
// How long a box left full at its length limit gives the page to move the
// focus on before the next key.
constexpr int kMoveOnMs = 300;

// The box `i` of the run the focus watch of the document of `this` let the
// text go into.
constexpr std::string_view kRunBoxFunction = R"JS(function (i) {
  'use strict';
  const watches = globalThis.__quorvelFocusWatch;
  const w = watches && watches.get(this.ownerDocument);
  return w && i < w.boxes.length ? w.boxes[i] : null;
})JS";

// A separator (white space, punctuation) a text has where one box ends and
// the next starts.
bool separator(char32_t c) {
  return is_unicode_space(c) || (c < 0x80 && std::ispunct(static_cast<int>(c)) != 0) ||
         (c >= 0x2010 && c <= 0x2015) || c == 0xB7 || c == 0x2022;
}

// How many UTF-16 code units a text counts (what a length limit counts).
size_t utf16_units(std::string_view s) {
  size_t units = 0;
  for (size_t k = 0; k < s.size();) units += utf8_next(s, k) >= 0x10000 ? 2 : 1;
  return units;
}

}  // namespace

std::optional<std::string> text_after_boxes(std::string_view text, const std::vector<std::string>& boxes) {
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

BoxesValue boxes_value(std::string_view text, const std::vector<BoxFilled>& boxes) {
  BoxesValue out;
  if (boxes.size() < 2) return out;
  const size_t last = boxes.size() - 1;
  for (size_t b = 0; b < boxes.size(); ++b) {
    const BoxFilled& box = boxes[b];
    const size_t units = utf16_units(box.value);
    if (units == 0 || (b > 0 && !box.before.empty())) return out;
    if (b < last && !box.moved_on) return out;
    if (box.limit > 0 && units < static_cast<size_t>(box.limit)) return out;
    if (box.limit > 0 || b < last || box.moved_on) continue;
    // The last box, with no limit and the focus still in it: full only as
    // each box before it was when the page moved on.
    for (const BoxFilled& earlier : boxes)
      if (earlier.limit > 0 || utf16_units(earlier.value) != units) return out;
  }
  // The text, box by box: white space anywhere, and separators only where
  // a box starts after another, went into no box.
  size_t i = 0;
  for (size_t b = 0; b < boxes.size(); ++b) {
    const std::u32string want = folded(boxes[b].value, true);
    if (want.empty()) return out;
    std::string skipped;
    size_t w = 0;
    while (w < want.size()) {
      if (i >= text.size()) return out;
      const size_t at = i;
      const char32_t c = utf8_next(text, i);
      if (is_unicode_space(c)) continue;
      const std::u32string one = folded(text.substr(at, i - at), true);
      if (w == 0 && b > 0 && separator(c) && (one.empty() || one[0] != want[0])) {
        skipped += text.substr(at, i - at);
        continue;
      }
      for (char32_t u : one) {
        if (w >= want.size() || want[w] != u) return out;
        ++w;
      }
    }
    if (!skipped.empty()) out.skipped.push_back(std::move(skipped));
  }
  while (i < text.size())
    if (!is_unicode_space(utf8_next(text, i))) {
      out.skipped.clear();
      return out;
    }
  out.one = true;
  return out;
}

std::optional<BoxesSeen> boxes_seen(NodeScope& scope, const PageNode& taker) {
  auto answer = call_on(scope, taker, kBoxRunJs, {{Json(false)}});
  if (!answer.ok() || !answer->is_object()) return std::nullopt;
  const Json* values = json_get(*answer, "values");
  const Json* limits = json_get(*answer, "limits");
  const Json* before = json_get(*answer, "before");
  const Json* names = json_get(*answer, "names");
  const Json* moved = json_get(*answer, "moved_on");
  const auto list = [&](const Json* j) { return j != nullptr && j->is_array() && j->size() == values->size(); };
  if (values == nullptr || !values->is_array() || !list(limits) || !list(before) || !list(names)) return std::nullopt;
  const auto text = [](const Json& v) { return v.is_string() ? v.get<std::string>() : std::string(); };
  BoxesSeen seen;
  for (size_t i = 0; i < values->size(); ++i) {
    const Json& l = (*limits)[i];
    // Every box but the last is one the page moved the focus on from.
    seen.boxes.push_back(BoxFilled{text((*before)[i]), text((*values)[i]), l.is_number_integer() ? l.get<int64_t>() : 0,
                                   i + 1 < values->size() || (moved != nullptr && json_truthy(*moved))});
    seen.names.push_back(text((*names)[i]));
  }
  return seen;
}

std::string scanned_who(NodeScope& scope, const PageNode& node, const ScanNames& names) {
  const auto backend = backend_id_of(scope, node);
  if (!backend) return std::string();
  for (const auto& [n, scanned] : names.nodes)
    if (n > 1 && scanned.backend_node == *backend && scanned.session_id == node.session)
      return element_who(names.mapping, n);
  return std::string();
}

std::vector<std::string> boxes_named(NodeScope& scope, const PageNode& taker, size_t count, const ScanNames* names) {
  std::vector<std::string> out(count);
  for (size_t i = 0; names != nullptr && i < count; ++i) {
    auto box = node_from(scope, taker, kRunBoxFunction, {{Json(static_cast<int64_t>(i))}});
    if (box.ok() && *box) out[i] = scanned_who(scope, **box, *names);
  }
  return out;
}

bool moved_on(NodeScope& scope, const PageNode& taker) {
  auto moved = call_on(scope, taker, kBoxMovedOnJs, {{Json(kMoveOnMs)}}, true);
  return moved.ok() && moved->is_boolean() && moved->get<bool>();
}

void refuse_boxes(NodeScope& scope, const PageNode& taker) { (void)call_on(scope, taker, kBoxRunJs, {{Json(true)}}); }

BoxRun type_on(NodeScope& scope, const std::string& page_session, const TextTaker& taker, const std::string& text,
               std::string_view who) {
  BoxRun out;
  for (int round = 0; round < kMostBoxes; ++round) {
    (void)moved_on(scope, taker.node);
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

std::string boxes_note(const std::vector<std::string>& named, const std::vector<std::string>& values,
                       const std::vector<std::string>& skipped) {
  std::string out = format(" - the text went into {} boxes: ", values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    const std::string& name = i < named.size() ? named[i] : std::string();
    out += (i > 0 ? ", " : "") + (name.empty() ? std::string() : name + " ") + quoted_text(values[i]);
  }
  for (size_t i = 0; i < skipped.size(); ++i) out += (i > 0 ? ", " : "; ") + quoted_text(skipped[i]);
  if (!skipped.empty()) out += " went into no box";
  return out;
}

std::string boxes_refusal(std::string_view who, std::string_view text, const std::vector<std::string>& named,
                          const std::vector<std::string>& values) {
  std::string boxes;
  for (size_t i = 0; i < values.size(); ++i) {
    const std::string& name = i < named.size() && !named[i].empty() ? named[i] : format("box {}", i + 1);
    boxes += format("{}{} took {}", i > 0 ? ", " : "", name, quoted_text(values[i]));
  }
  return format("{} did not take the text {} as one value - the page moved it on into {} boxes that are not one "
                "value ({}), so each holds its old text again; type into each alone",
                who, quoted_text(text), values.size(), boxes);
}

}  // namespace qv
