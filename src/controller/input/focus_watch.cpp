// The focus watch while a text goes in: each key first looks where the
// focus is, and keys the focus took elsewhere are held back and what they
// wrote put back.
#include "controller/input/parts.hpp"

#include "controller/input/focus_away_js.hpp"
#include "controller/input/focus_watched_js.hpp"
#include "controller/input/types.hpp"
#include "controller/input/watch_focus_js.hpp"
#include "core/fmt.hpp"

namespace qv {

namespace {

// The element the focus watch of the document of `this` types into now.
constexpr std::string_view kWatchedTakerFunction = R"JS(function () {
  'use strict';
  const watches = globalThis.__quorvelFocusWatch;
  const w = watches && watches.get(this.ownerDocument);
  return w ? w.cur : null;
})JS";

// An element as the answers name it ("the text field \"CVC\"", "an
// element"), from {"what", "name"}; "" for none.
std::string element_named(const Json* to) {
  if (to == nullptr || !to->is_object()) return std::string();
  const std::string name = json_str_or(*to, "name");
  const std::string what = json_str_or(*to, "what");
  const bool vowel = !what.empty() && std::string_view("aeiou").find(what[0]) != std::string_view::npos;
  return name.empty() ? format("{} {}", vowel ? "an" : "a", what) : format("the {} {}", what, quoted_text(name));
}

}  // namespace

void watch_focus(NodeScope& scope, const PageNode& taker, const std::string& orig) {
  (void)call_on(scope, taker, kWatchFocusJs, {{text_input_types_arg()}, {Json(orig)}});
}

std::optional<FocusWatched> focus_watched(NodeScope& scope, const PageNode& taker, bool end, bool undo,
                                         FocusLook look, const std::string& text) {
  auto answer = call_on(scope, taker, kFocusWatchedJs, {{Json(end)}, {Json(undo)}, {Json(static_cast<int>(look))}, {Json(text)}});
  if (!answer.ok() || !answer->is_object()) return std::nullopt;
  FocusWatched w;
  const Json* left = json_get(*answer, "left");
  w.left = left != nullptr && json_truthy(*left);
  const Json* drawn = json_get(*answer, "drawn");
  w.drawn = drawn != nullptr && json_truthy(*drawn);
  w.typed = json_str_or(*answer, "typed");
  const Json* split = json_get(*answer, "split");
  w.split = split != nullptr && json_truthy(*split);
  w.to = element_named(json_get(*answer, "to"));
  if (const Json* b = json_get(*answer, "boxes"); b != nullptr && b->is_array())
    for (const Json& v : *b) w.boxes.push_back(v.is_string() ? v.get<std::string>() : std::string());
  if (w.drawn) {
    auto now = node_from(scope, taker, kWatchedTakerFunction);
    if (now.ok() && *now) w.now = std::move(**now);
  }
  return w;
}

std::optional<std::string> focus_away(NodeScope& scope, const PageNode& taker) {
  auto answer = call_on(scope, taker, kFocusAwayJs, {}, true);
  if (!answer.ok() || !answer->is_object()) return std::nullopt;
  return json_str_or(*answer, "what").empty() ? std::string() : element_named(&*answer);
}

std::string focus_left_text(std::string_view who, const FocusWatched& w) {
  if (w.to.empty()) return format("{} lost the focus while the text went in, so nothing was typed into it", who);
  return format("{} lost the focus to {} while the text went in, so nothing was typed into it", who, w.to);
}

}  // namespace qv
