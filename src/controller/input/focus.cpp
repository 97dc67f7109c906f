// The focus press on a field: the element focused before it, the element
// that took the focus through it (in the field, one the page moved the
// focus to, a widget's hidden text area, inside closed shadow roots), and
// the checks right before the text goes in.
#include "controller/input/parts.hpp"

#include "controller/browser_ops.hpp"
#include "controller/input/area_part.hpp"
#include "controller/input/closed_root_focus_js.hpp"
#include "controller/input/focus_taker_js.hpp"
#include "controller/input/focused_element_js.hpp"
#include "controller/input/lies_within_js.hpp"
#include "controller/input/part_facts_js.hpp"
#include "controller/input/ready_to_insert_js.hpp"
#include "controller/input/types.hpp"
#include "controller/input/typing.hpp"
#include "controller/input/watch_focus_js.hpp"
#include "core/fmt.hpp"
#include "core/text.hpp"

namespace qv {
namespace {

// How deep closed shadow roots are followed to the focused element.
constexpr int kMostClosedRoots = 8;
constexpr double kDescribeSeconds = 5.0;

// The nearest element from the widget `this` outwards that holds the
// element `a` (short of the document's body), or null.
constexpr std::string_view kWholeWidgetFunction = R"JS(function (a) {
  'use strict';
  const up = (n) => { const p = n.parentNode; return p && p.nodeType === 11 ? (p.host || null) : p; };
  const doc = this.ownerDocument;
  for (let el = this, i = 0; el && el.nodeType === 1 && i < 16; el = up(el), i++) {
    if (el === doc.body || el === doc.documentElement) return null;
    if (el.contains(a)) return el;
  }
  return null;
})JS";

static_assert(kReadyToInsertJs.find("$WATCH") != std::string_view::npos);

// The checks right before the text goes in (ready_to_insert.js), with the
// focus watch written in or without it: a choice between two complete
// texts; the lists both take come in as the call's first argument.
const std::string& ready_to_insert_function(bool watching) {
  static const auto made = [](bool watch) {
    return replace_all(kReadyToInsertJs, "$WATCH", watch ? kWatchFocusJs : std::string_view("null"));
  };
  static const std::string plain = made(false), watched = made(true);
  return watching ? watched : plain;
}

// The element focused inside the closed shadow root of the element focused
// in the document of `near` (and inside closed roots below it), seen
// through the browser's own view of the roots; nullopt when there is none.
std::optional<PageNode> closed_root_focus(NodeScope& scope, const PageNode& near) {
  auto a = node_from(scope, near, kFocusedElementJs);
  if (!a.ok() || !*a) return std::nullopt;
  PageNode at = std::move(**a);
  std::optional<PageNode> found;
  for (int depth = 0; depth < kMostClosedRoots; ++depth) {
    Json p = Json::object();
    p["objectId"] = at.object_id;
    p["depth"] = 1;
    p["pierce"] = true;
    auto reply = session_call_text(scope.session(), at.session, "DOM.describeNode", p, kDescribeSeconds);
    const Json* node = reply.ok() ? json_get(*reply, "node") : nullptr;
    const Json* roots = node != nullptr ? json_get(*node, "shadowRoots") : nullptr;
    if (roots == nullptr || !roots->is_array()) break;
    std::optional<int64_t> root_id;
    for (const Json& r : *roots) {
      const Json* id = json_get(r, "backendNodeId");
      if (json_str_or(r, "shadowRootType") == "closed" && id != nullptr) root_id = json_to_i64(*id);
    }
    if (!root_id) break;
    auto root = node_by_backend(scope, at.session, *root_id);
    if (!root) break;
    auto inner = node_from(scope, *root, kClosedRootFocusJs);
    if (!inner.ok() || !*inner) break;
    at = std::move(**inner);
    found = at;
  }
  return found;
}

}  // namespace

CdpCommand focused_before_ask(NodeScope& scope, const InputField& field) {
  return call_command(scope, field.node, kFocusedElementJs, {}, false);
}

std::optional<PageNode> focused_before(NodeScope& scope, const InputField& field, const RideAlong* along) {
  auto a = along != nullptr && along->asks.size() == 1 && along->asked()
               ? node_of_call(field.node.session, along->answers.front())
               : node_from(scope, field.node, kFocusedElementJs);
  return a.ok() ? std::move(*a) : std::nullopt;
}

