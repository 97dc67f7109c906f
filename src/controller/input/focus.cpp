// The focus press on a field: the element focused before it, the element
// that took the focus through it (in the field, one the page moved the
// focus to, a widget's hidden text area, inside closed shadow roots), and
// the checks right before the text goes in.
#include "controller/input/parts.hpp"

#include "controller/browser_ops.hpp"
#include "controller/input/typing.hpp"
#include "core/fmt.hpp"

namespace qv {

// The focused element of the tree the element `el` sits in (its document,
// or the shadow root it lies in, open or closed, while the root's host has
// the focus in turn), followed into open shadow roots and the frames the
// page's scripts may enter below; null when nothing there has the focus or
// the document does not.
constexpr std::string_view kActiveInFunction = R"JS(function (el) {
  'use strict';
  const doc = el.ownerDocument, root = el.getRootNode();
  if (!doc || !doc.hasFocus() || !root.activeElement) return null;
  for (let r = root, i = 0; r !== doc && i < 64; i++) {
    if (!r.host) return null;
    const outer = r.host.getRootNode();
    if (outer.activeElement !== r.host) return null;
    r = outer;
  }
  let a = root.activeElement;
  for (let i = 0; i < 64 && a; i++) {
    if (a.shadowRoot && a.shadowRoot.activeElement) { a = a.shadowRoot.activeElement; continue; }
    let d = null;
    if (a.localName === 'iframe' || a.localName === 'frame') { try { d = a.contentDocument; } catch (e) {} }
    const inner = d && d.hasFocus() ? d.activeElement : null;
    if (!inner || ((inner === d.body || inner === d.documentElement) && !inner.isContentEditable)) break;
    a = inner;
  }
  return a && ((a !== doc.body && a !== doc.documentElement) || a.isContentEditable) ? a : null;
})JS";

// Whether the node `n` is `a` or lies inside it, through shadow roots and
// the frames the page's scripts may enter.
constexpr std::string_view kWithinFunction = R"JS(function (n, a) {
  'use strict';
  for (let i = 0; n && i < 4096; i++) {
    if (n === a) return true;
    const p = n.parentNode;
    if (n.nodeType === 9) {
      let f = null;
      try { f = n.defaultView && n.defaultView.frameElement; } catch (e) {}
      n = f;
    } else {
      n = p && p.nodeType === 11 ? (p.host || null) : p;
    }
  }
  return false;
})JS";

// The element focused in the document of the field `this`.
const std::string& focused_function() {
  static const std::string fn = "function () {\n  'use strict';\n  return (" + std::string(kActiveInFunction) +
                                ")(this);\n}";
  return fn;
}

// Counts the input events the element `this` gets from the moment it is
// called with `start` true; called with false, the answer is how many came.
constexpr std::string_view kInputWatchFunction = R"JS(function (start) {
  'use strict';
  const el = this;
  if (!el.__typedInputs) {
    const seen = {count: 0};
    el.__typedInputs = seen;
    el.addEventListener('input', () => { seen.count += 1; }, true);
  }
  if (start) el.__typedInputs.count = 0;
  return el.__typedInputs.count;
})JS";

