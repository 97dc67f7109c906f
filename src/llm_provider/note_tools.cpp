// The note tools' texts. One character outside ASCII: the arrow U+2192.
#include "llm_provider/note_tools.hpp"

namespace qv {
namespace {

// The description of the `thinking` argument in the default (non-fast) note. It names three forms
// (FULL, RECOVERY, BRIEF) and the route-step case in which the field is omitted or passed as "".
constexpr std::string_view kThinkingField =
    R"~(Your reasoning, written for your future self, not for the user. Not every step: think in bursts. Follow <thinking>: "JUDGE: ... UNDERSTAND: ... DECIDE: ... ROUTE: 1. ... 2. ... 3. ..." (FULL) when there is no route, it is used up, or a new page appeared; a short freeform paragraph (RECOVERY) after a guard failed on the page; 1-3 judgment lines (BRIEF) on a surprise that leaves the route standing. Omit it (or pass "") on a route step: the previous "Next:" named this action, its visible-change guard holds on the current page, and every named target resolves to exactly one [id].)~";

// The description of the `memory` argument. It requires a verdict on the previous step judged on
// the current page, then key context and a Targets line of freshly resolved ids.
constexpr std::string_view kMemoryField =
    R"~(Follow <memory>. Open with the verdict on the previous step, judged on the CURRENT page (<element_tree> + screenshot), never on what a tool result claims: "Last step worked: <what the page shows>", "Last step failed: <what the page shows instead>" or "Last step unclear: <what is ambiguous, and what would settle it>". First step: "Task start." Then the key context (site/page state and the tab; a tool used, its purpose and important result) and, on any step that touches UI, the Targets line: "Targets: id N (tag/role/visible text), ..." resolved from the CURRENT <element_tree> before acting. 2-4 tight lines.)~";

// The description of the `next_goal` argument. It forbids naming a later target by id because ids
// are reassigned on every scan.
constexpr std::string_view kNextGoalField =
    R"~(Follow <next_goal>: "Doing: <this step> (ToDo: <task_name>). If <visible change the next page must show> → Next: <action on a target named by NAME/ROLE | think: <decision to make>>." Never name a successor target by [id]: ids are re-assigned every scan. On a route step, "Doing" is the next line of the ROUTE and "Next:" the line after it.)~";

// The single `next_goal` description used in fast mode. It merges the Memory, Reasoning, Doing and
// Next sections into one text and states that no screenshot is sent.
constexpr std::string_view kFastNextGoalField =
    R"~(Your one note for this step, in labeled sections (see <next_goal>): "Memory: <verdict on the previous step judged on the CURRENT input (worked / failed / unclear; first step: Task start), key context, Targets: id N (tag/role/visible text) resolved from the CURRENT <element_tree>>. Reasoning: <one line, only when a decision was made>. Doing: <this step> (ToDo: <task_name>). If <the change the next input must show> → Next: <action on a target named by NAME/ROLE | think: <decision>>." Judge on the CURRENT <element_tree> alone (fast mode sends no screenshot) and name what in the tree each verdict rests on. Never name a successor target by [id]: ids are re-assigned every scan. 3-5 tight lines.)~";

// The description of the `reasoning` tool. It must be the first call of each step, has no effect
// beyond returning `ok`, and is replayed in the agent history. Its three worked examples show a
// route step, a FULL thinking that ends in a ROUTE, and a recovery.
constexpr std::string_view kReasoningDescription =
    R"~(Your notes to yourself for this step. Call it FIRST in every step, then the calls that do the work, all in the same turn. The harness does nothing with it (its result is just `ok`), but the call is replayed in <agent_history>, so your future self can read the reasoning behind every step.
- `memory` and `next_goal` are filled every step. `thinking` is not: you think in bursts (see <thinking>). A FULL thinking ends with a ROUTE of the next 2-5 steps, each an action on a target named by NAME/ROLE with its visible-change guard; on each step of that route omit `thinking` (or pass ""), and think again only when the route is used up, a guard fails on the page, a new page appears, or the route said "think". A page that shows exactly what the guard predicted is confirmation, not new information: it goes into `memory`, never into a new thinking or a new ROUTE.
- Every step, thinking or not, resolves the route's named targets to fresh [id]s from the CURRENT <element_tree> and locks them in `memory`'s Targets line before acting. A target that resolves to 0 or 2+ ids, or is not rendered on the screenshot, means this step thinks.
- A step may be `reasoning` alone when you need to think before you act (it costs a fresh scan); the next step then does the work. Do not chain several such steps.
- Not used on the `done` step: `done` is always the only call of its turn.
- Format: reasoning {"thinking": "", "memory": "...", "next_goal": "..."}
- Examples:
  1. Route step (no thinking; "Doing" is the next route line):
     reasoning {"memory": "Last step worked: the shop's home page loaded in the current tab as predicted, the search box is empty. Targets: id 4 (searchbox 'Search products').", "next_goal": "Doing: search for the trail running shoe and submit (ToDo: Find the shoe). If the results page lists the trail running shoe → Next: think: pick the right result."}
  2. New surface (FULL thinking, ends with the ROUTE):
     reasoning {"thinking": "JUDGE: PASS, the compose dialog of the web mail opened as predicted. UNDERSTAND: known: To, Subject and Message Body are empty and visible; assumed: Send sits below the body. DECIDE: fill To, Subject and body in one batch with enter false; guard: the body shows the flight text. ROUTE: 1. input To, Subject and body → the body shows the flight text. 2. click the Send button → think: verify the sent mail and mark the ToDo.", "memory": "Last step worked: compose dialog open, guard held. Targets: id 12 (textbox 'To'), id 14 (textbox 'Subject'), id 20 (textbox 'Message Body').", "next_goal": "Doing: fill To, Subject and body (ToDo: Send flight email). If the body shows the flight text → Next: click the Send button."}
  3. Recovery after a failed guard:
     reasoning {"thinking": "Failed: the To field is still empty after input on id 74; the screenshot shows the caret in the Subject field. Wrong belief: that compose focuses To on open; it focused Subject. Narrowest fix: click the To field first, then input. Guard: the To field shows the address. Route holds after this.", "memory": "Last step failed: To field empty, focus was in Subject. Correction carried: click a field before typing into it in this compose dialog. Targets: id 74 (textbox 'To').", "next_goal": "Doing: click the To field and input anna@example.com (ToDo: Send flight email). If the To field shows anna@example.com → Next: input the subject."})~";

// The description of the `memory` tool used in fast mode. It has one field, `next_goal`, and no
// thinking field, and it tells the model to judge from the element tree alone.
constexpr std::string_view kMemoryDescription =
    R"~(Your one note for this step. Call it FIRST in every step, then the calls that do the work, all in the same turn. The harness does nothing with it (its result is just `ok`), but the call is replayed in <agent_history>, so your future self can read what you knew and planned at every step.
- One field, `next_goal`, filled every step, in labeled sections (see <next_goal>): "Memory:" (the verdict on the previous step judged on the CURRENT input, the key context, the Targets line resolved from the CURRENT <element_tree>), "Reasoning:" (one line, only when a decision was made), "Doing:" (this step, with its ToDo task), "If <change> → Next: <named action | think: <decision>>".
- There is no thinking field: the reasoning stays silent (see <silent_reasoning>). No screenshot is sent in this mode: judge on the <element_tree> alone and name what in the tree each verdict rests on.
- A step may be `memory` alone when you must think before you act (it costs a fresh scan); do not chain several such steps. Not used on the `done` step: `done` is always the only call of its turn.
- Format: memory {"next_goal": "Memory: ... Targets: ... Doing: ... (ToDo: ...). If ... → Next: ..."}
- Example:
  memory {"next_goal": "Memory: worked: the shop's home page loaded as predicted; the tree shows the site's searchbox with no value; current tab 1. Targets: id 4 (searchbox 'Search products'). Doing: search for the trail running shoe and submit (ToDo: Find the shoe). If the results page lists the trail running shoe → Next: think: pick the right result."})~";

}  // namespace

