// The model-facing descriptions of the sixteen action tools. Each is plain
// ASCII: first line flush left, numbered rules indented by two spaces,
// examples under a rule indented by four; no trailing line feed.
#include <array>
#include <string_view>

#include "llm_provider/tools.hpp"

namespace qv {
namespace {

// Pairs a tool name with its model-facing text. Both members are string_views over string
// literals, which have static storage, so the table can be constexpr and any view handed out by
// action_tool_description stays valid for the whole run.
struct ToolText {
  std::string_view name;
  std::string_view text;
};

// A raw string with the ~ delimiter, so the quotes, braces and parentheses in the JSON examples
// need no escaping and the text ends only at the closing )~ sequence. Rule 1 tells the model to
// send an empty value to get a blank tab when it does not know the url yet.
constexpr std::string_view kNewTab =
    R"~(Open a new browser tab. ALWAYS recommended when the current tab already holds task-relevant content - never hijack an occupied tab; check <all_tabs> first.
  1. Format: new_tab {"value": "<url_or_empty>"} - keep value "" to open a blank tab when the destination url is unknown.
  2. Examples:
    1. new_tab {"value": "https://shop.example.com/"}
    2. new_tab {"value": ""} - a blank tab, for when the destination url is not known yet
  3. A page landing in a new tab is a NEW SURFACE: survey before routing deep (see <operating_rhythm>).)~";

// Rule 3 separates the two numbering schemes. `id` here is the tab number [n] from <all_tabs>, not
// an element [id]. The same warning appears in close_tab and run_script, the three tools in this
// table whose `id` names a tab; click, hold_click, input and scroll take element ids instead.
constexpr std::string_view kSwitchTab =
    R"~(Switch to a tab that is already open, making it current so the next scan and every following action land on it.
  1. Format: switch_tab {"id": <n_from_all_tabs>}
  2. Example: switch_tab {"id": 2}
  3. `id` is the [n] from <all_tabs>, NOT an [id] from <element_tree>. They are separate numberings that both look like small integers.
  4. Prefer this over re-opening a page you already have: switching keeps that tab's session, scroll position and half-filled forms, while a fresh new_tab throws all of it away.
  5. The tab you land on is a NEW SURFACE: survey before routing deep (see <operating_rhythm>).)~";

// Rules 5 and 6 state the two effects the model cannot infer from the call itself. Closing the
// last tab fails, so update_tab is named as the way out. Closing any tab renumbers <all_tabs>, so
// the next tab action must use the fresh list.
constexpr std::string_view kCloseTab =
    R"~(Close a tab that is open, removing it from <all_tabs>. Everything it held - session, scroll position, half-filled forms - is gone for good.
  1. Format: close_tab {"id": <n_from_all_tabs>}
  2. Example: close_tab {"id": 3}
  3. `id` is the [n] from <all_tabs>, NOT an [id] from <element_tree>.
  4. Use it to tidy up a tab whose job is finished. NEVER close a tab that still holds task-relevant state; if in doubt, leave it open - an extra tab costs nothing, a closed one cannot be reopened.
  5. Closing the CURRENT tab moves you to a neighbouring tab. The LAST remaining tab cannot be closed - the action FAILS and says so; navigate it with `update_tab` instead.
  6. Closing RE-NUMBERS <all_tabs>: read the fresh list in the next input before any other tab action.)~";

// Rule 4 draws the line against new_tab, which keeps the current page. It also forbids typing a
// url into the address bar or a new-tab search box, since those carry no element [id]. That leaves
// update_tab as the only stated way to load a url in the current tab.
constexpr std::string_view kUpdateTab =
    R"~(Navigate the CURRENT tab to a url, replacing whatever it is showing. Same tab, new page - nothing is opened and nothing is closed.
  1. Format: update_tab {"value": "<url>"}
  2. Example: update_tab {"value": "https://encyclopedia.example.org/"}
  3. Use it when the current page has served its purpose and the tab can be reused: undoing a wrong turn, following a url you can construct directly, or leaving a redirect you did not want.
  4. NOT for a page you still need - that is `new_tab`, which leaves this one open. And never type a url into the browser's address bar or a new-tab search box: those are browser chrome, not page elements, so they carry no [id] and typing there is not a page interaction. `update_tab` is how you navigate.
  5. The page that loads is a NEW SURFACE: survey before routing deep (see <operating_rhythm>).)~";

