// Reading back what a field holds once a text went in: the text an element
// holds, the verdict on it and the answer's words, and the read once more
// when the page settled.
#include "controller/input/parts.hpp"

#include "controller/input/editor_lines.hpp"
#include "controller/input/types.hpp"
#include "controller/input/verdict.hpp"
#include "core/fmt.hpp"

namespace qv {

// The text an element holds: a field's value, an editable area's or a
// widget's shown text (at most a long page's worth). The parts of a widget
// hidden from assistive technology (an editor's line numbers) are not its
// text: the shown text of the parts beside them is read, one line each,
// a line that holds only a zero-width space (an editor's empty line) is
// empty, and a blank part laid over the lines (a drawn text cursor) is none.
// A no-break space shown is a space (how editable areas show the spaces
// typed in a row). The lines of another editable area are those its
// blocks and line breaks show: each block a line (an empty one held open
// by a <br>, a paragraph no more than one line), where the shown text
// counts a paragraph as two lines and an empty line as two.
constexpr std::string_view kValueOfFunction = R"JS(function (n) {
  'use strict';
  if (n.localName === 'input' || n.localName === 'textarea') return String(n.value);
  // A line block of an editor: its shown text, an empty one (a line break
  // alone) empty.
  const lineText = (c) => {
    const t = String(c.innerText);
    return c.lastChild && c.lastChild.nodeName === 'BR' ? t.replace(/\n$/, '') : t;
  };
  const hidden = '[aria-hidden="true"]';
  const view = (n.ownerDocument && n.ownerDocument.defaultView) || window;
  const outOfFlow = (e) => ['absolute', 'fixed'].includes(view.getComputedStyle(e).position);
  // Whether `n` draws the text typed elsewhere (into a hidden text area) as
  // an editor does: among its shown lines, one that holds only a zero-width
  // space, or a blank part laid over the lines.
  const drawsLines = (shown) => {
    if (n.isContentEditable || !shown.includes('\n') || !n.ownerDocument) return false;
    const w = n.ownerDocument.createTreeWalker(n, 4);
    for (let t = w.nextNode(), i = 0; t && i < 5000; t = w.nextNode(), i++) {
      if (t.data === '\u200b' || (t.data !== '' && !/\S/.test(t.data) && t.parentElement &&
                                  t.parentElement !== n && outOfFlow(t.parentElement)))
        return true;
    }
    return false;
  };
  const areaText = () => {
    const shown = String(n.innerText);
    const drawn = drawsLines(shown);
    if (!drawn && (!n.isContentEditable || !shown.includes('\n'))) return shown;
    const lines = [];
    let line = '', open = false, soft = false, seen = 0;
    const end = () => {
      lines.push(soft ? line.replace(/ $/, '') : line);
      line = '';
      open = false;
      soft = false;
    };
    const walk = (el, style) => {
      const keeps = /^(pre|break-spaces)/.test(style.whiteSpace);
      for (let c = el.firstChild; c && seen < 5000; c = c.nextSibling) {
        seen += 1;
        if (c.nodeType === 3) {
          if (style.visibility !== 'visible') continue;
          let t = c.data;
          if (!keeps) {
            t = t.replace(/[ \t\n\r\f]+/g, ' ');
            if ((!open || / $/.test(line)) && t.startsWith(' ')) t = t.slice(1);
          }
          if (t) {
            line += t;
            open = true;
            soft = !keeps;
          }
        } else if (c.nodeType === 1) {
          const s = view.getComputedStyle(c);
          if (s.display === 'none') continue;
          if (drawn && (['textarea', 'input', 'select', 'script', 'style', 'template'].includes(c.localName) ||
                        (['absolute', 'fixed'].includes(s.position) && !/\S/.test(c.textContent))))
            continue;
          if (c.localName === 'br') {
            end();
            continue;
          }
          const block = !s.display.startsWith('inline') && s.display !== 'contents';
          if (block && open) end();
          walk(c, s);
          if (block && open) end();
        }
      }
    };
    walk(n, view.getComputedStyle(n));
    if (open) end();
    if (seen >= 5000) return shown;
    return (drawn ? lines.map((l) => l === '\u200b' ? '' : l) : lines).join('\n');
  };
  if (!n.querySelector || !n.querySelector(hidden)) {
    return areaText().replace(/\u00a0/g, ' ');
  }
  const lines = [];
  let budget = 20000;
  const walk = (el) => {
    for (const c of el.children) {
      if (--budget < 0) return;
      if (c.getAttribute('aria-hidden') === 'true' || c.textContent === '') continue;
      if (c.checkVisibility && !c.checkVisibility({visibilityProperty: true})) continue;
      if (c.querySelector(hidden)) {
        walk(c);
        continue;
      }
      const text = lineText(c);
      // A text cursor drawn over the lines (a no-break space) is none.
      const view = c.ownerDocument.defaultView || window;
      if (text === '\u00a0' ||
          (!/\S/.test(text) && ['absolute', 'fixed'].includes(view.getComputedStyle(c).position)))
        continue;
      lines.push(text.replace(/^\u200b$/, ''));
    }
  };
  walk(n);
  return lines.join('\n').replace(/\u00a0/g, ' ');
})JS";