Result<TextTaker> focus_taker(NodeScope& scope, const std::string& page_session, const InputField& field,
                              const std::optional<PageNode>& before, PressPoint p, std::string_view who) {
  const std::string no_focus =
      field.bare ? format("{} does not take input - it is not a text field, a text area, an editable area, a "
                          "select, a checkbox or a radio button",
                          who)
                 : format("{} did not take the focus, so nothing was typed into it", who);
  const bool same_frame = before && before->session == field.node.session;
  const auto ask = [&](const PageNode* given) {
    return call_on(scope, field.node, kFocusTakerJs,
                   {{text_input_types_arg()}, same_frame ? NodeArg{Json(), &*before} : NodeArg{Json()}, {Json(field.through)},
                    given != nullptr ? NodeArg{Json(), given} : NodeArg{Json()}});
  };
  auto answer = ask(nullptr);
  // A page that cannot be asked keeps the typing as it is.
  if (!answer.ok() || !answer->is_object()) return TextTaker{field.node, std::nullopt, {}, {}};
  // The focus on an element that may hold it in a closed shadow root: the
  // browser's own view of the root shows the element inside.
  std::optional<PageNode> given;
  if (const Json* c = json_get(*answer, "closed"); c != nullptr && json_truthy(*c)) {
    given = closed_root_focus(scope, field.node);
    if (given) {
      auto again = ask(&*given);
      if (again.ok() && again->is_object()) answer = std::move(again);
    }
  }
  if (!json_str_or(*answer, "refused").empty()) return Error::msg(refusal_text(who, *answer));
  const std::string took = json_str_or(*answer, "took");
  const std::string held = json_str_or(*answer, "held");
  const Json* field_like = json_get(*answer, "watched");
  const auto typed_into = [&](PageNode node, std::string what = {}) {
    TextTaker t{std::move(node), std::nullopt, held, std::move(what)};
    t.watched = field_like != nullptr && json_truthy(*field_like);
    return t;
  };
  if (took == "self") return typed_into(field.node);
  if (took != "inside" && took != "moved") return Error::msg(no_focus);
  std::optional<PageNode> a = given;
  if (!a) {
    auto focused = node_from(scope, field.node, kFocusedElementJs);
    if (focused.ok()) a = std::move(*focused);
  }
  if (!a) return Error::msg(no_focus);
  PageNode node = std::move(*a);
  const Json* hidden = json_get(*answer, "hidden");
  const bool unseen = hidden != nullptr && json_truthy(*hidden);
  if (took == "inside") {
    TextTaker t{std::move(node), json_str_or(*answer, "text"), held, {}};
    t.unseen = unseen;
    return t;
  }
  // The page moved the focus in answer to the press: the text follows it
  // when the field made way for the element that has it (a placeholder
  // hiding itself for the real password field), when that element lies in
  // the named one, when it is what the press point shows now, or when the
  // named element is a widget that is no field and its press put it there.
  // A field that hands its focus to another field beside it gets nothing.
  const auto inside = [&](const PageNode& from, const PageNode& outer) {
    if (from.session != outer.session) return false;
    auto in = call_on(scope, from, kLiesWithinJs, {{Json(), &outer}});
    return in.ok() && in->is_boolean() && in->get<bool>();
  };
  const Json* shown = json_get(*answer, "shown");
  const bool made_way = shown != nullptr && shown->is_boolean() && !shown->get<bool>();
  if (field.through) {
    const std::string name = json_str_or(*answer, "name");
    std::string what = name.empty() ? format("a {}", json_str_or(*answer, "what"))
                                    : format("the {} {}", json_str_or(*answer, "what"), quoted_text(name));
    // A widget that made way for the field (a text shown until it is
    // pressed) is done with: the field alone is judged.
    if (made_way) return typed_into(std::move(node), std::move(what));
    // Else only an element at the widget's place or one nobody sees (an
    // editor's hidden text area) takes text for it; a field shown
    // elsewhere (a search box in the header) is another field.
    const Json* place = json_get(*answer, "place");
    if (place != nullptr && place->is_boolean() && !place->get<bool>())
      return Error::msg(format("{} handed the focus to {}, so nothing was typed", who, what));
    TextTaker t{std::move(node), json_str_or(*answer, "text"), held, std::move(what)};
    t.unseen = unseen;
    // The widget read as a whole: the editor around the pressed line whose
    // hidden text area took the focus.
    if (!unseen || t.node.session != field.node.session) return t;
    if (auto whole = node_from(scope, field.node, kWholeWidgetFunction, {{Json(), &t.node}}); whole.ok() && *whole) {
      if (auto text = text_held(scope, **whole)) {
        t.field_text = std::move(*text);
        t.whole = std::move(**whole);
      }
    }
    return t;
  }
  bool follows = made_way;
  if (!follows && field.pressed) follows = inside(node, *field.pressed);
  if (!follows) {
    auto hit = element_at(scope, page_session, p.x, p.y);
    follows = hit && inside(*hit, node);
  }
  if (!follows) return Error::msg(no_focus);
  return typed_into(std::move(node));
}