// The value is limited to the three words back, forward and reload. Rule 5 warns that reload
// discards unsaved form input and closes dialogs, so it must not be used as a check. Rule 6 says a
// move past either end of the history fails and must not be retried.
constexpr std::string_view kNavigateTab =
    R"~(Move the CURRENT tab without naming a destination - step through its history, or re-request the page it is on. Same tab throughout.
  1. Format: navigate_tab {"value": "<back|forward|reload>"}
  2. Examples:
    1. navigate_tab {"value": "back"} - return to the previous page, e.g. from a product page to the results you opened it from
    2. navigate_tab {"value": "reload"} - re-request the same url for a fresh copy of the page
  3. "back" undoes a wrong turn while keeping the page you came from intact - the results list, its scroll position and its filters are all still there, which re-searching would throw away. Prefer it over rebuilding a page you already had.
  4. "forward" only exists after a "back": it returns to the page you left.
  5. "reload" is for a page that is stuck or stale: a spinner that never resolved, a list that did not update after your action, a transient error page. It is NOT a verification step - it discards unsaved form input and closes any open dialog, so read the page first and reload only when a fresh load is genuinely what you need.
  6. If there is no page to go to, the action FAILS and says so - the tab is at the start or the end of its history. Do not retry the same move.
  7. Whatever loads is a NEW SURFACE: survey before routing deep (see <operating_rhythm>).)~";

// The negative examples rule out id 0 and any `times` above 2. Rule 6 makes `times` 2 a single
// double-click gesture. Two separate clicks are two calls with `times` 1 each, so a toggle pressed
// twice ends where it started.
constexpr std::string_view kClick =
    R"~(Single click on an interactable element (default click, nothing more).
  1. Format: click {"id": <id_from_element_tree>, "times": <1_or_2>}
  2. Positive examples:
    1. click {"id": 19, "times": 1} - a normal single click
    2. click {"id": 7, "times": 2} - a DOUBLE click on the same element
  3. Negative examples (NEVER emit these):
    1. click {"id": 0, "times": 1} - WRONG: 0 is not a real element id; always use an [id] from the current <element_tree>
    2. click {"id": 19, "times": 3} - WRONG: `times` above 2 is meaningless; use 1, or 2 for a double click
  4. Clicking a `collapsed` element expands it; its children arrive in the NEXT <element_tree>.
  5. `times` 1 is the normal case and what nearly every web control wants. Use 2 only where a double click is genuinely the gesture: a file-manager style row that opens on double click, selecting a word inside a text field. Values above 2 are clamped to 2.
  6. `times` 2 is ONE double-click gesture, not two clicks. If you actually want two separate clicks, emit two `click` calls with "times": 1 - a toggle pressed twice ends up back where it started.)~";

// The key is `time`, a hold length in seconds. It is not click's `times`, a click count, and the
// two names differ by one letter, so a rename in either description must keep the pair distinct.
constexpr std::string_view kHoldClick =
    R"~(Press and hold the element for a duration, then release.
  1. Format: hold_click {"id": <id_from_element_tree>, "time": <seconds>} - `time` is the hold duration in seconds.
  2. Example: hold_click {"id": 19, "time": 2}
  3. Use for press-and-hold controls ("hold to confirm" buttons, human-verification holds); for a normal click use `click`.)~";

// `enter` is a boolean that presses Enter after typing. Rule 5 explains when to leave it false: in
// a multi-field form, an early Enter submits it half filled. The empty-value negative example
// exists because an empty value only clears the field.
constexpr std::string_view kInput =
    R"~(Clear the element, then type the value into it.
  1. Format: input {"id": <id_from_element_tree>, "value": "<text_to_type>", "enter": <true_or_false>}
  2. Positive examples:
    1. input {"id": 21, "value": "iphone 16", "enter": false} - fill the field, do not submit
    2. input {"id": 21, "value": "iphone 16", "enter": true} - fill AND submit, in one action
  3. Negative examples (NEVER emit these):
    1. input {"id": 0, "value": "iphone 16", "enter": false} - WRONG: 0 is not a real element id; always use an [id] from the current <element_tree>
    2. input {"id": 21, "value": "", "enter": false} - WRONG: an empty value types nothing; it only clears the field
  4. "enter": true presses Enter after typing - use it to submit searches/forms in the same action. Typing and its submit belong together here - never fill a field and stop before the submit that completes it. Other keys (esc, tab, shortcuts) are the `keyboard` tool's; text is ONLY typed with `input`.
  5. Use false when the field is one of several: an early Enter submits a half-filled form.)~";