namespace {

// After the text went in, on the element `this` that took it: what it
// holds, {"value", "host": what the field `host` it types through holds
// (null without one), "secret": whether it is a password field, "ran_on":
// whether the page moved the focus on to a later text field of its tree};
// null for a date or time field, which is settled on its own. Given `run`,
// the value is that of the first `run` text fields from it on together
// (code boxes the text went through). Given a `limit`, a read that still
// shows `last` and `last_host` waits up to that many milliseconds for
// either to change (an editor that draws its text at the next frame).
// "undrawn" and "host_undrawn" tell an editor that draws fewer lines than
// it holds, to be read whole. Given `counted`, "inputs" is how many input
// events the element got since its count started (kInputWatchFunction),
// read right before the rest (null when it cannot be told).
const std::string& held_text_function() {
  static const std::string fn =
      "function (host, last, last_host, limit, run, counted) {\n  'use strict';\n  const valueOf = " +
      std::string(kValueOfFunction) + ";\n  const activeIn = " + std::string(kActiveInFunction) +
      ";\n  const rowFrom = " + row_from_function() + ";\n  const undrawn = " + undrawn_lines_function() +
      ";\n  const countInputs = " + std::string(kInputWatchFunction) + R"JS(;
  const el = this;
  const type = el.localName === 'input' ? String(el.type || 'text').toLowerCase() : '';
  if ()JS" + text_input_types_json(TextInputTypes::OwnFormat) +
      R"JS(.includes(type)) return null;
  let inputs = null;
  if (counted) {
    try { inputs = countInputs.call(el, false); } catch (e) {}
  }
  const own = () => run > 1 ? rowFrom(el).slice(0, run).map((f) => f.value).join('') : valueOf(el);
  const read = () => ({value: own(), host: host ? valueOf(host) : null, secret: type === 'password',
                       undrawn: !(run > 1) && undrawn(el), host_undrawn: !!host && undrawn(host)});
  const first = read();
  if (counted) first.inputs = inputs;
  if (type !== '' && type !== 'password' && !(run > 1)) {
    const a = activeIn(el);
    first.ran_on = !!a && a !== el && a.localName === 'input' && rowFrom(el).includes(a);
  }
  if (!(limit > 0) || first.value !== last || first.host !== last_host) return first;
  const view = el.ownerDocument.defaultView || window;
  return (async () => {
    const t0 = view.performance.now();
    let now = first;
    while (now.value === last && now.host === last_host && view.performance.now() - t0 < limit) {
      await {then: (r) => view.setTimeout(r, 25)};
      now = read();
    }
    return now;
  })();
})JS";
  return fn;
}

