// process_request: the run loop, each step's input, one step with its turn
// rules, and running the step's actions with the writing of its tool slot.
#include <Python.h>

#include <algorithm>
#include <chrono>

#include "agent/conversation_log.hpp"
#include "core/stdout.hpp"
#include "agent/formatter.hpp"
#include "agent/py_record_support.hpp"
#include "agent/py_service.hpp"
#include "agent/record.hpp"
#include "agent/service.hpp"
#include "browser/page_scripts.hpp"
#include "tree/py_scan_driver.hpp"
#include "controller/actions.hpp"
#include "core/fmt.hpp"
#include "core/interrupt.hpp"
#include "core/text.hpp"
#include "llm_provider/note_tools.hpp"
#include "llm_provider/tools.hpp"
#include "llm_provider/tools_calls.hpp"

namespace qv::py {

// ---- small Python helpers ---------------------------------------------------------

Result<bool> stop_requested(PyObject* stop_event) {
  // With no event (None or missing) a run is never stopped; otherwise the event's is_set() result
  // is passed through Python's truth test, and a failure in either the call or the truth test
  // comes back as a Python error.
  if (is_none_or_missing(stop_event)) return false;
  Ref r = Ref::steal(PyObject_CallMethod(stop_event, "is_set", nullptr));
  if (!r) return Error::python();
  int t = PyObject_IsTrue(r.get());
  if (t < 0) return Error::python();
  return t != 0;
}

// Internal and Interrupted errors never count, so callers pass them straight up. Other non-Python
// kinds count as ordinary exceptions. A Python error counts only while the error indicator is
// still set and the raised exception is an Exception subclass, so KeyboardInterrupt or SystemExit
// return false. Call this before error_text_and_clear, which clears that indicator.
bool is_exception_error(const Error& e) {
  if (e.kind == ErrKind::Internal || e.kind == ErrKind::Interrupted) return false;
  if (e.kind != ErrKind::Python) return true;
  return PyErr_Occurred() != nullptr && PyErr_ExceptionMatches(PyExc_Exception) != 0;
}

// Python errors take their text from the raised exception and clear it, so this can run only once
// per error; other kinds return their stored message unchanged.
std::string error_text_and_clear(const Error& e) {
  if (e.kind == ErrKind::Python) return exception_text_and_clear();
  return e.message;
}

namespace {

// PyObject_IsTrue returns -1 when the truth test itself raises, which becomes a Python error here.
Result<bool> truthy(PyObject* o) {
  int t = PyObject_IsTrue(o);
  if (t < 0) return Error::python();
  return t != 0;
}

// PyList_Append takes its own reference to item, so the caller keeps ownership of what it passed
// in.
Status list_append(PyObject* list, PyObject* item) {
  if (PyList_Append(list, item) != 0) return Error::python();
  return ok_status();
}

Status list_append_text(PyObject* list, std::string_view text) {
  Ref s = new_str(text);
  if (!s) return Error::python();
  return list_append(list, s.get());
}

// list[-1] = text
Status set_last(PyObject* list, std::string_view text) {
  // An empty list is left untouched and reports success, so callers that expect a slot to exist
  // must have appended one first.
  Ref s = new_str(text);
  if (!s) return Error::python();
  Py_ssize_t n = PyList_Size(list);
  if (n < 0) return Error::python();
  if (n == 0) return ok_status();
  // PyList_SetItem steals a reference, so one extra is taken here to keep the Ref's own reference
  // balanced when s goes out of scope.
  Py_INCREF(s.get());
  if (PyList_SetItem(list, n - 1, s.get()) != 0) return Error::python();
  return ok_status();
}

// The last element (borrowed), or nullptr for an empty list. Only for
// identity tests: a call into Python may drop the list's reference.
PyObject* last_of(PyObject* list) {
  // A negative size from a failed PyList_Size also yields nullptr, the same as an empty list.
  Py_ssize_t n = PyList_Size(list);
  return n > 0 ? PyList_GetItem(list, n - 1) : nullptr;
}

// list[i] held for as long as it is used (host code run by str() or a truth
// test may change the list); empty when the list has no element i.
Ref item_of(PyObject* list, Py_ssize_t i) {
  if (i < 0 || i >= PyList_Size(list)) return Ref();
  return Ref::borrow(PyList_GetItem(list, i));
}

// m.get(key) as a method call.
Result<Ref> call_get(PyObject* m, const char* key) {
  // The "s" format passes key as one Python str argument, so any object with a get method works,
  // not only a dict.
  Ref r = Ref::steal(PyObject_CallMethod(m, "get", "s", key));
  if (!r) return Error::python();
  return r;
}

Status call_method0(PyObject* obj, const char* name) {
  Ref r = Ref::steal(PyObject_CallMethod(obj, name, nullptr));
  if (!r) return Error::python();
  return ok_status();
}

// The work files: a missing file reads as empty without a word; one that
// cannot be read prints `failure` with the reason and reads as empty.
std::string work_file_text(const ActionContext& ctx, WorkFile which, const char* failure) {
  // read_work_file gives an error, an empty optional for a missing file, or the text; only the
  // error and the invalid UTF-8 cases print, using the caller's failure format with the reason
  // filled in.
  auto text = read_work_file(ctx, which);
  if (!text.ok()) {
    write_stdout(format(failure, text.error().message));
    return {};
  }
  if (!text->has_value()) return {};
  if (!is_valid_utf8(**text)) {
    write_stdout(format(failure, "stream did not contain valid UTF-8"));
    return {};
  }
  return std::move(**text);
}

Status emit(ServiceRecord& s, std::string_view name, const Json* payload = nullptr) {
  // The tool callback may be empty; emit_event receives it as it is.
  return emit_event(s.tool_callback.get(), name, payload);
}

// ---- the tool slot ------------------------------------------------------------------

Status fill_pending_tool_slot(PyObject* tool_responses, const PendingAnswers& p, std::string_view text) {
  // The slot is written only when the last tool response is still the None placeholder, an
  // identity test, so a slot already answered by write_batch_slot is never overwritten; when
  // pending_slot_text gives nothing the None stays in place.
  PyObject* last = last_of(tool_responses);
  if (last == nullptr || last != Py_None) return ok_status();
  auto slot = pending_slot_text(p.calls, p.notes, p.errors, text);
  if (!slot) return ok_status();
  return set_last(tool_responses, *slot);
}

Status write_batch_slot(PyObject* tool_responses, const PendingAnswers& p, const Json& step_result) {
  // Replaces the step's last slot with one text answering every pending call, note and error
  // together with the step result; an empty list is left alone.
  if (PyList_Size(tool_responses) <= 0) return ok_status();
  return set_last(tool_responses, batch_slot_text(p.calls, p.notes, p.errors, step_result));
}

// ---- running a step's actions ---------------------------------------------------------

Status trailing_wait(ServiceRecord& s, double duration) {
  // The wait is cut into slices so a set stop event ends it within about half a second.
  write_stdout(format("Waiting {}s (requested) before next scan...\n", json_value_to_text(Json(duration))));
  double elapsed = 0.0;
  while (elapsed < duration) {
    auto stop = stop_requested(s.stop_event.get());
    if (!stop.ok()) return std::move(stop).error();
    if (*stop) break;
    // Each slice is at most 0.5s and never more than what remains; for a 1.2s request the slices
    // are 0.5, 0.5 and 0.2.
    const double slice = std::max(0.0, std::min(0.5, duration - elapsed));
    // The GIL is released for the sleep so other Python threads, such as the one setting the stop
    // event, can run.
    without_gil([&] { (void)sleep_interruptible(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                          std::chrono::duration<double>(slice))); });
    // A Ctrl-C or signal that arrived during the sleep ends the wait with an error instead of
    // finishing it.
    QV_TRY(raise_if_interrupted());
    // Each pass adds a full 0.5 even after a shorter final slice, so the 1.2s request ends after
    // three passes with elapsed at 1.5.
    elapsed += 0.5;
  }
  return ok_status();
}

// Returns true when the run must end (a stop or done) and false to go on to the next step; stored
// is the exact string record_turn just appended for this step.
Result<bool> run_step_actions(ServiceRecord& s, PyObject* assistant_messages, StepContext& ctx,
                              const std::string& stored, const Json& work_actions, const PendingAnswers& p) {
  PyObject* tool_responses = ctx.tool_responses.get();
  auto stop = stop_requested(s.stop_event.get());
  if (!stop.ok()) return std::move(stop).error();
  // When a stop arrives before any action runs, the step is undone only if the last assistant
  // entry is this step's string and its slot is still None; popping both lists together keeps them
  // the same length.
  if (*stop) {
    Ref last_a = item_of(assistant_messages, PyList_Size(assistant_messages) - 1);
    PyObject* last_t = last_of(tool_responses);
    if (last_a && last_t == Py_None && PyUnicode_Check(last_a.get())) {
      auto text = str_of(last_a.get());
      if (!text.ok()) return std::move(text).error();
      if (*text == stored) {
        QV_TRY(call_method0(assistant_messages, "pop"));
        QV_TRY(call_method0(tool_responses, "pop"));
      }
    }
    write_stdout("\nAgent stopped by user (step discarded - no action ran).\n");
    ctx.status = "incomplete";
    ctx.message = "Stopped by user";
    return true;
  }
  write_stdout("\nExecuting action...\n");
  // The scanner's element mapping is copied under its lock so the actions resolve element
  // references against the latest scan; a poisoned lock becomes a Runtime error.
  auto mapping = locked_call(s.scanner_payload->state, [](ScannerState& st) -> Result<Json> { return st.element_mapping; });
  if (!mapping.ok()) return Error::of(ErrKind::Runtime, kPoisonedText);
  set_element_mapping(*s.action_context, std::move(*mapping));
  auto routed = route_actions(*s.action_context, work_actions);
  // An interrupt is checked before the routing result, so a Ctrl-C raised during the actions wins
  // over whatever the routing returned.
  QV_TRY(raise_if_interrupted());
  if (!routed.ok()) return std::move(routed).error();
  const Json& sr = *routed;

  // Even when the actions were interrupted, the batch slot is written so every call of the step
  // still gets an answer in the conversation.
  if (json_str_or(sr, "status") == "stopped") {
    write_stdout("\nAgent stopped by user (action interrupted).\n");
    QV_TRY(write_batch_slot(tool_responses, p, sr));
    ctx.status = "incomplete";
    ctx.message = "Stopped by user";
    return true;
  }
  // A missing or null summary falls back to "Task completed", and that text becomes the run's
  // success message.
  if (json_str_or(sr, "action") == "done") {
    const Json* summary = json_get(sr, "summary");
    const std::string text =
        summary != nullptr && !summary->is_null() ? json_value_to_text(*summary) : std::string("Task completed");
    write_stdout(format("\nTask Complete: {}\n", text));
    write_stdout("Agent has finished all tasks. Exiting loop.\n");
    QV_TRY(write_batch_slot(tool_responses, p, sr));
    ctx.status = "success";
    ctx.message = text;
    return true;
  }
  QV_TRY(write_batch_slot(tool_responses, p, sr));
  // The trailing wait runs after the slot is written and only when the step result asked for one.
  if (auto wait = trailing_wait_seconds(sr)) QV_TRY(trailing_wait(s, *wait));
  if (json_str_or(sr, "status") == "success") {
    write_stdout("Action executed successfully\n");
    const std::string action = json_str_or(sr, "action");
    if (action == "todo_created") write_stdout("Todo list created\n");
    if (action == "todo_updated") write_stdout("Todo task marked complete\n");
  } else {
    const Json* msg = json_get(sr, "message");
    write_stdout(format("Action result: {}\n", msg != nullptr ? json_value_to_text(*msg) : std::string("Unknown error")));
  }
  // From here on build_step_input no longer marks its input as the first request.
  ctx.first_request_pending = false;
  return false;
}

// ---- one step -------------------------------------------------------------------------

enum class TurnKind { Working, RejectedOnly, NoteOnly };

// One parsed model reply: work_actions and work_calls hold the kept work pairs in matching order,
// note_results answer the note calls, and dropped_done holds the error answers for any done calls
// that were removed.
struct Turn {
  ParsedTurn parsed;
  std::string reply_text;
  std::optional<Json> meta;
  Json work_actions = Json::array();
  std::vector<Json> work_calls;
  std::vector<Json> note_results;
  std::vector<Json> dropped_done;
};

// Records a working, rejected-only or note-only turn (see run_step).
Result<std::string> record_turn(ServiceRecord& s, PyObject* messages, PyObject* assistant_messages, StepContext& ctx,
                                const Turn& t, TurnKind kind) {
  const bool note_only = kind == TurnKind::NoteOnly;
  // The rejected calls are stored alongside the work calls so each of them can get its error
  // answer, except on note-only turns, which store only the parsed calls.
  std::vector<Json> calls = t.parsed.calls;
  if (!note_only) calls.insert(calls.end(), t.parsed.rejected.begin(), t.parsed.rejected.end());
  auto wire = collect_wire_calls(calls);
  if (!wire.ok()) return std::move(wire).error();
  // The stored string carries the reply text, the calls in wire form and any provider meta, so a
  // later step can rebuild this turn from it.
  const std::string stored =
      encode_step_string(t.reply_text, Json(std::move(*wire)), t.meta ? &*t.meta : nullptr);

  const Json view = turn_view(t.parsed.notes, t.reply_text, note_only ? Json::array() : t.work_actions);
  const std::string say = cursor_text(view, note_only);
  if (!say.empty()) {
    (void)locked_call(s.scanner_payload->state, [&](ScannerState& st) -> Status {
      say_in_bubble(st, say);
      return ok_status();
    });
  }
  const std::string view_text = to_json_pretty(view);
  save_conversation_snapshot(s.save_conversation, s.manager->provider, s.manager->model_short_name, messages, view_text,
                             ctx.has_screenshot, ctx.step);

  // Each turn adds exactly one assistant entry and one tool slot, keeping the two lists aligned by
  // index.
  QV_TRY(list_append_text(assistant_messages, stored));
  PendingAnswers p;
  p.calls = t.work_calls;
  p.notes = t.note_results;
  p.errors = error_call_results(t.parsed.rejected);
  p.errors.insert(p.errors.end(), t.dropped_done.begin(), t.dropped_done.end());
  // A note-only turn runs nothing, so its answers are written at once; other turns leave a None
  // placeholder and keep the pending answers in ctx so that run_step_actions, the rejected-only
  // branch or an error path can fill the slot later.
  if (note_only) {
    // Every stored call gets its answer: the dropped `done` calls too.
    std::vector<Json> items = t.note_results;
    items.insert(items.end(), t.dropped_done.begin(), t.dropped_done.end());
    QV_TRY(list_append_text(ctx.tool_responses.get(), json_array_text(items)));
  } else {
    QV_TRY(list_append(ctx.tool_responses.get(), Py_None));
    ctx.pending_answers = p;
  }

  write_stdout(format_response_text(view_text, true) + "\n");
  if (s.text_callback) {
    Ref arg = new_str(format_response_text(view_text, false));
    if (!arg) return Error::python();
    // A failing text callback fails the step with its Python error.
    Ref r = Ref::steal(PyObject_CallFunctionObjArgs(s.text_callback.get(), arg.get(), nullptr));
    if (!r) return Error::python();
  }
  Json payload = Json::object();
  // Note-only turns report an empty tool list because no action will run.
  payload["tools"] = note_only ? Json::array() : Json(action_tools(view_text));
  QV_TRY(emit(s, "received", &payload));
  if (!note_only) {
    for (const Json& r : t.parsed.rejected) {
      const Json* name = json_get(r, "name");
      write_stdout(format("invalid tool call '{}' - error returned to the model\n",
                          json_value_to_text(name != nullptr ? *name : Json())));
    }
  }
  return stored;
}

// Ends the run as incomplete with the given message; it always returns true.
Result<bool> end_run(StepContext& ctx, const char* message) {
  ctx.status = "incomplete";
  ctx.message = message;
  return true;
}

// Returns true to end the run and false to go on; ctx carries the counters and the final status
// between steps.
Result<bool> run_step(ServiceRecord& s, const std::string& header_task, PyObject* messages,
                      PyObject* assistant_messages, StepContext& ctx) {
  PyObject* tool_responses = ctx.tool_responses.get();
  if (ctx.has_screenshot) write_stdout("Screenshot sent to LLM (annotated)\n");
  auto stop = stop_requested(s.stop_event.get());
  if (!stop.ok()) return std::move(stop).error();
  if (*stop) {
    ctx.status = "incomplete";
    ctx.message = "Stopped by user";
    return true;
  }

  auto msgs = to_json(messages);
  if (!msgs.ok()) return std::move(msgs).error();
  // A single non-list value is wrapped in a one-element array so the provider always receives a
  // list.
  Json list = msgs->is_array() ? std::move(*msgs) : Json::array({std::move(*msgs)});
  std::optional<std::string> shot = ctx.has_screenshot ? ctx.screenshot : std::nullopt;
  // The model call runs without the GIL, which is why the interrupt check follows it directly.
  Result<Json> sent = without_gil([&] { return send_with_fallback(*s.manager, list, shot); });
  QV_TRY(raise_if_interrupted());
  // Any send failure becomes a Generic error, which is_exception_error counts as an exception, so
  // run_request ends the run with status error instead of propagating it.
  if (!sent.ok()) return Error::of(ErrKind::Generic, sent.error().message);
  const Json reply = std::move(*sent);

  if (s.token_callback) {
    auto usage = read_last_usage(*s.manager);
    if (!usage.ok()) return std::move(usage).error();
    Ref u = from_json(*usage);
    if (!u) return Error::python();
    Ref r = Ref::steal(PyObject_CallFunctionObjArgs(s.token_callback.get(), u.get(), nullptr));
    // A failing token callback goes through callback_failure, whose result decides whether the
    // step goes on.
    if (!r) QV_TRY(callback_failure());
  }

  // A stop set while the model was answering throws the reply away before anything is recorded.
  stop = stop_requested(s.stop_event.get());
  if (!stop.ok()) return std::move(stop).error();
  if (*stop) {
    write_stdout("\nAgent stopped by user (response discarded).\n");
    ctx.status = "incomplete";
    ctx.message = "Stopped by user";
    return true;
  }
  // The compression controller may act on the lists before this turn is added to them.
  QV_TRY(controller_maybe_trigger(s.compression_controller.get(), assistant_messages, tool_responses, header_task));
  write_stdout("LLM response received\n");
  if (s.save_conversation) save_raw_response(true, to_json_pretty(reply), ctx.step);

  const bool fast = s.speed == "fast";
  // Fast mode uses the memory tool and quality mode uses reasoning as the note tool; calls to it
  // never count as work.
  const char* note_tool = fast ? "memory" : "reasoning";
  const Json* calls_value = json_get(reply, "tool_calls");
  Turn t;
  t.parsed = tool_calls_to_steps(calls_value != nullptr ? *calls_value : Json(), note_fields_for(s.speed),
                                 fast ? fast_tool_names() : quality_tool_names());
  const Json* text = json_get(reply, "text");
  // Reply text is kept only when truthy, and with surrounding whitespace trimmed.
  if (text != nullptr && json_truthy(*text)) t.reply_text = std::string(trim_ws(json_value_to_text(*text)));
  if (const Json* meta = json_get(reply, "provider_meta")) t.meta = *meta;

  // Note pairs and work pairs.
  std::vector<Json> note_ids;
  std::vector<std::pair<Json, Json>> work;
  // Actions and calls are paired by index up to the shorter list, so any unmatched extra entries
  // are ignored.
  const size_t pairs = std::min(t.parsed.actions.size(), t.parsed.calls.size());
  for (size_t i = 0; i < pairs; ++i) {
    const Json& action = t.parsed.actions[i];
    const Json& call = t.parsed.calls[i];
    if (json_str_or(action, "type") == note_tool) {
      note_ids.push_back(call_id_of(call));
    } else {
      work.emplace_back(action, call);
    }
  }
  t.note_results = ok_results(note_ids);

  // A `done` among other calls on a model with asynchronous tool calls.
  const bool async = async_tools_of(s.manager->home_record);
  const bool has_done = std::any_of(work.begin(), work.end(),
                                    [](const auto& w) { return json_str_or(w.first, "type") == "done"; });
  // For example, an async model sending [click, done] drops the done with an error answer and
  // still runs the click; a done with one rejected call is dropped too, while a lone done, or any
  // done on a model without async tools, runs.
  if (async && work.size() + t.parsed.rejected.size() > 1 && has_done) {
    std::vector<std::pair<Json, Json>> kept;
    for (auto& w : work) {
      if (json_str_or(w.first, "type") == "done") {
        write_stdout("`done` bundled with other actions: ignored, it must be the only call of its turn\n");
        t.dropped_done.push_back(result_item(
            call_id_of(w.second),
            "error: done ignored, it must be the only call of its turn. This turn's other actions ran; verify them on "
            "the next input, then call done alone."));
      } else {
        kept.push_back(std::move(w));
      }
    }
    work = std::move(kept);
  }
  for (auto& w : work) {
    t.work_actions.push_back(w.first);
    t.work_calls.push_back(w.second);
  }

  // Any work resets both the no-call and the idle counters.
  if (!work.empty()) {
    ctx.no_call_turns = 0;
    ctx.idle_steps = 0;
    auto stored = record_turn(s, messages, assistant_messages, ctx, t, TurnKind::Working);
    if (!stored.ok()) return std::move(stored).error();
    auto outcome = run_step_actions(s, assistant_messages, ctx, *stored, t.work_actions, *ctx.pending_answers);
    // Errors that are not Exceptions (Ctrl-C, SystemExit, internal) pass straight up; an Exception
    // from the actions is printed, answered in the pending slot, and the run continues.
    if (outcome.ok() || !is_exception_error(outcome.error())) return outcome;
    const std::string why = error_text_and_clear(outcome.error());
    write_stdout(format("Error processing action: {}\n", why));
    QV_TRY(fill_pending_tool_slot(tool_responses, *ctx.pending_answers, format("error: {}", why)));
    ctx.first_request_pending = false;
    return false;
  }
  if (!t.parsed.rejected.empty()) {
    auto stored = record_turn(s, messages, assistant_messages, ctx, t, TurnKind::RejectedOnly);
    if (!stored.ok()) return std::move(stored).error();
    ctx.no_call_turns = sat_i32(static_cast<double>(ctx.no_call_turns) + 1);
    // Nothing runs on a rejected-only turn, so the None placeholder is replaced at once with the
    // note answers followed by the errors.
    std::vector<Json> items = ctx.pending_answers->notes;
    items.insert(items.end(), ctx.pending_answers->errors.begin(), ctx.pending_answers->errors.end());
    QV_TRY(set_last(tool_responses, json_array_text(items)));
    write_stdout(format("no valid tool call this turn ({}/3)\n", ctx.no_call_turns));
    // The counter is consecutive: working steps reset it, so it takes three invalid turns in a row
    // to end the run.
    if (ctx.no_call_turns >= 3) return end_run(ctx, "Model kept sending invalid tool calls (3 consecutive turns)");
    ctx.first_request_pending = false;
    return false;
  }
  if (!note_ids.empty()) {
    ctx.idle_steps = sat_i32(static_cast<double>(ctx.idle_steps) + 1);
    // Only on async-tools models: the sixth consecutive note-only step ends the run.
    if (async && ctx.idle_steps > 5) {
      ctx.status = "incomplete";
      ctx.message = format(
          "{} steps in a row without an action on an async-tools model: the route dropped the async tool flags (see "
          "the raw responses), so the model can only emit one call per turn.",
          ctx.idle_steps);
      return true;
    }
    // From the third consecutive note-only step on, every note call is answered with the nudge
    // instead of a plain success.
    if (ctx.idle_steps > 2) {
      Json nudge = Json::object();
      nudge["status"] = "success";
      nudge["action"] = note_tool;
      nudge["message"] =
          format("{} steps in a row without an action: call a tool that does the work in this turn.", ctx.idle_steps);
      t.note_results = same_text_results(note_ids, to_json_pretty(nudge));
    }
    auto stored = record_turn(s, messages, assistant_messages, ctx, t, TurnKind::NoteOnly);
    if (!stored.ok()) return std::move(stored).error();
    ctx.first_request_pending = false;
    return false;
  }
  // Text-only and empty replies share the no-call counter with rejected-only turns.
  ctx.no_call_turns = sat_i32(static_cast<double>(ctx.no_call_turns) + 1);
  if (!t.reply_text.empty()) {
    write_stdout(format("message had no tool calls - asking the model to act ({}/3)\n", ctx.no_call_turns));
    if (ctx.no_call_turns >= 3) return end_run(ctx, "Model kept responding without calling any tool (3 consecutive turns)");
    const std::string stored = encode_step_string(t.reply_text, Json::array(), t.meta ? &*t.meta : nullptr);
    save_conversation_snapshot(s.save_conversation, s.manager->provider, s.manager->model_short_name, messages,
                               t.reply_text, ctx.has_screenshot, ctx.step);
    QV_TRY(list_append_text(assistant_messages, stored));
    Json msg = Json::object();
    msg["message"] = "no tool called";
    // A text-only reply still gets an assistant entry and a matching slot, so the lists stay
    // aligned.
    QV_TRY(list_append_text(tool_responses, format("<tool_response>\n{}\n</tool_response>", to_json_pretty(msg))));
    ctx.first_request_pending = false;
    return false;
  }
  write_stdout(format("empty response from the model - retrying ({}/3)\n", ctx.no_call_turns));
  if (ctx.no_call_turns >= 3) return end_run(ctx, "Could not get a valid model response (3 consecutive failures)");
  // An empty reply adds no entries, and the step number is taken back so the retry reuses it and
  // does not count toward the 100-step limit.
  ctx.step -= 1;
  return false;
}

// ---- step input -------------------------------------------------------------------------

Result<Ref> build_step_input(ServiceRecord& s, const std::string& task, const std::string& header_task,
                             const std::string& tag, PyObject* assistant_messages, StepContext& ctx) {
  struct ScanData {
    std::string tree;
    std::optional<std::string> image;
    std::string tabs;
  };
  // The scan's tree, image and tab text are copied under the scanner lock in one call so they come
  // from the same state.
  auto data = locked_call(s.scanner_payload->state, [](ScannerState& st) -> Result<ScanData> {
    return ScanData{st.element_tree_text, st.annotated_image, st.all_tabs_text};
  });
  if (!data.ok()) return Error::of(ErrKind::Runtime, data.error().message);
  auto seconds = locked_call(s.scanner_payload->state, [](ScannerState& st) -> Result<double> { return st.last_scan_seconds; });
  if (!seconds.ok()) return Error::of(ErrKind::Runtime, seconds.error().message);

  // Fast mode never sends the screenshot even when the scan made one.
  std::optional<std::string> shot = s.speed == "fast" ? std::nullopt : data->image;
  const std::string timing = format("total time - {}s", fixed(*seconds, 2));
  if (shot) {
    write_stdout(format("Image captured - annotated: {} chars ({})\n", shot->size(), timing));
  } else if (s.speed == "fast") {
    write_stdout(format("Tree only - fast mode sends no screenshot ({})\n", timing));
  } else {
    write_stdout(format("NO IMAGE - annotated image is None! ({})\n", timing));
  }

  const std::string todo = work_file_text(*s.action_context, WorkFile::Todo, "Error reading todo file: {}\n");
  const std::string scratch =
      work_file_text(*s.action_context, WorkFile::Milestone, "Error reading scratchpad file: {}\n");
  StepTextParts parts;
  parts.tree = data->tree;
  parts.tabs = data->tabs;
  parts.todo = todo;
  parts.scratchpad = scratch;
  parts.task = task;
  parts.tag = tag;
  parts.first_request = ctx.first_request_pending;
  parts.headless = s.headless;
  parts.screenshot = shot.has_value();
  const std::string user_text = step_user_text(parts);

  std::vector<StoredStep> steps;
  PyObject* tool_responses = ctx.tool_responses.get();
  // The lengths are read again at every element: str() and truth tests run
  // host code, which may change either list.
  for (Py_ssize_t i = 0; i < PyList_Size(assistant_messages); ++i) {
    StoredStep step;
    Ref entry = item_of(assistant_messages, i);
    // An element that has vanished ends the walk early.
    if (!entry) break;
    auto raw = str_of(entry.get());
    if (!raw.ok()) return std::move(raw).error();
    step.raw = std::move(*raw);
    // A slot becomes the step's answer only when it exists and is truthy; a None or empty slot
    // leaves the answer empty.
    if (Ref slot = item_of(tool_responses, i)) {
      auto t = truthy(slot.get());
      if (!t.ok()) return std::move(t).error();
      if (*t) {
        auto text = str_of(slot.get());
        if (!text.ok()) return std::move(text).error();
        step.slot = std::move(*text);
      }
    }
    steps.push_back(std::move(step));
  }
  Json list = step_message_list(s.system_prompt, header_task, steps, user_text);
  // Prompt-cache marks are added only for these two providers.
  if (s.manager->provider == "anthropic" || s.manager->provider == "openrouter") mark_prompt_cache(list);
  Ref messages = from_json(list);
  if (!messages) return Error::python();
  // The new list is published as last_messages; the previous one is moved out and lives in
  // published until this function returns, outside the lock.
  auto published = s.lists.lock([&](RunLists& l) {
    Ref old = std::move(l.last_messages);
    l.last_messages = messages;
    return old;
  });
  if (!published.ok()) return std::move(published).error();
  // ctx takes the screenshot only once the input is fully built, so run_step sends exactly what
  // went into these messages.
  ctx.has_screenshot = shot.has_value();
  ctx.screenshot = std::move(shot);
  return messages;
}

// ---- resume -------------------------------------------------------------------------------

struct RunSetup {
  // The tag starts as user_request and resume switches it to updated_user_request.
  Ref assistant_messages;
  std::string header_task;
  std::string tag = "user_request";
};

// Rebuilds the two lists from the prior history; the tool list is cut or padded to the step count,
// so for 3 prior steps and 2 saved responses it becomes [r1, r2, None].
Status resume(ServiceRecord& s, PyObject* prior_steps, const std::string& task, RunSetup& run, StepContext& ctx) {
  PyObject* prior = s.prior_history.get();
  Ref a = Ref::steal(PySequence_List(prior_steps));
  if (!a) return Error::python();
  const Py_ssize_t n = PyList_Size(a.get());
  Ref t = Ref::steal(PyList_New(0));
  if (!t) return Error::python();
  auto p = call_get(prior, "tool_responses");
  if (!p.ok()) return std::move(p).error();
  auto p_true = truthy(p->get());
  if (!p_true.ok()) return std::move(p_true).error();
  if (*p_true && n > 0) {
    Ref it = Ref::steal(PyObject_GetIter(p->get()));
    if (!it) return Error::python();
    // Only as many responses as there are steps are taken; extra saved responses are left unread.
    while (PyList_Size(t.get()) < n) {
      Ref item = Ref::steal(PyIter_Next(it.get()));
      if (!item) {
        if (PyErr_Occurred()) return Error::python();
        break;
      }
      QV_TRY(list_append(t.get(), item.get()));
    }
  }
  while (PyList_Size(t.get()) < n) QV_TRY(list_append(t.get(), Py_None));
  // A resumed run never sends the first-request form of the input.
  ctx.first_request_pending = false;
  run.tag = "updated_user_request";
  auto prior_task = call_get(prior, "task");
  if (!prior_task.ok()) return std::move(prior_task).error();
  auto task_true = truthy(prior_task->get());
  if (!task_true.ok()) return std::move(task_true).error();
  // The header keeps the prior run's task when there is one; otherwise it stays the new task.
  if (*task_true) {
    auto text = str_of(prior_task->get());
    if (!text.ok()) return std::move(text).error();
    run.header_task = std::move(*text);
  }
  // When the last prior step is unanswered and holds the previous-run mark, its slot becomes the
  // block carrying the new request.
  if (n > 0 && last_of(t.get()) == Py_None) {
    Ref last_step = item_of(a.get(), n - 1);
    auto last = str_of(last_step.get());
    if (!last.ok()) return std::move(last).error();
    if (last->find(kPreviousRunMark) != std::string::npos) {
      std::vector<std::string> steps, slots;
      for (Py_ssize_t i = 0; i < n; ++i) {
        Ref step = item_of(a.get(), i);
        Ref slot = item_of(t.get(), i);
        if (!step || !slot) break;
        auto st = str_of(step.get());
        if (!st.ok()) return std::move(st).error();
        steps.push_back(std::move(*st));
        // Only string slots are collected, so slots may be shorter than steps when some are None.
        if (PyUnicode_Check(slot.get())) {
          auto sl = str_of(slot.get());
          if (!sl.ok()) return std::move(sl).error();
          slots.push_back(std::move(*sl));
        }
      }
      QV_TRY(set_last(t.get(), updated_request_block(previous_run_block_number(steps, slots), task)));
    }
  }
  write_stdout(format("Resumed memory: {} prior step(s) loaded\n", static_cast<int64_t>(n)));
  run.assistant_messages = std::move(a);
  ctx.tool_responses = std::move(t);
  return ok_status();
}

}  // namespace