// Rule 4 gives the key grammar. It takes one to three keys joined by "+", held in the written
// order with modifiers first. A "+" that begins a key is the plus key itself, so "++-" is plus
// then minus. For example, "ctrl+shift+z" is three keys and allowed, while "ctrl+shift+alt+t" is
// four and listed as wrong. Rule 6 says browser-owned shortcuts do nothing even though the call
// reports success.
constexpr std::string_view kKeyboard =
    R"~(Press a keyboard shortcut on the current page: one key, or up to 3 keys held together, joined with "+". Key STROKES only - this is NOT a way to type: a word is rejected, and text always goes into a field through `input`.
  1. Format: keyboard {"value": "<key>"} or {"value": "<key+key>"} or {"value": "<key+key+key>"}
  2. Positive examples:
    1. keyboard {"value": "esc"} - dismiss an open modal, dropdown or overlay
    2. keyboard {"value": "shift+tab"} - move focus to the previous control
    3. keyboard {"value": "cmd+a"} on mac, keyboard {"value": "ctrl+a"} on windows/linux - select everything in the focused field
    4. keyboard {"value": "ctrl+shift+z"} - a 3-key shortcut
  3. Negative examples (NEVER emit these):
    1. keyboard {"value": "hello world"} - WRONG: that is text, not a shortcut; `input` types text
    2. keyboard {"value": "ctrl+shift+alt+t"} - WRONG: 4 keys; a shortcut is at most 3
    3. keyboard {"value": "cmd+t"} - WRONG: a browser shortcut, not a page one (see rule 6); open tabs with `new_tab`
  4. Keys: esc, enter, tab, space, backspace, delete, up, down, left, right, home, end, pageup, pagedown, f1-f12; modifiers ctrl, cmd, alt, shift; any single character stands for itself ("/", "?", "k"). The keys are held together in the order written - modifiers first, the key last. A "+" that begins a key is the plus key itself: "+" alone is plus, "++-" is plus and minus.
  5. The modifier follows current_os in <knowledge_base>: cmd on mac, ctrl on windows and linux.
  6. The keys reach the PAGE only, never the browser: shortcuts owned by the browser itself (new/close/switch tab, address bar, find, reload, zoom) do nothing here even though the call succeeds - the tab tools do those jobs.
  7. Keys go to whatever has focus. When the shortcut belongs to a field or widget, `click` it first in the same turn, then send the keys. When you are typing anyway, submit with `input`'s "enter": true rather than a separate enter.
  8. The page may change afterwards (a dialog closes, focus moves): read the next <element_tree> before acting on what you now see.)~";