namespace {

// How deep closed shadow roots are followed to the focused element.
constexpr int kMostClosedRoots = 8;
constexpr double kDescribeSeconds = 5.0;

// Whether the element `this` is `a` or lies inside it.
const std::string& within_function() {
  static const std::string fn =
      "function (a) {\n  'use strict';\n  return (" + std::string(kWithinFunction) + ")(this, a);\n}";
  return fn;
}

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

// After the focus press on the field `this`: which element took the focus,
// given the element `before` that had it before the press (`through`: the
// field is a widget that takes text through an editable part, or that
// shows the text cursor, and counts only when it is editable itself;
// `given`: the focused element, when it was found inside a closed shadow
// root). {"refused"} when the field turned disabled or read-only; {"took":
// "self"} when the field has it; "inside" when an editable element inside
// the field has it (with the field's text then, "text"), "moved" when the
// page moved it to another editable element in answer to the press (with
// whether the field still shows, "shown", the field's text, and what the
// element is, "what"), and "none" when nothing editable took it through
// this press. "held" is what the element that took it holds, "watched"
// whether it is a text field or text area (which the focus watch applies
// to); "closed" tells that the focus sits on an element that may hold it in
// a closed shadow root.
const std::string& focus_taker_function() {
  static const std::string fn = std::string(R"JS(function (before, through, given) {
  'use strict';
  const kindOf = )JS") + field_kind_function() +
                                ";\n  const editable = " + editable_function() +
                                ";\n  const activeIn = " + std::string(kActiveInFunction) +
                                ";\n  const within = " + std::string(kWithinFunction) +
                                ";\n  const valueOf = " + std::string(kValueOfFunction) + R"JS(;
  const field = this;
  const own = kindOf.call(field).refused;
  if (own) return {refused: own};
  const a = given || activeIn(field);
  if (!a) return {took: 'none'};
  const closed = !given && !editable.call(a) && !a.shadowRoot && a.localName !== 'iframe' && a.localName !== 'frame';
  const watched = a.localName === 'input' || a.localName === 'textarea';
  if (a === field) return {took: through && !editable.call(a) ? 'none' : 'self', held: valueOf(a), watched, closed};
  if (!editable.call(a)) return {took: 'none', closed};
  const refused = kindOf.call(a).refused;
  if (within(a, field)) return {took: 'inside', refused, text: valueOf(field), held: valueOf(a)};
  const shown = field.isConnected && (field.checkVisibility
      ? field.checkVisibility({opacityProperty: true, visibilityProperty: true}) : field.getClientRects().length > 0);
  const name = String(a.getAttribute('aria-label') || a.getAttribute('placeholder') || a.getAttribute('title') || '')
      .trim().slice(0, 80);
  const what = a.localName === 'textarea' ? 'text area' : a.localName === 'input' ? 'text field' : 'editable area';
  // Where it is: its box in the field's document (through the frames it
  // lies in) meets the field's, or nobody sees it (an editor's hidden text
  // area: no size, transparent, clipped away, off the page's start).
  const up = (n) => { const p = n.parentNode; return p && p.nodeType === 11 ? (p.host || null) : p; };
  const meet = (r, q) => Math.max(0, Math.min(r.right, q.right) - Math.max(r.left, q.left)) *
                         Math.max(0, Math.min(r.bottom, q.bottom) - Math.max(r.top, q.top));
  const boxIn = (n, doc) => {
    const r = n.getBoundingClientRect();
    let x = r.left, y = r.top;
    for (let d = n.ownerDocument, i = 0; d && d !== doc && i < 64; i++) {
      let f = null;
      try { f = d.defaultView && d.defaultView.frameElement; } catch (e) {}
      if (!f) break;
      const b = f.getBoundingClientRect();
      x += b.left + f.clientLeft;
      y += b.top + f.clientTop;
      d = f.ownerDocument;
    }
    return {left: x, top: y, right: x + r.width, bottom: y + r.height};
  };
  const unseen = (n) => {
    const r = n.getBoundingClientRect(), view = n.ownerDocument.defaultView || window;
    if (r.width < 2 || r.height < 2) return true;
    if (n.checkVisibility && !n.checkVisibility({opacityProperty: true, visibilityProperty: true})) return true;
    if (r.right + view.scrollX <= 0 || r.bottom + view.scrollY <= 0) return true;
    const own = view.getComputedStyle(n);
    if (own.clip && own.clip !== 'auto' && (own.position === 'absolute' || own.position === 'fixed')) return true;
    // Fixed outside the window: no scrolling ever shows it.
    if (own.position === 'fixed' && (r.right <= 0 || r.bottom <= 0 || r.left >= view.innerWidth ||
                                     r.top >= view.innerHeight)) return true;
    for (let p = up(n), i = 0; p && p.nodeType === 1 && i < 4096; p = up(p), i++) {
      const st = view.getComputedStyle(p);
      if (st.overflowX !== 'visible' || st.overflowY !== 'visible') {
        if (meet(r, p.getBoundingClientRect()) < 2) return true;
      }
    }
    return false;
  };
  // The focus that only stayed where it was counts for a widget whose own
  // hidden text area kept it (an editor pressed again after an edit).
  if (a === before) {
    let own = false;
    for (let el = up(field), i = 0; el && el.nodeType === 1 && i < 16 && !own; el = up(el), i++) {
      if (el === field.ownerDocument.body || el === field.ownerDocument.documentElement) break;
      own = el.contains(a);
    }
    if (!through || !own || !unseen(a)) return {took: 'none'};
  }
  const place = meet(boxIn(a, field.ownerDocument), field.getBoundingClientRect()) > 0 || unseen(a);
  return {took: 'moved', refused, shown, text: valueOf(field), held: valueOf(a), what, name, place,
          hidden: unseen(a), watched};
})JS";
  return fn;
}