// ---- the run loop ------------------------------------------------------------------------

namespace {

// Each call starts from fresh lists unless the prior history has assistant messages to resume
// from.
Result<Ref> run_request(ServiceRecord& s, PyObject* task_obj) {
  auto task_text = str_of(task_obj);
  if (!task_text.ok()) return std::move(task_text).error();
  const std::string task = std::move(*task_text);
  RunSetup run;
  StepContext ctx;
  run.assistant_messages = Ref::steal(PyList_New(0));
  ctx.tool_responses = Ref::steal(PyList_New(0));
  if (!run.assistant_messages || !ctx.tool_responses) return Error::python();
  // The controller is reset before resume fills the lists.
  QV_TRY(controller_reset(s.compression_controller.get()));
  run.header_task = task;
  if (s.prior_history) {
    auto am = call_get(s.prior_history.get(), "assistant_messages");
    if (!am.ok()) return std::move(am).error();
    auto resume_it = truthy(am->get());
    if (!resume_it.ok()) return std::move(resume_it).error();
    if (*resume_it) QV_TRY(resume(s, am->get(), task, run, ctx));
  }
  write_stdout(format("\nProcessing with {}\n", s.manager->model_short_name));
  QV_TRY(emit(s, "run_start"));

  // A is borrowed from run.assistant_messages, which holds it for the whole loop.
  PyObject* A = run.assistant_messages.get();
  for (;;) {
    auto stop = stop_requested(s.stop_event.get());
    if (!stop.ok()) return std::move(stop).error();
    if (*stop) {
      write_stdout("\nAgent stopped by user.\n");
      ctx.status = "incomplete";
      ctx.message = "Stopped by user";
      break;
    }
    // Pending compression is applied to the lists before the next step is built from them.
    QV_TRY(controller_apply_pending(s.compression_controller.get(), A, ctx.tool_responses.get()));
    ctx.step = sat_add(ctx.step, 1);
    // The 101st increment ends the run; empty replies undo their increment, so only recorded steps
    // count.
    if (ctx.step > 100) {
      write_stdout("\nMax step limit reached (100). Exiting agent loop.\n");
      ctx.status = "incomplete";
      ctx.message = "Reached the 100-step limit without finishing";
      break;
    }
    Json turn = Json::object();
    turn["hasImage"] = true;
    QV_TRY(emit(s, "turn", &turn));
    write_stdout(format("\n{}\n", std::string(60, '=')));
    write_stdout(format("Step {}: Scanning snapshot.\n", ctx.step));

    // A scan that fails with an Exception ends the run with status error; other errors pass
    // straight up.
    auto scanned = run_scan(*s.scanner_payload);
    if (!scanned.ok()) {
      if (!is_exception_error(scanned.error())) return std::move(scanned).error();
      const std::string why = error_text_and_clear(scanned.error());
      write_stdout(format("Error processing request: {}\n", why));
      ctx.status = "error";
      ctx.message = format("could not read the page: {}", why);
      break;
    }
    stop = stop_requested(s.stop_event.get());
    if (!stop.ok()) return std::move(stop).error();
    if (*stop) {
      ctx.status = "incomplete";
      ctx.message = "Stopped by user";
      break;
    }
    auto messages = build_step_input(s, task, run.header_task, run.tag, A, ctx);
    if (!messages.ok()) return std::move(messages).error();
    // Pending answers are cleared each step so the error path below only fills this step's slot.
    ctx.pending_answers.reset();
    auto outcome = run_step(s, run.header_task, messages->get(), A, ctx);
    if (outcome.ok()) {
      if (*outcome) break;
      continue;
    }
    if (!is_exception_error(outcome.error())) return std::move(outcome).error();
    const std::string why = error_text_and_clear(outcome.error());
    write_stdout(format("Error processing request: {}\n", why));
    // The slot is filled only if the step had already recorded a working or rejected-only turn.
    if (ctx.pending_answers)
      QV_TRY(fill_pending_tool_slot(ctx.tool_responses.get(), *ctx.pending_answers, format("error: {}", why)));
    ctx.status = "error";
    ctx.message = why;
    break;
  }

  (void)locked_call(s.scanner_payload->state, [](ScannerState& st) -> Status {
    // The browser session is closed on every loop exit that reaches here.
    quit_session(st);
    return ok_status();
  });
  if (ctx.status == "error") {
    Json e = Json::object();
    e["text"] = "llm service not responding";
    QV_TRY(emit(s, "error", &e));
  } else if (ctx.status == "incomplete" && to_lower_unicode(ctx.message).find("stop") != std::string::npos) {
    Json e = Json::object();
    e["text"] = "agent interrupted";
    QV_TRY(emit(s, "error", &e));
  }
  QV_TRY(emit(s, "run_end"));
  QV_TRY(controller_finish_run(s.compression_controller.get()));
  Ref tool_responses = ctx.tool_responses;
  // The run's lists replace the published ones; the old pair is returned out of the lock and
  // released after it.
  auto stored = s.lists.lock([&](RunLists& l) {
    std::pair<Ref, Ref> old{std::move(l.assistant_messages), std::move(l.tool_responses)};
    l.assistant_messages = run.assistant_messages;
    l.tool_responses = tool_responses;
    return old;
  });
  if (!stored.ok()) return std::move(stored).error();

  // The returned dict holds only the final status and message strings.
  Ref result = Ref::steal(PyDict_New());
  Ref status = new_str(ctx.status);
  Ref message = new_str(ctx.message);
  if (!result || !status || !message) return Error::python();
  if (PyDict_SetItemString(result.get(), "status", status.get()) != 0 ||
      PyDict_SetItemString(result.get(), "message", message.get()) != 0)
    return Error::python();
  return result;
}

}  // namespace

Result<Ref> process_request(ServiceRecord& s, PyObject* task_obj) {
  // Only errors that are not Exceptions close the session here; run_request already closes it on
  // every run that reaches the end of its loop.
  auto r = run_request(s, task_obj);
  // Ended by an exception that is not an Exception (Ctrl-C, a signal
  // handler's SystemExit): the DevTools connection goes with the run, so that
  // no wait that was given up leaves a half-read reply behind; the next scan
  // reconnects. The rest of the run's end is skipped, as for any exception.
  if (!r.ok() && !is_exception_error(r.error())) {
    (void)locked_call(s.scanner_payload->state, [](ScannerState& st) -> Status {
      quit_session(st);
      return ok_status();
    });
  }
  return r;
}

}  // namespace qv::py
