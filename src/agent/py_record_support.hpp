// Conversation-record operations over Python values: the compression hooks,
// message-dict builders, conversation snapshots, agent events and the calls
// into the host package. All run with the GIL held.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "python/binding.hpp"

namespace qv::py {

// ---- compression hooks -------------------------------------------------------
// The text the host's compressor reads for entries 0..k of both lists.
Result<Ref> compression_dump(PyObject* assistant_messages, PyObject* tool_responses, PyObject* k,
                             PyObject* task);
// The (entry, tool_slot) tuple replacing entries 0..k after a handoff.
Result<Ref> compression_entry(PyObject* handoff_text);

// ---- message dicts -----------------------------------------------------------
Status set_role_user(PyObject* dict);
Status set_content_text(PyObject* dict, std::string_view text);
// The dict takes over `item`.
Status set_content_item(PyObject* dict, Ref item);

// ---- conversation logs -------------------------------------------------------
// A message's content as the log shows it.
Result<std::string> render_message_content(PyObject* content);
// Writes conversation/conversation_{n}.txt for the message list sent at step
// n and prints the outcome; never raises. Does nothing when !enabled.
void save_conversation_snapshot(bool enabled, std::string_view provider, std::string_view model,
                                PyObject* messages, std::string_view response, bool screenshot_sent,
                                int64_t n);

// ---- agent events -------------------------------------------------------------
// tool_callback(name, payload); payload nullptr -> None. A missing callback,
// a payload that cannot be converted and an Exception raised by the callback
// leave the run untouched; anything else it raises (KeyboardInterrupt,
// SystemExit) is returned, still set, to end the run at once.
Status emit_event(PyObject* tool_callback, std::string_view name, const Json* payload);

// ---- host package ---------------------------------------------------------------
// Kestova.browser_profile_dir(browser_profile): the profile directory when
// the host gives a str; anything else (no host, no function, an exception,
// another type) gives none.
std::optional<std::string> host_browser_profile_dir(PyObject* browser_profile);
// Kestova.memory_compression.controller.CompressionController(
//   llm_manager, manager_type, token_callback, stop_event,
//   dump_builder=..., synthetic_entry=...). nullptr callbacks pass None.
Result<Ref> new_compression_controller(PyObject* llm_manager, PyObject* manager_type,
                                       PyObject* token_callback, PyObject* stop_event,
                                       PyObject* dump_builder, PyObject* synthetic_entry);
// controller.reset() / finish_run(); result discarded.
Status controller_reset(PyObject* controller);
Status controller_finish_run(PyObject* controller);
// controller.apply_pending(assistant_messages, tool_responses, None)
Status controller_apply_pending(PyObject* controller, PyObject* assistant_messages,
                                PyObject* tool_responses);
// controller.maybe_trigger(assistant_messages, tool_responses, task)
Status controller_maybe_trigger(PyObject* controller, PyObject* assistant_messages,
                                PyObject* tool_responses, std::string_view task);

// The system's own module: Kestova.web.quorvel, else quorvel (the first
// import's error is discarded; the second one's is returned).
Result<Ref> import_own_module();
struct CompressionHooks {
  Ref dump_builder;     // compression_dump
  Ref synthetic_entry;  // compression_entry
};
// compression_dump and compression_entry of the own module.
Result<CompressionHooks> own_compression_hooks();

}  // namespace qv::py
