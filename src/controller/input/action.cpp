// input: the field a numbered element stands for, pressed where it shows
// and filled as a user fills it (an option chosen, a box brought to the
// state the text names, text typed), then read back, and read once more
// when the page settled; Enter waits for a list the text opened to show
// the match.
#include <algorithm>
#include <chrono>
#include <memory>

#include "controller/actions.hpp"
#include "controller/browser_ops.hpp"
#include "controller/input/answer_wait.hpp"
#include "controller/input/describe_field_js.hpp"
#include "controller/input/fields.hpp"
#include "controller/input/input_watch_js.hpp"
#include "controller/input/list_shown_js.hpp"
#include "controller/input/list_watch_js.hpp"
#include "controller/input/page_acted_js.hpp"
#include "controller/input/parts.hpp"
#include "controller/input/types.hpp"
#include "controller/input/typing.hpp"
#include "controller/press/page_nodes.hpp"
#include "controller/press/pointer.hpp"
#include "controller/press/target.hpp"
#include "core/fmt.hpp"
#include "core/interrupt.hpp"
#include "core/text.hpp"

namespace qv {
namespace {

constexpr double kEventSeconds = 5.0;
// How long before Enter a list the text opened may take to show the match,
// from the last key; how long after the last key a request it starts is
// still the keys' own; how long what was drawn then holds still; how long
// its watch may last at most.
constexpr double kListWaitMs = 2000;
constexpr double kKeyRequestsMs = 500;
constexpr double kListStillMs = 100;
constexpr int kListWatchMs = 10000;

// What an input leaves to read once more when the page settled: the text
// read back, or the box pressed.
struct SettledCheck {
  // Enter is pressed once the field is filled: the element typed into,
  // whose lists are watched for the match to show, and the requests the
  // input made the page start.
  bool enter = false;
  std::optional<PageNode> list_field;
  // Enter was held for a list (one the field controls, or one the page
  // drew): what the field holds after it is told.
  bool listed = false;
  Requests requests;
  std::optional<ReadBack> text;
  std::optional<ChosenOption> option;
  std::string session;
  int64_t box = -1;
  std::optional<PageNode> box_node;
  FieldKind kind = FieldKind::Checkbox;
  bool want = false;
  // The element the text went into, its focus watch ended: Enter goes to
  // it (or the boxes the text went on into) or is not pressed.
  std::optional<PageNode> typed_into;  // The last character took the page to another document.
  bool left_page = false;
};

// Whether the page is waited for after the input, and what it left read
// once more: a field that empties itself on Enter has done its work; a
// select is read still, Enter or not (Enter is no answer of the page's to
// its change).
bool read_when_settled(const SettledCheck& after, bool press_enter) {
  return (!press_enter && (after.text || after.box >= 0)) || after.option;
}

// The action's page objects, kept from the input to the read once the page
// settled, so that the nodes read there need not be found again. They are
// let go under the state's lock; a state poisoned meanwhile is never used
// again, and its objects are left to the page.
struct KeptObjects {
  ActionContext& ctx;
  std::unique_ptr<NodeScope> scope;