// The element focused inside the closed shadow root `this` (followed into
// the open roots and frames below it), or null.
const std::string& closed_root_focus_function() {
  static const std::string fn = "function () {\n  'use strict';\n  const activeIn = " +
                                std::string(kActiveInFunction) +
                                ";\n  return this.activeElement ? activeIn(this.activeElement) : null;\n}";
  return fn;
}

// Right before the text goes in, on the element `this` that took the
// focus: {"refused"} when it turned disabled or read-only, {"focus":
// false} when the focus left it (a key handler moved it), else {"focus":
// true} with its whole content selected: a page that cancels letter keys
// also cancels the select-all key, so the content is then selected through
// the field itself. Given `more`, the answer also tells what the typing
// asks next of the element (one round trip instead of several): "held",
// what it holds (as the read-back reads it), "one_line", whether it holds
// one line, "room", the room its length limit leaves, "watched", whether
// the focus watch applies to it (a text field or text area), and
// "counted", whether its input events are counted from now on (only when
// it holds text). WATCH, written in (null for none): the focus watch
// (watch_focus_function), set last with `more` on a text field or text
// area, with what it holds as its old text; "watching" tells it was.
constexpr std::string_view kReadyToInsertFunction = R"JS(function (more) {
  'use strict';
  const watchFocus = WATCH;
  const kindOf = KIND;
  const activeIn = ACTIVE_IN;
  const within = WITHIN;
  const valueOf = VALUE_OF;
  const room = ROOM;
  const countInputs = COUNT_INPUTS;
  const el = this, doc = el.ownerDocument;
  const refused = kindOf.call(el).refused;
  if (refused) return {refused};
  const a = activeIn(el);
  if (!a || !within(a, el)) return {focus: false};
  if (el.localName === 'input' || el.localName === 'textarea') {
    let all = el.value === '';
    try { all = all || (el.selectionStart === 0 && el.selectionEnd === el.value.length); } catch (e) {}
    if (!all) el.select();
  } else if (el.isContentEditable && /\S/.test(el.textContent)) {
    const root = el.getRootNode();
    const sel = (root !== doc && root.getSelection && root.getSelection()) || doc.getSelection();
    const outside = (r, start) => {
      const part = doc.createRange();
      part.selectNodeContents(el);
      if (start) part.setEnd(r.startContainer, r.startOffset); else part.setStart(r.endContainer, r.endOffset);
      return /\S/.test(part.toString());
    };
    let all = false;
    if (sel && sel.rangeCount > 0) {
      const r = sel.getRangeAt(0);
      all = el.contains(r.startContainer) && el.contains(r.endContainer) && !outside(r, true) && !outside(r, false);
    }
    if (sel && !all) {
      const r = doc.createRange();
      r.selectNodeContents(el);
      sel.removeAllRanges();
      sel.addRange(r);
    }
  }
  if (!more) return {focus: true};
  const held = valueOf(el);
  let counted = false;
  if (held !== '') {
    try {
      countInputs.call(el, true);
      counted = true;
    } catch (e) {}
  }
  const watched = el.localName === 'input' || el.localName === 'textarea';
  const answer = {focus: true, held, one_line: !(el.localName === 'textarea' || el.isContentEditable),
                  room: room.call(el), watched, counted, watching: false};
  if (watchFocus && watched) {
    answer.watching = true;
    try { watchFocus.call(el, held); } catch (e) {}
  }
  return answer;
})JS";

// kReadyToInsertFunction with its parts written in, with the focus watch
// or without it.
const std::string& ready_to_insert_function(bool watching) {
  static const auto made = [](bool watch) {
    std::string f(kReadyToInsertFunction);
    const std::pair<const char*, std::string> parts[] = {
        {"WATCH", watch ? watch_focus_function() : std::string("null")},
        {"KIND", field_kind_function()},
        {"ACTIVE_IN", std::string(kActiveInFunction)},
        {"WITHIN", std::string(kWithinFunction)},
        {"VALUE_OF", std::string(kValueOfFunction)},
        {"ROOM", room_function()},
        {"COUNT_INPUTS", std::string(kInputWatchFunction)}};
    // Each in the order the function names them, past the one before.
    size_t at = 0;
    for (const auto& [name, text] : parts) {
      at = f.find(name, at);
      f.replace(at, std::string_view(name).size(), text);
      at += text.size();
    }
    return f;
  };
  static const std::string plain = made(false), watched = made(true);
  return watching ? watched : plain;
}