// The longest text. Its unnumbered second line, indented like a rule, is a caution that comes
// before the numbered rules: the ordinary tools come first, and one call should do the whole job.
// Example 5 shows statements with `await` and `return`, and rule 5 explains why a bare statement
// block yields nothing. The 30000-character cut and the 10-second stop are stated to the model
// only in this text.
constexpr std::string_view kRunScript =
    R"~(Run JavaScript inside a tab's page and get the result back as data - your direct line to the page for what <element_tree> cannot show: the COMPLETE page beyond the viewport, hidden text, attributes, every link, whole tables, application state.
  USE SPARINGLY: this is the ONLY tool that runs JavaScript in the page, and sites that watch for automation can notice it and block the session. The ordinary tools come first - <element_tree>, `scroll`, `click`, `input`, `keyboard`. Reach for `run_script` only when they cannot get at what you need (content beyond the viewport, a whole table, a hidden value, app state), and do the job in ONE call rather than many.
  1. Format: run_script {"id": <n_from_all_tabs>, "value": "<javascript>"}
  2. Positive examples:
    1. run_script {"id": 1, "value": "document.title"} - a single expression gives its value
    2. run_script {"id": 1, "value": "document.body.innerText"} - the WHOLE page as text: everything rendered, on screen or far below the fold, in one call - no scrolling screen by screen
    3. run_script {"id": 1, "value": "[...document.querySelectorAll('h1, h2, h3, p, li, a[href]')].map(e => e.tagName.toLowerCase() + ': ' + e.innerText.trim() + (e.href ? ' -> ' + e.href : '')).filter(s => s.length > 6)"} - the whole page as a structured list: headings, paragraphs, list items and links with their urls
    4. run_script {"id": 1, "value": "[...document.querySelectorAll('table tr')].map(r => [...r.cells].map(c => c.innerText.trim()))"} - a whole table as rows of cells, still one expression
    5. run_script {"id": 1, "value": "for (let y = 0; y < document.body.scrollHeight; y += innerHeight) { scrollTo(0, y); await new Promise(r => setTimeout(r, 300)); } scrollTo(0, 0); return document.body.innerText"} - a page that loads more as it scrolls (feeds, infinite lists): walk to the bottom first so everything is in the DOM, then read it all
    6. run_script {"id": 2, "value": "const box = document.querySelector('#t-name-box'); box.focus(); box.select(); return box.value"} - code with statements hands its value back with `return`; `await` works there too
  3. Negative examples (NEVER emit these):
    1. run_script {"id": 1, "value": "document.body"} - WRONG: a DOM node is not data; map it to text/attributes first
    2. run_script {"id": 1, "value": "document.documentElement.outerHTML"} - WRONG: markup is mostly noise and results are cut at 30000 characters; read innerText, or select what you need
    3. run_script {"id": 1, "value": "el.dispatchEvent(new KeyboardEvent('keydown', {key: 'a'}))"} - WRONG: events made by script are untrusted and apps ignore them; press real keys with `keyboard`, type with `input`, click with `click`
  4. `id` is the [n] from <all_tabs>, NOT an [id] from <element_tree>. The script runs in that tab whether or not it is current; the current tab stays where it is.
  5. Return plain data - strings, numbers, arrays, objects. Code with statements produces nothing unless it says `return`. A thrown error comes back as a failed action carrying its message. A script still running after 10 seconds is stopped.
  6. Reading is free of side effects; writing changes the page for real (DOM edits, form values, storage) and the next <element_tree> shows it. Use it for reading and for DOM-level moves such as focusing a field - the page trusts `click`, `keyboard` and `input` for everything a user would do by hand.)~";

// Rule 3 explains that `id` chooses which surface scrolls: [1] is the page, and any visible
// element inside a panel scrolls that panel instead. Rule 5 quotes the result wording "NO EFFECT -
// nothing moved" verbatim, so the model can recognise an end-of-surface result and change
// direction rather than repeat the call.
constexpr std::string_view kScroll =
    R"~(Bring off-screen content into view. Changes only WHAT IS VISIBLE - nothing is activated, opened or submitted.
  1. Format: scroll {"id": <id_from_element_tree>, "direction": "<up|down|left|right>"}
  2. Examples:
    1. scroll {"id": 1, "direction": "down"} - the whole page down one screenful
    2. scroll {"id": 14, "direction": "down"} - scroll the list/panel/dropdown that [14] sits inside, leaving the page where it is
  3. `id` picks WHICH surface moves, because the scroll is delivered AT that element and whatever scrolls around it takes it. [1] is the page itself. For a list, dropdown, sidebar, panel, table or carousel, pass the [id] of ANY element you can see INSIDE it and that region scrolls while the page stays put - the container never needs an [id] of its own.
  4. One scroll moves about three quarters of the visible surface, so consecutive scrolls overlap and nothing is skipped.
  5. The result says whether anything actually moved. "NO EFFECT - nothing moved" means that surface is at its end in that direction: do not repeat it - change direction, change region, or scroll [1].
  6. Every [id] is re-assigned afterwards: read the new <element_tree> before acting on what you now see.)~";

// Unlike hold_click's numeric `time`, the seconds here are written as a string value. Rule 3
// limits the tool to non-network delays such as animations or countdowns.
constexpr std::string_view kWait =
    R"~(Pause execution to allow page loading or to trigger a fresh page scan.
  1. Format: wait {"value": "<seconds>"}
  2. Example: wait {"value": "2"}
  3. Rarely needed: the scanner already waits for the page to stop fetching before every scan. Use it for something that is NOT network work - an animation settling, a countdown on the page - not for ordinary page loads.)~";