  explicit KeptObjects(ActionContext& c) : ctx(c) {}
  KeptObjects(const KeptObjects&) = delete;
  KeptObjects& operator=(const KeptObjects&) = delete;
  ~KeptObjects() {
    if (!scope) return;
    try {
      (void)ctx.locked([&](ScannerState&) -> Status {
        scope.reset();
        return ok_status();
      });
    } catch (...) {
    }
    (void)scope.release();
  }
};

// The select-all shortcut as a keyboard sends it (Ctrl+A, the editing
// command with the key): a page that reads key events itself (an editor
// that keeps its text in its own model) sees the shortcut, never a bare
// letter. The four events go out together.
Status select_all_key(CdpSession& s, const std::string& sid) {
  static const std::vector<Json> events = [] {
    std::vector<KeySpec> keys;
    for (const char* name : {"ctrl", "a"})
      if (auto k = resolve_key(name)) keys.push_back(std::move(*k));
    return combo_events(keys);
  }();
  std::vector<CdpCommand> batch;
  for (const Json& e : events) batch.push_back(CdpCommand{"Input.dispatchKeyEvent", e, sid, kEventSeconds});
  for (auto& a : cdp_call_batch(s, batch))
    if (!a.ok()) return a.error().to_error();
  return ok_status();
}

// Whether `node` is a text area (a box of lines).
bool is_text_area(NodeScope& scope, const PageNode& node) {
  auto area = call_on(scope, node, "function () { return this.localName === 'textarea'; }");
  return area.ok() && area->is_boolean() && area->get<bool>();
}

// The focus click, the element that took the focus through it, everything
// in that element selected, a check that it still has the focus, then the
// text typed over the selection, as a user types over it, and read back
// (read once more when the page started requests in answer); an empty
// text deletes the selection. What the field holds before the typing is
// its old text for the verdict (a mask's "$" written on focus is told
// apart there). A field of one line gets a text's line breaks as spaces,
// and the answer says so. The answer is the note the message adds.
Result<std::string> type_text(NodeScope& scope, const std::string& sid, const InputField& field, PressPoint p,
                              const std::string& text, std::string_view who, SettledCheck& after,
                              const RideAlong& focused, const ScanNames& names) {
  CdpSession& s = scope.session();
  after.requests = requests_from_now(s, sid, field.node.session);
  Requests& requests = after.requests;
  const auto before = focused_before(scope, field, &focused);
  QV_TRY(press_readied(s, sid, p));
  auto found = focus_taker(scope, sid, field, before, p, who);
  if (!found.ok()) return std::move(found).error();
  TextTaker taker = std::move(*found);
  taker.code_editor = field.code_editor;
  // Once the focus left the field as the text went in: every field the text
  // went into holds its old text again, and the answer says where the focus
  // went.
  std::optional<PageNode> watched;
  // The text as it went to the field, and whether it all went in.
  std::string sent;
  bool all_in = false;
  const auto left_field = [&](bool end, FocusLook look) -> std::optional<FocusWatched> {
    if (!watched) return std::nullopt;
    auto seen = focus_watched(scope, *watched, end, true, look, sent);
    if (end || (seen && seen->left)) watched.reset();
    return seen;
  };
  // A part of a larger editable area (any element named inside it) is typed
  // over alone: only what it holds is selected. Else what the field holds
  // is selected through the page's own selection with the checks right
  // before the typing, with no key (a tag field reads Ctrl+A as choosing
  // its every item). Only a widget that takes its text through an element
  // nobody sees (a code editor's hidden text area, which holds none of the
  // widget's text) gets the select-all shortcut, when it holds text: no
  // selection of the page's reaches its text, and its own key handling
  // selects it. A one-line box nobody sees (a tag field's text box, a pixel
  // wide until it holds text) holds none of the lines of its widget's
  // text: its own text is selected as any text box's, and its widget may
  // read the shortcut as choosing its every item.
  if (!taker.field_text && taker.node.object_id == field.node.object_id) taker.part = editable_part(scope, field);
  if (!taker.part && taker.unseen && taker.field_text && !trim_ws(*taker.field_text).empty() &&
      is_text_area(scope, taker.node))
    QV_TRY(select_all_key(s, sid));
  // The checks right before the typing also read what the typing asks of
  // the taker (its text, whether it holds one line, its room) and set the
  // focus watch on it, each done on its own only when the page did not
  // answer.
  ReadyField ready;
  QV_TRY(ready_to_insert(scope, taker, who, &ready, taker.watched && !taker.field_text && !text.empty()));
  const bool through = taker.field_text.has_value() && taker.node.session == field.node.session;
  auto held = ready.held ? ready.held : text_held(scope, taker.part ? *taker.part : taker.node);
  taker.outside = std::move(ready.outside);
  taker.markup = std::move(ready.markup);
  taker.plain = std::move(ready.plain);
  taker.path = std::move(ready.path);
  const PageNode& widget = taker.whole ? *taker.whole : field.node;
  std::optional<std::string> host = through ? text_held(scope, widget) : std::nullopt;
  taker.shown = taker.before;
  if (held) taker.before = *held;
  if (host) taker.field_text = *host;
  // The text as the field takes it: a field of one line gets its line
  // breaks as spaces.
  std::string typed_text = text;
  std::string spaces;
  std::optional<CountedInputs> counted;
  if (has_line_break(text)) {
    const bool one_line = ready.known.one_line ? *ready.known.one_line : holds_one_line(scope, taker.node);
    ready.known.one_line = one_line;
    typed_text = text_for_field(text, one_line);
    const std::string lines = text_for_field(text, false);
    if (one_line)
      spaces = std::count(lines.begin(), lines.end(), '\n') == 1 ? " - the line break went in as a space"
                                                                  : " - the line breaks went in as spaces";
  }
  // A segment of a value drawn as spin buttons (a date's year, month and
  // day): each part of the text goes into a segment of its own, as a user
  // presses each segment and types, and a group that did not take the text
  // is put back as it was.
  std::optional<SegmentGroup> segments;
  if (!typed_text.empty() && !has_line_break(typed_text) && !taker.part)
    segments = segment_group(scope, field.node, taker.node);
  // With Enter to come, the lists the field controls are watched from
  // before its keys.
  if (after.enter && call_on(scope, taker.node, kListWatchJs, {{Json(kListWatchMs)}}).ok())
    after.list_field = taker.node;
  if (segments) {
    bool left_page = false;
    QV_TRY(type_into_segments(scope, sid, *segments, typed_text, who, names, &left_page));
    // The last character took the page to another document, as a press
    // may: nothing is left to read back.
    after.left_page = left_page;
    if (left_page) return std::string();
    all_in = true;
  } else if (typed_text.empty()) {
    // Only what there is to delete is deleted: Backspace in an empty box
    // takes a code row's focus back to the box before, and removes a tag
    // box's last tag. A field that cannot be read is sent it.
    if (!held || !held->empty() || (host && !trim_ws(*host).empty())) QV_TRY(key_event(s, sid, "Backspace", 8, ""));
  } else {
    // A field that took the keys and then shows what it held before wrote
    // the new text in its own format (1,000 typed again as 1000): that is
    // no old text left beside the new. One that took nothing keeps it. The
    // input events are read with the first read-back.
    const bool inputs_counted =
        held && !held->empty() && !taker.part &&
        (ready.held ? ready.counted : call_on(scope, taker.node, kInputWatchJs, {{Json(true)}}).ok());
    // Keys go wherever the page moves the focus: they are watched, and the
    // text goes on only in the field typed into (or the one the page drew
    // in its place, or the next box of one split value). Only text fields
    // and text areas are watched.
    if (!taker.field_text && ready.watched) {
      watched = taker.node;
      if (!ready.watching) watch_focus(scope, taker.node, held.value_or(std::string()));
    }
    // Frames of other origins and other renderers are out of the watch's
    // reach: keys the page moves into one of them are held back there, and
    // the fields they were meant for put back and named.
    const std::vector<PageNode> guarded =
        watched ? guard_frames(scope, sid, taker.node) : std::vector<PageNode>();
    bool left_page = false;
    auto typed = type_watching_documents(scope, sid, taker.node, typed_text, ready.known, who, &left_page, &taker.pasted);
    const std::vector<std::string> reached = unguard_frames(scope, guarded);
    all_in = typed.ok() && *typed == typed_text;
    sent = typed_text;
    auto seen = left_field(!typed.ok() || !reached.empty(), reached.empty() ? FocusLook::None : FocusLook::Away);
    if (!typed.ok() && left_page) return std::move(typed).error();
    // The last character took the page to another document, as a press
    // may: nothing is left to read back, and the focus went with the
    // document.
    after.left_page = typed.ok() && left_page;
    if (after.left_page) return std::string();
    if (seen && seen->left) return Error::msg(keys_reached_text(who, *seen, reached));
    if (!typed.ok()) return std::move(typed).error();
    if (seen && seen->now) taker.node = std::move(*seen->now);
    if (inputs_counted) counted = CountedInputs{host};
  }
  ReadBack back;
  auto note =
      holds_text(scope, sid, field, taker, typed_text, who, &back, counted ? &*counted : nullptr, &names);
  if (segments && note.ok()) {
    const std::string went = segments_note(scope, *segments, names);
    if (!went.empty()) *note += (note->empty() ? " - " : "; ") + went;
  } else if (segments) {
    const std::string held = segments_text(scope, taker.node).value_or(std::string());
    if (segments_put_back(scope, sid, *segments, who, names))
      return Error::msg(format("{} did not take the text {} - it held {}, and its segments were put back as they were",
                               who, quoted_text(text), quoted_text(held)));
    return Error::msg(format("{} did not take the text {} - it holds {} now, and its segments could not be put back "
                             "as they were",
                             who, quoted_text(text), quoted_text(segments_text(scope, taker.node).value_or(held))));
  }
  // A text not taken while the page moved the focus on (a field full at
  // its length limit, the next field not a box of the same value, a field
  // the keys went into past the watch): the answer says where the focus
  // went. Once the text all went in, a field that did not change is where
  // the page moved the focus after the last key: no lost focus, but Enter
  // goes nowhere else.
  const FocusLook look = note.ok() ? FocusLook::None : all_in ? FocusLook::Changed : FocusLook::Rest;
  if (auto seen = left_field(true, look); seen) {
    // Boxes that are two values are refused by the read-back, naming each.
    if (seen->left) return seen->split && !note.ok() ? std::move(note) : Error::msg(focus_left_text(who, *seen));
    after.typed_into = taker.node;
  }
  if (note.ok() && !spaces.empty()) *note = spaces + (note->empty() ? std::string() : "; " + note->substr(3));
  if (note.ok() && back.taker >= 0) {
    if (waited_for_answer(s, requests)) QV_TRY(still_holds_text(scope, back, who));
    after.text = std::move(back);
  }
  return note;
}

// What input does with the field it found: an option chosen, a box brought
// to the state the text names (pressed only when it is not in it), or the
// text typed. The answer is the note the message adds.
Result<std::string> fill_field(NodeScope& scope, const std::string& sid, const InputField& field, PressPoint p,
                               const std::string& text, std::string_view who, const ScanNames& names,
                               SettledCheck& after) {
  const std::optional<PageNode>& pressed = field.pressed;
  switch (field.kind) {
    case FieldKind::Select: {
      ChosenOption chosen;
      Requests requests = requests_from_now(scope.session(), sid, field.node.session);
      QV_TRY(choose_option(scope, field, text, who, &chosen));
      // What the page asks its server about the choice (a plan that needs
      // a card), over a request or a WebSocket, is answered before the
      // select is read once more; frames the page did nothing with are
      // no answer yet.
      const PageActed acted = [&scope, &field]() -> std::optional<double> {
        auto at = call_on(scope, field.node, kPageActedJs);
        if (!at.ok() || !at->is_number()) return std::nullopt;
        return at->get<double>();
      };
      const bool asked = waited_for_answer(scope.session(), requests, acted);
      chosen.answered = !requests.open(scope.session());
      // A change that asked nothing of a server may still be answered by
      // a timer of the page's: a page that hears it is given until it held
      // still before the select is read.
      if (!asked && chosen.held && chosen.select >= 0 && change_heard(scope, chosen))
        page_held_still(scope, field.node);
      after.option = std::move(chosen);
      return std::string();
    }
    case FieldKind::Checkbox:
    case FieldKind::Radio: {
      auto want = wanted_box_state(field.kind, text, who);
      if (!want.ok()) return std::move(want).error();
      if (field.checked == *want) return std::string();
      auto at = ready_press(scope, sid, pressed, p, who, names);
      if (!at.ok()) return std::move(at).error();
      QV_TRY(press_readied(scope.session(), sid, *at));
      QV_TRY(box_stayed(scope, field, *want, who));
      after.session = field.node.session;
      after.box = backend_id_of(scope, field.node).value_or(-1);
      after.box_node = field.node;
      after.kind = field.kind;
      after.want = *want;
      return std::string();
    }
    case FieldKind::Text:
      break;
  }
  // The element focused before the focus press is read with the press
  // check's last reads.
  RideAlong focused;
  focused.asks.push_back(focused_before_ask(scope, field));
  auto at = ready_press(scope, sid, pressed, p, who, names, &focused);
  if (!at.ok()) return std::move(at).error();
  return type_text(scope, sid, field, *at, text, who, after, focused, names);
}

// Before Enter: a field that offers suggestions of the page's own (a list
// it controls, a combobox, autocomplete="off"), or whose keys started
// requests or frames, is given until the requests and frames its keys
// started (up to kKeyRequestsMs after the last key, or after the list it
// controls last changed while it shows open with no option) are answered,
// what the page drew anew since the first key, linked to it or not, held
// still for kListStillMs with no sign of work (a spinner), and the list it
// controls changed after the last key and shows as active an option
// holding `text` (not a match kept from an earlier text), at most until
// kListWaitMs passed since the last key, as a user waits for the match to
// show; a plain field is not waited for. The answer is the text of the option the list shows
// as active, "" when none can be read.
std::string list_settled(NodeScope& scope, SettledCheck& after, const std::string& text) {
  if (!after.list_field) return std::string();
  CdpSession& s = scope.session();
  const auto number = [](const Json& j, const char* name) {
    const Json* v = json_get(j, name);
    return v != nullptr && v->is_number() ? v->get<double>() : 0.0;
  };
  const auto flag = [](const Json& j, const char* name) {
    const Json* v = json_get(j, name);
    return v != nullptr && v->is_boolean() && v->get<bool>();
  };
  // Bounded here too, whatever the page's clock says.
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double, std::milli>(kListWaitMs);
  std::string option;
  for (;;) {
    auto seen = call_on(scope, *after.list_field, kListShownJs, {{Json(false)}, {Json(text)}});
    if (!seen.ok() || !seen->is_object()) return std::string();
    drain_events(s, kMaxQueuedEvents);
    after.requests.read(s);
    const bool lists = flag(*seen, "lists"), drawn = flag(*seen, "drawn"), open = after.requests.open(s);
    option = json_str_or(*seen, "option");
    if (!lists && !flag(*seen, "suggests") && !open) break;
    after.listed = true;
    const double since_key = number(*seen, "since_key");
    const bool still = (!lists || !flag(*seen, "changed") || number(*seen, "still") >= kListStillMs) &&
                       (!drawn || number(*seen, "drawn_still") >= kListStillMs) && !flag(*seen, "busy") && !open;
    // The page answered the last key: the list it controls changed, or it
    // drew anew; else a request the keys start may still come. A list it
    // opened holding no option after the keys is its answer still on its
    // way (a widget that asks its server only once its throttle passed):
    // a request the page starts up to kKeyRequestsMs after that change is
    // the keys' own too.
    const bool answered = lists ? flag(*seen, "changed") : flag(*seen, "drawn_after_key");
    const bool loading = lists && flag(*seen, "changed") && flag(*seen, "open_empty") &&
                         number(*seen, "still") < kKeyRequestsMs;
    if ((still && !loading && (answered || since_key >= kKeyRequestsMs) && (!lists || flag(*seen, "matches"))) ||
        since_key >= kListWaitMs || std::chrono::steady_clock::now() >= until || interrupted())
      break;
    pump_events(s, 25);
  }
  return option;
}

// Right after Enter on a field held for a list: what the field holds, or
// the select it drives (one the page changed since the keys) when it
// changed one, and whether that is none of the options the list showed:
// the note the answer adds; "" for an empty or hidden field.
std::string held_after_enter(NodeScope& scope, const SettledCheck& after, const std::string& text) {
  if (!after.list_field) return std::string();
  auto last = call_on(scope, *after.list_field, kListShownJs, {{Json(true)}, {Json(text)}});
  if (!after.listed || !last.ok() || !last->is_object()) return std::string();
  const std::string select = json_str_or(*last, "select"), field = json_str_or(*last, "field");
  const std::string& held = select.empty() ? field : select;
  if (held.empty()) return std::string();
  std::string note =
      format(" - {} holds {} now", select.empty() ? "the field" : "the select it drives", quoted_text(held));
  const Json* options = json_get(*last, "options");
  if (options != nullptr && options->is_array() && !options->empty() &&
      std::none_of(options->begin(), options->end(), [&held](const Json& o) { return o.is_string() && o == held; }))
    note += ", none of the list's options";
  return note;
}

// Once the page settled after the input: the field or the box read once
// more, in the action's objects `kept`, let go then. A page that cannot be
// asked keeps the input as it is.
Result<std::string> check_settled(ActionContext& ctx, const SettledCheck& after, std::string_view who,
                                  KeptObjects& kept) {
  Result<std::string> again = std::string();
  (void)ctx.locked([&](ScannerState& st) -> Status {
    if (!kept.scope) kept.scope = std::make_unique<NodeScope>(st.session);
    NodeScope& scope = *kept.scope;
    if (after.text) {
      auto held = still_holds_text(scope, *after.text, who);
      if (!held.ok()) again = std::move(held).error();
    } else if (after.option) {
      again = option_still(scope, *after.option, who);
    } else if (after.box >= 0) {
      auto held = box_still(scope, after.session, after.box, after.kind, after.want, who, after.box_node);
      if (!held.ok()) again = std::move(held).error();
    }
    kept.scope.reset();
    return ok_status();
  });
  return again;
}

}  // namespace

Result<Json> type_into_element(ActionContext& ctx, const Json& mapping, const Json& id, const Json& value,
                               const Json& enter) {
  auto n = element_for(mapping, id, "input");
  if (!n.ok()) return n.error();
  const std::string text = value.is_null() ? std::string() : json_value_to_text(value);
  const bool press_enter = json_truthy(enter);
  auto rect = element_rect(mapping, *n);
  if (!rect.ok()) return rect.error();
  const std::string who = element_who(mapping, *n);
  const auto nodes = scanned_nodes_of(ctx);
  const ScanNames names{mapping, nodes, *n};
  std::string note;
  std::string on_option;
  SettledCheck after;
  after.enter = press_enter;
  KeptObjects kept(ctx);
  QV_TRY(run_with_cursor(ctx, *rect, [&](CdpSession& s, const std::string& sid) -> Status {
    kept.scope = std::make_unique<NodeScope>(s);
    NodeScope& scope = *kept.scope;
    // Let go here, under the lock, unless the read once the page settled
    // uses them.
    bool keep = false;
    struct LetGo {
      std::unique_ptr<NodeScope>& scope;
      const bool& keep;
      ~LetGo() {
        if (!keep) scope.reset();
      }
    } let_go{kept.scope, keep};
    // The field the scan's node stands for is read in the same call as the
    // check that the node is still as scanned.
    AskedWith described{kDescribeFieldJs, text_input_types_arg()};
    const auto named = node_as_scanned_with(scope, scanned_node(scope, nodes, mapping, *n), names, &described);
    const PressPoint p = centre_of(*rect);
    auto field =
        find_input_field(scope, sid, named, p, who, &names, described.answer ? &*described.answer : nullptr);
    if (!field.ok()) return std::move(field).error();
    auto filled = fill_field(scope, sid, *field, p, text, who, names, after);
    if (!filled.ok()) return std::move(filled).error();
    note = std::move(*filled);
    if (press_enter && after.left_page)
      return Error::msg(
          format("{} took the text, but the page loaded another document once it went in, so Enter was not pressed",
                 who));
    if (press_enter) {
      on_option = list_settled(scope, after, text);
      if (after.typed_into) {
        const auto away = focus_away(scope, *after.typed_into);
        if (away && away->empty())
          return Error::msg(format("{} took the text, but the page moved the focus away from it once it went in, so "
                                   "Enter was not pressed",
                                   who));
        if (away)
          return Error::msg(format("{} took the text, but the page moved the focus to {} once it went in, so Enter "
                                   "was not pressed",
                                   who, *away));
      }
      QV_TRY(key_event(s, sid, "Enter", 13, "\r"));
      note += held_after_enter(scope, after, text);
    }
    keep = read_when_settled(after, press_enter);
    return ok_status();
  }));
  std::string message(trim_ws(format("typed into [{}] {}", *n, element_label(mapping, *n))));
  if (press_enter) message += " and pressed Enter";
  if (!on_option.empty()) message += format(" on the option {}", quoted_text(on_option));
  message += note;
  Json r = Json::object();
  r["status"] = "success";
  r["tool"] = "input";
  r["id"] = *n;
  r["value"] = text;
  r["enter"] = press_enter;
  r["message"] = message;
  // The page's own handlers may still undo the input (a field emptied, a
  // box cleared a moment later): once the page settled, what was read back
  // is read once more.
  if (read_when_settled(after, press_enter)) {
    wait_for_page_settle(ctx, r);
    ctx.settled = true;
    auto settled = check_settled(ctx, after, who, kept);
    if (!settled.ok()) return std::move(settled).error();
    if (!settled->empty()) r["message"] = message + *settled;
  }
  return r;
}

}  // namespace qv