// Built once on first use, as a function-local static; every later call returns the same object.
// The three fields are thinking, memory and next_goal.
const DescribedArgs& reasoning_fields() {
  static const DescribedArgs f = {
      {"thinking", std::string(kThinkingField)},
      {"memory", std::string(kMemoryField)},
      {"next_goal", std::string(kNextGoalField)},
  };
  return f;
}

// Fast mode's argument set holds only next_goal, described by the fast text.
const DescribedArgs& memory_fields() {
  static const DescribedArgs f = {{"next_goal", std::string(kFastNextGoalField)}};
  return f;
}

const Json& reasoning_tool() {
  // Built once on first use from reasoning_fields(). The fifth argument to make_tool, "thinking",
  // is passed only for this tool and not for memory_tool.
  static const Json t = make_tool("reasoning", {}, kReasoningDescription, reasoning_fields(), "thinking");
  return t;
}

// Built without the fifth argument that reasoning_tool passes, over memory_fields().
const Json& memory_tool() {
  static const Json t = make_tool("memory", {}, kMemoryDescription, memory_fields());
  return t;
}

// Only a speed of exactly "fast" selects the one-field memory set. Any other value, including an
// empty or differently cased one, gets the three reasoning fields.
const DescribedArgs& note_fields_for(std::string_view speed) {
  return speed == "fast" ? memory_fields() : reasoning_fields();
}

}  // namespace qv
