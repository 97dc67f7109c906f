// The AgentService record and the run behind process_request. Everything
// here runs on the calling thread with the GIL held, except the browser
// launch, the scan, the model call and the sleeps.
#pragma once
#include <Python.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/conversation_log.hpp"
#include "controller/action_context.hpp"
#include "core/json.hpp"
#include "core/lock.hpp"
#include "llm_provider/manager.hpp"
#include "python/binding.hpp"
#include "browser/py_scanner_object.hpp"

namespace qv::py {

// The three members behind the list properties; guarded by the service lock.
struct RunLists {
  Ref assistant_messages;
  Ref tool_responses;
  Ref last_messages;  // a list, or None
};

struct ServiceRecord {
  std::string speed;  // "fast" or "quality"
  std::string system_prompt;
  std::unique_ptr<ActionContext> action_context;
  Ref llm_manager;                              // the Python LLMManager
  LLMManager* manager = nullptr;                // its payload
  Ref scanner;                                  // the Python BrowserScanner
  BrowserScannerPayload* scanner_payload = nullptr;  // its payload
  Ref compression_controller;
  Ref stop_event;     // may be empty
  Ref text_callback;  // may be empty
  Ref tool_callback;  // may be empty
  Ref token_callback; // may be empty
  Ref prior_history;  // a dict, or empty
  Poisonable<RunLists> lists;
  uint16_t browser_port = 9222;
  bool headless = false;
  bool save_conversation = false;
  LogFolders log_folders;  // held while the service lives (when it saves)
};

// The answers a step still owes, kept so a later failure answers every call.
struct PendingAnswers {
  std::vector<Json> calls;   // work calls
  std::vector<Json> notes;   // note results
  std::vector<Json> errors;  // error results
};

// What process_request lends each step.
struct StepContext {
  Ref tool_responses;
  int64_t step = 0;
  bool first_request_pending = true;
  int32_t no_call_turns = 0;
  int32_t idle_steps = 0;
  bool has_screenshot = false;
  std::optional<std::string> screenshot;
  std::optional<PendingAnswers> pending_answers;
  std::string status = "incomplete";
  std::string message = "Agent stopped before completing the task";
};

// process_request(task): the {"status", "message"} dict, or an error.
Result<Ref> process_request(ServiceRecord& s, PyObject* task);

// The stop event's is_set() as a truth value (false without an event).
Result<bool> stop_requested(PyObject* stop_event);
// A Python error that is an Exception (not only a BaseException).
bool is_exception_error(const Error& e);
// The text of an error; a raised Python exception is fetched and cleared.
std::string error_text_and_clear(const Error& e);

}  // namespace qv::py