std::optional<PageNode> editable_part(NodeScope& scope, const InputField& field) {
  const auto& named = field.pressed;
  if (field.code_root) return field.code_root;
  if (field.kind != FieldKind::Text || field.through || !named || named->session != field.node.session ||
      named->object_id == field.node.object_id)
    return std::nullopt;
  auto facts = call_on(scope, *named, kPartFactsJs, {{Json(), &field.node}});
  if (!facts.ok() || !facts->is_object()) return std::nullopt;
  const auto fact = [&](const char* name) {
    const Json* v = json_get(*facts, name);
    return v != nullptr && v->is_boolean() && v->get<bool>();
  };
  const AreaPartFacts seen{.inside = fact("inside"), .editable = fact("editable"), .code_editor = field.code_editor};
  if (area_part(seen) != AreaPart::Own) return std::nullopt;
  return named;
}

Status ready_to_insert(NodeScope& scope, const TextTaker& taker, std::string_view who, ReadyField* seen,
                       bool watch) {
  auto answer = call_on(scope, taker.node, ready_to_insert_function(seen != nullptr && watch),
                        {{text_input_types_arg()}, {Json(seen != nullptr)},
                         taker.part ? NodeArg{Json(), &*taker.part} : NodeArg{Json()}});
  if (!answer.ok() || !answer->is_object()) return ok_status();
  if (seen != nullptr) {
    if (const Json* held = json_get(*answer, "held"); held != nullptr && held->is_string())
      seen->held = held->get<std::string>();
    if (const Json* one = json_get(*answer, "one_line"); one != nullptr && one->is_boolean())
      seen->known.one_line = one->get<bool>();
    if (const Json* room = json_get(*answer, "room"); room != nullptr && room->is_number_integer())
      seen->known.room = room->get<int64_t>();
    if (const Json* area = json_get(*answer, "area"); area != nullptr && json_truthy(*area))
      seen->known.rich = !taker.code_editor;
    if (const Json* watched = json_get(*answer, "watched"); watched != nullptr && watched->is_boolean())
      seen->watched = watched->get<bool>();
    if (const Json* counted = json_get(*answer, "counted"); counted != nullptr && counted->is_boolean())
      seen->counted = counted->get<bool>();
    if (const Json* watching = json_get(*answer, "watching"); watching != nullptr && watching->is_boolean())
      seen->watching = watching->get<bool>();
    if (const Json* outside = json_get(*answer, "outside"); outside != nullptr && outside->is_string())
      seen->outside = outside->get<std::string>();
    if (const Json* markup = json_get(*answer, "markup"); markup != nullptr && markup->is_string())
      seen->markup = markup->get<std::string>();
    if (const Json* plain = json_get(*answer, "plain"); plain != nullptr && plain->is_string())
      seen->plain = plain->get<std::string>();
    if (const Json* path = json_get(*answer, "path"); path != nullptr && path->is_array()) seen->path = *path;
  }
  if (!json_str_or(*answer, "refused").empty()) return Error::msg(refusal_text(who, *answer));
  const Json* focus = json_get(*answer, "focus");
  if (focus != nullptr && focus->is_boolean() && !focus->get<bool>())
    return Error::msg(format("{} lost the focus when a key was pressed in it, so nothing was typed into it", who));
  return ok_status();
}

}  // namespace qv