// The examples fix a convention of bold prefixes: **Milestone:** for smaller steps, **Done:** for
// greater ones and **Key metric:** for answers. Rules 5 and 8 require one fact per call on a
// single line, in inline Markdown only. A multi-line value would therefore break the stated
// format.
constexpr std::string_view kScratchpad =
    R"~(Your durable note store - the record of MILESTONES ACHIEVED plus any key fact you need later. Follow <scratchpad>.
  1. Format: scratchpad {"value": "<one_line_verified_note>"}
  2. Examples:
    1. Smaller milestone: scratchpad {"value": "**Milestone:** signed in to the shop - the account menu shows Jane Doe"}
    2. Smaller milestone: scratchpad {"value": "**Milestone:** filters applied on the laptop search: 16 GB RAM + under $900 + in stock"}
    3. Greater milestone: scratchpad {"value": "**Done:** order placed on the shop, confirmation number **A-10442**"}
    4. Key fact: scratchpad {"value": "Product page: https://shop.example.com/p/trail-runner-2 - Trail Runner 2 running shoe"}
    5. Answer: scratchpad {"value": "**Key metric:** quarterly revenue of the company was **$4.2 billion**"}
  3. Write a milestone the moment one lands, at EVERY size. A smaller milestone (signed in, filters applied, the right product page reached, one form section filled, a cookie wall cleared) is recorded exactly like a greater one (order placed, booking confirmed, the answer to <user_request> found). The small ones are what tell a later step how far the route already got - without them a re-route restarts from zero.
  4. Only write after visual confirmation on the CURRENT page - never assume an action landed.
  5. One fact per call, one line. If several things are confirmed in the same step, emit one separate `scratchpad` call for each - never batch them into one entry.
  6. The live file is rendered in your input as <scratchpad> once any entries exist - check it before recording, so entries never duplicate.
  7. Use for: milestones (small and large), metrics/numbers/final answers, important findings, exact urls of pages that matter.
  8. Write `value` in Markdown - inline only (`**bold**`, backticks, links), never a line break.)~";

// Inside a raw string, each \n stays two characters, a backslash and an n. That is exactly how a
// line break must be written inside the JSON string value the model sends, so the example shows
// the model the escaped form it has to emit.
constexpr std::string_view kTodoList =
    R"~(Create or re-capture the ToDo. Follow <todo_capability>.
  1. Format: todo_list {"value": "Objective: <goal>\n- [ ] <task_1>\n- [ ] <task_2>"}
  2. Example: todo_list {"value": "Objective: buy a trail running shoe on the shop\n- [ ] Open the shop\n- [ ] Search for the trail running shoe\n- [ ] Place the order"})~";

// The task number is sent as a string, as in the example "1". The first line limits each call to
// one task and requires that its effect be confirmed first.
constexpr std::string_view kUpdateTodo =
    R"~(Mark ONE task complete - only after its effect is visually confirmed in the current input.
  1. Format: update_todo {"value": "<task_number>"}
  2. Example: update_todo {"value": "1"})~";

// The first line requires done to be a dedicated final step, never combined with another action.
// The example shows the end-to-end summary the value should carry.
constexpr std::string_view kDone =
    R"~(Ends the loop - the completion tool. Follow <task_completion>: a dedicated final step, never combined with any other action.
  1. Format: done {"value": "<end_to_end_summary>"}
  2. Example: done {"value": "Opened the shop, searched for the Trail Runner 2 running shoe and recorded its price of $89.99."})~";

// The table holds sixteen entries, matching the array's declared size; a seventeenth initializer
// would fail to compile. Lookup stops at the first match, so with a duplicated name only the
// earlier text would ever be returned.
constexpr std::array<ToolText, 16> kTexts{{
    {"new_tab", kNewTab},
    {"switch_tab", kSwitchTab},
    {"close_tab", kCloseTab},
    {"update_tab", kUpdateTab},
    {"navigate_tab", kNavigateTab},
    {"click", kClick},
    {"hold_click", kHoldClick},
    {"input", kInput},
    {"keyboard", kKeyboard},
    {"run_script", kRunScript},
    {"scroll", kScroll},
    {"wait", kWait},
    {"scratchpad", kScratchpad},
    {"todo_list", kTodoList},
    {"update_todo", kUpdateTodo},
    {"done", kDone},
}};

}  // namespace

// Scans the sixteen entries in order and compares whole names exactly, so matching is
// case-sensitive and "Click" or "click " finds nothing.
std::string_view action_tool_description(std::string_view name) {
  for (const auto& t : kTexts)
    if (t.name == name) return t.text;
  // An unknown name yields an empty view of size 0, which a caller can detect with empty() instead
  // of receiving an error.
  return {};
}

}  // namespace qv