// The element focused inside the closed shadow root of the element focused
// in the document of `near` (and inside closed roots below it), seen
// through the browser's own view of the roots; nullopt when there is none.
std::optional<PageNode> closed_root_focus(NodeScope& scope, const PageNode& near) {
  auto a = node_from(scope, near, focused_function());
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
    auto inner = node_from(scope, *root, closed_root_focus_function());
    if (!inner.ok() || !*inner) break;
    at = std::move(**inner);
    found = at;
  }
  return found;
}

}  // namespace

CdpCommand focused_before_ask(NodeScope& scope, const InputField& field) {
  return call_command(scope, field.node, focused_function(), {}, false);
}

std::optional<PageNode> focused_before(NodeScope& scope, const InputField& field, const RideAlong* along) {
  auto a = along != nullptr && along->asks.size() == 1 && along->asked()
               ? node_of_call(field.node.session, along->answers.front())
               : node_from(scope, field.node, focused_function());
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
    return call_on(scope, field.node, focus_taker_function(),
                   {same_frame ? NodeArg{Json(), &*before} : NodeArg{Json()}, {Json(field.through)},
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
    auto focused = node_from(scope, field.node, focused_function());
    if (focused.ok()) a = std::move(*focused);
  }
  if (!a) return Error::msg(no_focus);
  PageNode node = std::move(*a);
  if (took == "inside") return TextTaker{std::move(node), json_str_or(*answer, "text"), held, {}};
  // The page moved the focus in answer to the press: the text follows it
  // when the field made way for the element that has it (a placeholder
  // hiding itself for the real password field), when that element lies in
  // the named one, when it is what the press point shows now, or when the
  // named element is a widget that is no field and its press put it there.
  // A field that hands its focus to another field beside it gets nothing.
  const auto inside = [&](const PageNode& from, const PageNode& outer) {
    if (from.session != outer.session) return false;
    auto in = call_on(scope, from, within_function(), {{Json(), &outer}});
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
    // The widget read as a whole: the editor around the pressed line whose
    // hidden text area took the focus.
    const Json* hidden = json_get(*answer, "hidden");
    if (hidden == nullptr || !json_truthy(*hidden) || t.node.session != field.node.session) return t;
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

Status ready_to_insert(NodeScope& scope, const TextTaker& taker, std::string_view who, ReadyField* seen,
                       bool watch) {
  auto answer = call_on(scope, taker.node, ready_to_insert_function(seen != nullptr && watch),
                        {{Json(seen != nullptr)}});
  if (!answer.ok() || !answer->is_object()) return ok_status();
  if (seen != nullptr) {
    if (const Json* held = json_get(*answer, "held"); held != nullptr && held->is_string())
      seen->held = held->get<std::string>();
    if (const Json* one = json_get(*answer, "one_line"); one != nullptr && one->is_boolean())
      seen->known.one_line = one->get<bool>();
    if (const Json* room = json_get(*answer, "room"); room != nullptr && room->is_number_integer())
      seen->known.room = room->get<int64_t>();
    if (const Json* watched = json_get(*answer, "watched"); watched != nullptr && watched->is_boolean())
      seen->watched = watched->get<bool>();
    if (const Json* counted = json_get(*answer, "counted"); counted != nullptr && counted->is_boolean())
      seen->counted = counted->get<bool>();
    if (const Json* watching = json_get(*answer, "watching"); watching != nullptr && watching->is_boolean())
      seen->watching = watching->get<bool>();
  }
  if (!json_str_or(*answer, "refused").empty()) return Error::msg(refusal_text(who, *answer));
  const Json* focus = json_get(*answer, "focus");
  if (focus != nullptr && focus->is_boolean() && !focus->get<bool>())
    return Error::msg(format("{} lost the focus when a key was pressed in it, so nothing was typed into it", who));
  return ok_status();
}

}  // namespace qv