// What the element a text went into holds now, and the field it types
// through; nullopt for a date or time field.
struct TypedRead {
  std::string value;
  std::optional<std::string> host;
  bool secret = false;
  bool ran_on = false;  // the page moved the focus on to a later field
  // Asked with the count of input events: how many came (-1: not told),
  // and the element's and the host's text as shown, before an editor that
  // draws fewer lines than it holds is read whole.
  int64_t inputs = -1;
  std::string shown;
  std::optional<std::string> host_shown;
};

// `last` given: the read waits a moment for what it showed to change.
// `run`: how many fields from the taker on are read together. `counted`:
// the taker's input events are counted, and their number is read too.
// `in_frame`: the nodes were found before a wait, and are read only while
// their documents are shown in a frame (in_frame_only). An editor that
// draws fewer lines than it holds is read whole; one that cannot be within
// the bounds of that read is the error.
Result<std::optional<TypedRead>> read_typed(NodeScope& scope, const PageNode& taker, const PageNode* host,
                                            const TypedRead* last, int run = 1, bool counted = false,
                                            bool in_frame = false) {
  std::vector<NodeArg> args;
  args.push_back(host != nullptr ? NodeArg{Json(), host} : NodeArg{Json()});
  args.push_back(NodeArg{last != nullptr ? Json(last->value) : Json()});
  args.push_back(NodeArg{last != nullptr && last->host ? Json(*last->host) : Json()});
  args.push_back(NodeArg{Json(last != nullptr ? kHoldWaitMs : 0)});
  args.push_back(NodeArg{Json(run)});
  args.push_back(NodeArg{Json(counted)});
  static const std::string framed = in_frame_only(held_text_function());
  auto answer = call_on(scope, taker, in_frame ? framed : held_text_function(), args, last != nullptr);
  if (!answer.ok()) return std::move(answer).error();
  if (!answer->is_object()) return std::optional<TypedRead>();
  TypedRead r;
  r.value = json_str_or(*answer, "value");
  if (const Json* h = json_get(*answer, "host"); h != nullptr && h->is_string()) r.host = h->get<std::string>();
  const Json* secret = json_get(*answer, "secret");
  r.secret = secret != nullptr && json_truthy(*secret);
  const Json* ran = json_get(*answer, "ran_on");
  r.ran_on = ran != nullptr && json_truthy(*ran);
  if (const Json* n = json_get(*answer, "inputs"); n != nullptr && n->is_number_integer())
    r.inputs = n->get<int64_t>();
  r.shown = r.value;
  r.host_shown = r.host;
  QV_TRY(read_undrawn_lines(scope, *answer, taker, host, kValueOfFunction, r.value, r.host));
  return std::optional<TypedRead>(std::move(r));
}

// The verdict on a text typed, with what the answer shows the field holds.
struct Typed {
  struct Before {
    const std::string& taker;
    const std::string* host;  // the field typed through, when there is one
    std::string_view shown = {};  // what the taker showed once focused
  };
  TypedVerdict verdict = TypedVerdict::NotTaken;
  std::string shown;
  bool secret = false;

  static bool took(TypedVerdict v) { return v == TypedVerdict::Holds || v == TypedVerdict::Formatted; }
  bool took() const { return took(verdict); }

  // A field typed through is judged on its whole text first (an editor
  // that kept its old text beside the new), then on the element that took
  // the text. Lines are judged exactly where the element that took them
  // shows them (an editor's editable area); the whole text of a widget
  // that moved them on into its own drawing (from a hidden text area) also
  // shows its own parts, and is judged on what it means.
  static Typed judge(const TypedRead& now, const Before& before, std::string_view text) {
    const bool lines = text.find('\n') != std::string_view::npos;
    const TypedVerdict own = judge_typed_text(before.taker, now.value, text, now.secret, before.shown, lines);
    if (before.host == nullptr || !now.host) return {own, now.value, now.secret};
    if (lines && !now.value.empty() && now.value != before.taker) return {own, now.value, now.secret};
    const TypedVerdict whole = judge_typed_text(*before.host, *now.host, text);
    if (whole != TypedVerdict::NotTaken) return {whole, *now.host, false};
    if (took(own)) return {own, now.value, now.secret};
    // An element emptied once it handed the text on (an editor's hidden
    // text area) holds nothing of the field's: the field's text is told.
    if (now.value != before.taker && !now.value.empty()) return {TypedVerdict::NotTaken, now.value, now.secret};
    return {TypedVerdict::NotTaken, *now.host, false};
  }

