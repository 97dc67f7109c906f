// Reading back what a field holds once a text went in: the text an element
// holds, the verdict on it and the answer's words, and the read once more
// when the page settled.
#include "controller/browser_ops.hpp"
#include "controller/input/parts.hpp"

#include "controller/input/area_outside_js.hpp"
#include "controller/input/area_restore_js.hpp"
#include "controller/input/blocks_added_js.hpp"
#include "controller/input/date_segments_js.hpp"
#include "controller/input/editor_lines.hpp"
#include "controller/input/held_text_js.hpp"
#include "controller/input/in_frame_only_js.hpp"
#include "controller/input/lines_made_js.hpp"
#include "controller/input/part_in_place_js.hpp"
#include "controller/input/restore_boxes_js.hpp"
#include "controller/input/row_values_js.hpp"
#include "controller/input/text_held_js.hpp"
#include "controller/input/types.hpp"
#include "controller/input/typing.hpp"
#include "controller/input/verdict.hpp"
#include "core/fmt.hpp"
#include "core/text.hpp"

namespace qv {

namespace {

static_assert(kInFrameOnlyJs.find("$FUNCTION") != std::string_view::npos);

// What the element a text went into holds now, and the field it types
// through; nullopt for a date or time field.
struct TypedRead {
  std::string value;
  std::optional<std::string> host;
  bool secret = false;
  bool ran_on = false;  // the page moved the focus on to a later field
  bool area = false;    // the element is an editable area
  // Asked with the count of input events: how many came (-1: not told),
  // and the element's and the host's text as shown, before an editor that
  // draws fewer lines than it holds is read whole.
  int64_t inputs = -1;
  std::string shown;
  std::optional<std::string> host_shown;
};

// The marks an editor keeps beside its caret in a part of an area typed
// over alone (a zero-width no-break space at the end of a link) are no
// text of the part.
void drop_caret_marks(TypedRead& r) {
  for (std::string* t : {&r.value, &r.shown}) {
    for (std::string_view mark : {"\xEF\xBB\xBF", "\xE2\x80\x8B"})
      for (auto at = t->find(mark); at != std::string::npos; at = t->find(mark, at)) t->erase(at, mark.size());
  }
}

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
  args.push_back(NodeArg{text_input_types_arg()});
  args.push_back(host != nullptr ? NodeArg{Json(), host} : NodeArg{Json()});
  args.push_back(NodeArg{last != nullptr ? Json(last->value) : Json()});
  args.push_back(NodeArg{last != nullptr && last->host ? Json(*last->host) : Json()});
  args.push_back(NodeArg{Json(last != nullptr ? kHoldWaitMs : 0)});
  args.push_back(NodeArg{Json(run)});
  args.push_back(NodeArg{Json(counted)});
  static const std::string framed = in_frame_only(kHeldTextJs);
  auto answer = call_on(scope, taker, in_frame ? framed : kHeldTextJs, args, last != nullptr);
  if (!answer.ok()) return std::move(answer).error();
  if (!answer->is_object()) return std::optional<TypedRead>();
  TypedRead r;
  r.value = json_str_or(*answer, "value");
  if (const Json* h = json_get(*answer, "host"); h != nullptr && h->is_string()) r.host = h->get<std::string>();
  const Json* secret = json_get(*answer, "secret");
  r.secret = secret != nullptr && json_truthy(*secret);
  const Json* ran = json_get(*answer, "ran_on");
  r.ran_on = ran != nullptr && json_truthy(*ran);
  const Json* area = json_get(*answer, "area");
  r.area = area != nullptr && json_truthy(*area);
  if (const Json* n = json_get(*answer, "inputs"); n != nullptr && n->is_number_integer())
    r.inputs = n->get<int64_t>();
  r.shown = r.value;
  r.host_shown = r.host;
  QV_TRY(read_undrawn_lines(scope, *answer, taker, host, r.value, r.host));
  return std::optional<TypedRead>(std::move(r));
}

// The lines of `text` that hold something, in order, each ending in a line
// break.
std::string pasted_lines(std::string_view text) {
  std::string out;
  for (size_t at = 0; at <= text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = trim_ws(text.substr(at, end - at));
    if (!line.empty()) out.append(line).push_back('\n');
    at = end + 1;
  }
  return out;
}

// The verdict on a text typed, with what the answer shows the field holds.
struct Typed {
  struct Before {
    const std::string& taker;
    const std::string* host;  // the field typed through, when there is one
    std::string_view shown = {};  // what the taker showed once focused
    std::string_view beside = {};  // what the page shows around the taker
    bool pasted = false;  // the lines went in as a paste the page's editor took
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
    // Lines a rich-text editor took as a paste: each of them in order, the
    // empty ones aside (its paste makes no empty block of them).
    if (before.pasted) {
      const bool holds = pasted_lines(now.value) == pasted_lines(text);
      return {holds ? TypedVerdict::Holds : TypedVerdict::NotTaken, now.value, now.secret};
    }
    const TypedVerdict own = judge_typed_text(
        before.taker, now.value, text,
        {.password = now.secret, .shown = before.shown, .beside = before.beside, .exact = lines, .area = now.area});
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

// The function wrapped is written in: a choice between complete texts, not a
// value; what it takes comes in through the wrapper's arguments.
std::string in_frame_only(std::string_view fn) { return replace_all(kInFrameOnlyJs, "$FUNCTION", fn); }

std::optional<std::string> text_held(NodeScope& scope, const PageNode& node) {
  auto v = call_on(scope, node, kTextHeldJs);
  if (!v.ok() || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

// How long an area put back is to stay so.
constexpr int kPutBackStillMs = 150;

// What an editable area held before a part of it was typed over alone:
// its markup, its text where the browser edits it as plain text, and the
// tab's page session its keys go through.
struct AreaWas {
  const std::optional<std::string>& markup;
  const std::optional<std::string>& plain;
  const std::string& page_session;
};

// The editable area a part of which was typed over alone, put back as it
// held before (`was.markup`) through the page's own editing (area_restore.js:
// its undo, at most a step a character typed and one more, else its old
// markup inserted over it, or, in an area edited as plain text, its old
// text typed over its whole content, as keys the page hears): whether it
// holds that again, and still does a moment later. An area whose markup
// was not read cannot be put back.
bool area_put_back(NodeScope& scope, const PageNode& area, const AreaWas& was, std::string_view text,
                   bool in_frame) {
  if (!was.markup) return false;
  static const std::string framed = in_frame_only(kAreaRestoreJs);
  const auto restore = [&](int64_t steps) {
    return call_on(scope, area, in_frame ? framed : kAreaRestoreJs,
                   {{Json(*was.markup)}, {Json(steps)}, {Json(kPutBackStillMs)}, {was.plain ? Json(*was.plain) : Json()}},
                   true);
  };
  auto back = restore(static_cast<int64_t>(std::min<size_t>(char_count(text) + 1, 10000)));
  if (back.ok() && back->is_string() && back->get<std::string>() == "keys" && was.plain && !was.plain->empty() &&
      !was.page_session.empty() && type_keys(scope.session(), was.page_session, *was.plain).ok())
    back = restore(0);
  return back.ok() && back->is_boolean() && back->get<bool>();
}

// A part of an editable area that does not hold the text typed over it
// alone (a link the browser's editing split): the area is put back as it
// was, and the error says what the part held, or, when the area could not
// be put back, what the part holds now.
std::string part_refused(NodeScope& scope, const PageNode& area, const AreaWas& was, const Typed& typed,
                         std::string_view who, const std::string& text, bool in_frame = false) {
  if (area_put_back(scope, area, was, text, in_frame))
    return format("{} did not take the text {} - it held {}, and the editable area was put back as it was", who,
                  quoted_text(text), typed.cut());
  return typed.error(who, text) + ", and the editable area could not be put back as it was";
}

// A part typed over alone left the rest of its editable area as it was
// (`outside`, its shape before, area_outside.js), or the area is put back
// as it was (`was`) and the error says what it held, or what it holds
// now when it could not be put back. An area that cannot be read (or told
// within its bounds) keeps the typing as it is; a part no longer in the
// area is not the area's text.
Status area_kept(NodeScope& scope, const PageNode& area, const PageNode& part, const std::string& outside,
                 const AreaWas& was, const std::string& text, std::string_view who, bool in_frame = false) {
  static const std::string framed = in_frame_only(kAreaOutsideJs);
  auto now = call_on(scope, area, in_frame ? framed : kAreaOutsideJs, {{Json(), &part}});
  if (!now.ok() || !(now->is_string() || now->is_boolean())) return ok_status();
  if (now->is_string() && now->get<std::string>() == outside) return ok_status();
  const auto held = text_held(scope, area);
  if (area_put_back(scope, area, was, text, in_frame))
    return Error::msg(format("{} did not take the text {} alone - the editable area around it held {} then, and it "
                             "was put back as it was",
                             who, quoted_text(text), quoted_text(held.value_or(std::string()))));
  const auto after = text_held(scope, area);
  return Error::msg(format("{} did not take the text {} alone - the editable area around it holds {} now, and it "
                           "could not be put back as it was",
                           who, quoted_text(text), quoted_text(after.value_or(std::string()))));
}

namespace {

// The element the page drew anew in the place of the part `part` of the
// editable area `area` (`path`, its place there before the typing:
// part_in_place.js), nullopt where the part is still in the area or
// nothing stands in its place. `in_frame`: the nodes were found before a
// wait (in_frame_only).
std::optional<PageNode> part_in_place(NodeScope& scope, const PageNode& area, const PageNode& part, const Json& path,
                                      bool in_frame = false) {
  if (!path.is_array() || path.empty()) return std::nullopt;
  static const std::string framed = in_frame_only(kPartInPlaceJs);
  auto now = node_from(scope, area, in_frame ? framed : kPartInPlaceJs, {{Json(), &part}, {path}});
  if (!now.ok() || !*now) return std::nullopt;
  return std::move(**now);
}

// Whether the editable area `area` is out of its document (the page put
// another element in its place). `in_frame`: as for part_in_place.
bool area_gone(NodeScope& scope, const PageNode& area, bool in_frame = false) {
  static constexpr std::string_view kGoneFunction = "function () { return !this.isConnected; }";
  static const std::string framed = in_frame_only(std::string(kGoneFunction));
  auto gone = call_on(scope, area, in_frame ? framed : std::string(kGoneFunction));
  return gone.ok() && gone->is_boolean() && gone->get<bool>();
}

// The refusal of a part whose editable area the page took out of the
// document after the text went in.
std::string area_drawn_anew(std::string_view who, const std::string& text) {
  return format("{} may not hold the text {} - the page put another element in the place of its editable area "
                "after the text went in, so neither can be read",
                who, quoted_text(text));
}

// The lines of a text, as a JSON array.
Json lines_of(const std::string& text) {
  Json lines = Json::array();
  for (size_t at = 0;;) {
    const size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) return lines;
    at = end + 1;
  }
}

// Editable blocks a paste of lines into an editable area made beside it
// (a block editor's block for each line), as blocks_added.js tells them.
std::vector<std::string> blocks_added(NodeScope& scope, const PageNode& area, const Json& lines) {
  std::vector<std::string> texts;
  auto v = call_on(scope, area, kBlocksAddedJs, {{Json()}, {lines}});
  if (v.ok() && v->is_array())
    for (const Json& t : *v)
      if (t.is_string()) texts.push_back(t.get<std::string>());
  return texts;
}

// The refusal of lines pasted into an editable area that did not take them
// while the page made blocks of them beside it: each added block, the last
// first, is emptied through the page's own editing and taken away with the
// Backspace a user presses in an empty block (one the key leaves in place
// gets its text back, and the rest are left); the answer says whether none
// is left, or names what those left hold.
std::string blocks_refused(NodeScope& scope, const std::string& sid, const PageNode& area, const Typed& typed,
                           std::string_view who, const std::string& text) {
  const Json lines = lines_of(text);
  std::vector<std::string> added = blocks_added(scope, area, lines);
  if (added.empty()) return typed.error(who, text);
  for (size_t i = 0; i < added.size() && i < 1000; ++i) {
    auto emptied = call_on(scope, area, kBlocksAddedJs, {{Json("empty")}, {lines}}, true);
    if (!emptied.ok() || !emptied->is_string()) break;
    (void)key_event(scope.session(), sid, "Backspace", 8, "");
    auto left = call_on(scope, area, kBlocksAddedJs, {{Json(emptied->get<std::string>())}, {lines}}, true);
    if (!left.ok() || !left->is_boolean() || left->get<bool>()) break;
  }
  const std::vector<std::string> left = blocks_added(scope, area, lines);
  if (left.empty())
    return typed.error(who, text) + ", and the blocks the page made of its lines beside it were taken away again";
  std::string texts;
  for (const std::string& t : left) texts += (texts.empty() ? "" : ", ") + quoted_text(t);
  return typed.error(who, text) +
         format(", and the page made blocks of its lines beside it that could not be taken away: {}", texts);
}

}  // namespace

Result<std::string> holds_text(NodeScope& scope, const std::string& page_session, const InputField& field,
                               const TextTaker& typed_into, const std::string& text, std::string_view who,
                               ReadBack* back, const CountedInputs* counted, const ScanNames* names) {
  TextTaker taker = typed_into;
  // A part of an editable area typed over alone is read on its own.
  if (typed_into.part) taker.node = *typed_into.part;
  const bool through = taker.field_text && taker.node.session == field.node.session;
  const PageNode* host = through ? (taker.whole ? &*taker.whole : &field.node) : nullptr;
  auto first = read_typed(scope, taker.node, host, nullptr, 1, counted != nullptr);
  // A page that cannot be asked keeps the typing as it is.
  if (!first.ok()) return std::string();
  if (*first && typed_into.part) drop_caret_marks(**first);
  if (!*first) {
    QV_TRY(settle_date_field(scope, taker.node, text, who));
    return std::string();
  }
  if (counted != nullptr && (*first)->inputs > 0 && (*first)->shown == taker.before) {
    taker.before.clear();
    if (counted->host && (*first)->host_shown == counted->host) taker.field_text = std::string();
  }
  const std::string beside = shown_beside(scope, taker.node, text);
  const Typed::Before was{taker.before, through ? &*taker.field_text : nullptr, taker.shown, beside, taker.pasted};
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
  // A part the page drew anew as the keys went in (an editor that keeps its
  // lines itself and draws them on each key, or a moment after) is read
  // where the page put the element that stands in its place; the area
  // around it is to be as it was, as for any part.
  const auto read_in_place = [&](std::optional<TypedRead>& read) {
    if (typed.took() || !typed_into.part) return;
    if (auto now = part_in_place(scope, typed_into.node, taker.node, typed_into.path)) {
      auto again = read_typed(scope, *now, host, nullptr, 1, false);
      if (again.ok() && *again) {
        taker.node = std::move(*now);
        read = std::move(*again);
        drop_caret_marks(*read);
        typed = judged(*read);
      }
    }
  };
  read_in_place(*first);
  // An area the page took out of the document, another element in its
  // place, is not read: neither the part nor the rest of it can be told.
  if (typed_into.part && area_gone(scope, typed_into.node))
    return Error::msg(area_drawn_anew(who, text));
  int run = 1;
  std::string boxes;
  if (!typed.took() && !through) {
    // The page moved the focus on to the next box as the text went in (a
    // box left full is given a moment for that): the rest goes into the
    // boxes that belong with it. The boxes, as the focus watch saw the text
    // go into them (the page may have moved the focus on past the last),
    // took it only as one value; else every field is put back.
    const bool ran_on = (*first)->ran_on || moved_on(scope, taker.node);
    const BoxRun row = ran_on ? type_on(scope, page_session, taker, text, who) : BoxRun{};
    if (auto seen = boxes_seen(scope, taker.node)) {
      std::vector<std::string> values;
      for (const BoxFilled& b : seen->boxes) values.push_back(b.value);
      std::vector<std::string> named = boxes_named(scope, taker.node, values.size(), names);
      for (size_t i = 0; i < named.size(); ++i)
        if (named[i].empty() && !seen->names[i].empty()) named[i] = format("the box {}", quoted_text(seen->names[i]));
      const BoxesValue value = boxes_value(text, seen->boxes);
      if (!value.one) {
        refuse_boxes(scope, taker.node);
        return Error::msg(boxes_refusal(who, text, named, values));
      }
      run = static_cast<int>(values.size());
      typed = Typed{TypedVerdict::Holds, {}, false};
      boxes = boxes_note(named, values, value.skipped);
    } else if (!row.written.empty()) {
      // Not taken: the boxes written past the taker hold their old text
      // again, and the taker alone is judged.
      Json writes = Json::array();
      for (const auto& [i, old] : row.written) writes.push_back(Json::array({i, old}));
      (void)call_on(scope, taker.node, kRestoreBoxesJs, {{text_input_types_arg()}, {std::move(writes)}});
      auto alone = read_typed(scope, taker.node, nullptr, nullptr);
      if (alone.ok() && *alone) {
        *first = std::move(*alone);
        typed = Typed::judge(**first, was, text);
      }
    }
  }
  // A segment of a value drawn as spin buttons (a date's month, with its
  // day and year beside it) holds its part: the segments are read together,
  // also where the text went in through the group around them (a group that
  // lays its segments out apart reads as lines of its own).
  bool segments = false;
  if (!typed.took()) {
    if (auto whole = segments_text(scope, taker.node)) {
      segments = true;
      typed = Typed{judge_typed_text({}, *whole, text), *whole, false};
    }
  }
  if (typed.verdict == TypedVerdict::NotTaken && !segments) {
    // Given a moment to show it (an editor that draws at the next frame).
    auto later = read_typed(scope, taker.node, host, &**first, run);
    if (later.ok() && *later && typed_into.part) drop_caret_marks(**later);
    if (later.ok() && *later) {
      typed = judged(**later);
      read_in_place(*later);
    }
  }
  // Lines typed into a part that the page made blocks of, the first in the
  // part and the rest right after it, with the area around them as it was.
  if (!typed.took() && typed_into.part && typed_into.outside && has_line_break(text)) {
    auto made = call_on(scope, typed_into.node, kLinesMadeJs, {{Json(), &taker.node}, {Json(*typed_into.outside)},
                                                                {lines_of(text)}});
    if (made.ok() && made->is_boolean() && made->get<bool>()) return std::string();
  }
  if (!typed.took() && typed_into.part)
    return Error::msg(part_refused(scope, typed_into.node, {typed_into.markup, typed_into.plain, page_session}, typed,
                                   who, text));
  if (!typed.took() && taker.pasted) return Error::msg(blocks_refused(scope, page_session, taker.node, typed, who, text));
  if (!typed.took()) return Error::msg(typed.error(who, text));
  if (typed_into.part && typed_into.outside)
    QV_TRY(area_kept(scope, typed_into.node, taker.node, *typed_into.outside,
                     {typed_into.markup, typed_into.plain, page_session}, text, who));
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
    if (typed_into.part && typed_into.outside) {
      back->area_node = typed_into.node;
      back->outside = *typed_into.outside;
      back->markup = typed_into.markup;
      back->path = typed_into.path;
      back->plain = typed_into.plain;
      back->page_session = page_session;
    }
    back->segments = segments;
    back->pasted = taker.pasted;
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
    static const std::string values_in_frame = in_frame_only(kRowValuesJs);
    auto values = call_on(scope, *taker, values_in_frame, {{text_input_types_arg()}, {Json(back.run)}});
    if (values.ok() && values->is_array()) {
      std::vector<std::string> held;
      for (const Json& v : *values) held.push_back(v.is_string() ? v.get<std::string>() : std::string());
      const auto rest = text_after_boxes(back.text, held);
      if (rest && rest->empty()) return ok_status();
    }
  }
  if (back.segments) {
    static const std::string segments_in_frame = in_frame_only(kDateSegmentsJs);
    auto whole = call_on(scope, *taker, segments_in_frame);
    if (!whole.ok() || !whole->is_string()) return ok_status();
    const Typed typed{judge_typed_text({}, whole->get<std::string>(), back.text), whole->get<std::string>(), false};
    return typed.took() ? ok_status() : Error::msg(typed.error(who, back.text));
  }
  // A part the page drew anew since is read where the page put the element
  // that stands in its place; an area the page took out of the document
  // since is not read.
  if (back.area_node && area_gone(scope, *back.area_node, true)) return Error::msg(area_drawn_anew(who, back.text));
  if (back.area_node)
    if (auto in_place = part_in_place(scope, *back.area_node, *taker, back.path, true)) taker = std::move(in_place);
  auto now = read_typed(scope, *taker, host ? &*host : nullptr, nullptr, back.run, false, true);
  if (!now.ok() || !*now) return ok_status();
  if (back.area_node) drop_caret_marks(**now);
  const std::string beside = shown_beside(scope, *taker, back.text);
  Typed typed =
      Typed::judge(**now, {back.before, host ? &back.host_before : nullptr, back.shown, beside, back.pasted},
                   back.text);
  if (back.host_shows && (*now)->host && typed.took() &&
      !Typed::took(judge_typed_text(back.host_before, *(*now)->host, back.text)))
    typed = Typed{TypedVerdict::NotTaken, *(*now)->host, false};
  if (!typed.took() && back.area_node)
    return Error::msg(
        part_refused(scope, *back.area_node, {back.markup, back.plain, back.page_session}, typed, who, back.text, true));
  if (!typed.took()) return Error::msg(typed.error(who, back.text));
  if (back.area_node)
    return area_kept(scope, *back.area_node, *taker, back.outside, {back.markup, back.plain, back.page_session},
                     back.text, who, true);
  return ok_status();
}

}  // namespace qv