  std::string cut() const { return quoted_text(shown); }

  std::string error(std::string_view who, const std::string& text) const {
    const std::string held = !shown.empty() && secret
                                 ? std::string("other text now (a password field's text is not shown)")
                                 : cut() + " now";
    if (verdict == TypedVerdict::OldKept)
      return format("{} did not replace its old text with {} - it holds {}", who, quoted_text(text), held);
    return format("{} did not take the text {} - it holds {}", who, quoted_text(text), held);
  }

  // For a success the page formatted: what it made of the text.
  std::string made_of() const {
    if (secret) return "the page changed it (a password field's text is not shown)";
    return format("the page made it {}", cut());
  }
};

}  // namespace

std::string in_frame_only(std::string_view fn) {
  return "function () {\n  'use strict';\n  const shown = (n) => !n || typeof n !== 'object' || !n.nodeType ||\n"
         "      !!(n.nodeType === 9 ? n : n.ownerDocument).defaultView;\n"
         "  if (!shown(this) || !Array.prototype.every.call(arguments, shown)) return null;\n  return (" +
         std::string(fn) + ").apply(this, arguments);\n}";
}

std::optional<std::string> text_held(NodeScope& scope, const PageNode& node) {
  auto v = call_on(scope, node, std::string("function () {\n  'use strict';\n  return (") +
                                    std::string(kValueOfFunction) + ")(this);\n}");
  if (!v.ok() || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

Result<std::string> holds_text(NodeScope& scope, const std::string& page_session, const InputField& field,
                               const TextTaker& typed_into, const std::string& text, std::string_view who,
                               ReadBack* back, const CountedInputs* counted) {
  TextTaker taker = typed_into;
  const bool through = taker.field_text && taker.node.session == field.node.session;
  const PageNode* host = through ? (taker.whole ? &*taker.whole : &field.node) : nullptr;
  auto first = read_typed(scope, taker.node, host, nullptr, 1, counted != nullptr);
  // A page that cannot be asked keeps the typing as it is.
  if (!first.ok()) return std::string();
  if (!*first) {
    QV_TRY(settle_date_field(scope, taker.node, text, who));
    return std::string();
  }
  if (counted != nullptr && (*first)->inputs > 0 && (*first)->shown == taker.before) {
    taker.before.clear();
    if (counted->host && (*first)->host_shown == counted->host) taker.field_text = std::string();
  }
  const Typed::Before was{taker.before, through ? &*taker.field_text : nullptr, taker.shown};
  // Text that went into an element outside the widget (an editor's hidden
  // text area) is typed into the widget only once the widget shows it.
  const bool outside = through && !taker.elsewhere.empty();
  const auto judged = [&](const TypedRead& now) {
    Typed t = Typed::judge(now, was, text);
    if (outside && now.host && t.took() && !Typed::took(judge_typed_text(*taker.field_text, *now.host, text)))
      t = Typed{TypedVerdict::NotTaken, *now.host, false};
    return t;
  };
  Typed typed = judged(**first);
  int run = 1;
  std::string boxes;
  if (!typed.took() && (*first)->ran_on && !through) {
    // The page moved the focus on to the next box as the text went in: the
    // rest goes into the boxes that belong with it. Each box holding its
    // part of the text took it; else the boxes are judged together.
    BoxRun row = type_on(scope, page_session, taker, text, who);
    if (row.run > 1) {
      const auto rest = text_after_boxes(text, row.values);
      if (rest && rest->empty()) {
        run = row.run;
        typed = Typed{TypedVerdict::Holds, {}, false};
      } else if (auto together = read_typed(scope, taker.node, nullptr, nullptr, row.run);
                 together.ok() && *together && Typed::judge(**together, was, text).took()) {
        run = row.run;
        *first = std::move(*together);
        typed = Typed::judge(**first, was, text);
      }
      if (run > 1) boxes = boxes_note(row.values);
    }
    if (run == 1 && !row.written.empty()) {
      // Not taken: the boxes written past the taker hold their old text
      // again, and the taker alone is judged.
      Json writes = Json::array();
      for (const auto& [i, old] : row.written) writes.push_back(Json::array({i, old}));
      (void)call_on(scope, taker.node, restore_boxes_function(), {{std::move(writes)}});
      auto alone = read_typed(scope, taker.node, nullptr, nullptr);
      if (alone.ok() && *alone) {
        *first = std::move(*alone);
        typed = Typed::judge(**first, was, text);
      }
    }
  }
  if (typed.verdict == TypedVerdict::NotTaken) {
    // Given a moment to show it (an editor that draws at the next frame).
    auto later = read_typed(scope, taker.node, host, &**first, run);
    if (later.ok() && *later) typed = judged(**later);
  }
  if (!typed.took()) return Error::msg(typed.error(who, text));
  if (back != nullptr) {
    back->session = taker.node.session;
    back->taker = backend_id_of(scope, taker.node).value_or(-1);
    back->host = through ? backend_id_of(scope, *host).value_or(-1) : -1;
    back->taker_node = taker.node;
    if (through) back->host_node = *host;
    back->run = run;
    back->text = text;
    back->before = taker.before;
    back->shown = taker.shown;
    back->host_before = through ? *taker.field_text : std::string();
    back->host_shows = outside;
  }
  std::string note;
  if (!taker.elsewhere.empty()) note = format(" - the text went into {} that its press focused", taker.elsewhere);
  if (!boxes.empty()) return boxes;
  if (typed.verdict == TypedVerdict::Formatted) note += (note.empty() ? " - " : "; ") + typed.made_of();
  return note;
}

Status still_holds_text(NodeScope& scope, const ReadBack& back, std::string_view who) {
  if (back.taker < 0) return ok_status();
  // The nodes as the action found them, when they are kept: each read of
  // them then answers only while their documents are shown in a frame, as
  // only then are they found by their backend ids.
  auto taker = back.taker_node ? back.taker_node : node_by_backend(scope, back.session, back.taker);
  if (!taker) return ok_status();
  std::optional<PageNode> host;
  if (back.host >= 0) {
    host = back.host_node ? back.host_node : node_by_backend(scope, back.session, back.host);
    if (!host) return ok_status();
  }
  if (back.run > 1) {
    // Boxes that each still hold their part of the text.
    static const std::string values_in_frame = in_frame_only(row_values_function());
    auto values = call_on(scope, *taker, values_in_frame, {{Json(back.run)}});
    if (values.ok() && values->is_array()) {
      std::vector<std::string> held;
      for (const Json& v : *values) held.push_back(v.is_string() ? v.get<std::string>() : std::string());
      const auto rest = text_after_boxes(back.text, held);
      if (rest && rest->empty()) return ok_status();
    }
  }
  auto now = read_typed(scope, *taker, host ? &*host : nullptr, nullptr, back.run, false, true);
  if (!now.ok() || !*now) return ok_status();
  Typed typed = Typed::judge(**now, {back.before, host ? &back.host_before : nullptr, back.shown}, back.text);
  if (back.host_shows && (*now)->host && typed.took() &&
      !Typed::took(judge_typed_text(back.host_before, *(*now)->host, back.text)))
    typed = Typed{TypedVerdict::NotTaken, *(*now)->host, false};
  if (!typed.took()) return Error::msg(typed.error(who, back.text));
  return ok_status();
}

}  // namespace qv
