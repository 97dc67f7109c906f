// Python entries of the conversation record: the nine module functions and
// the AgentResponseFormatter class.
#include <Python.h>

#include "python/binding.hpp"
#include "python/entries.hpp"
#include "python/macros.hpp"
#include "python/types.hpp"

namespace qv::py {
namespace {

#define QV_STUB(fn, callable, required, ...)                                                              \
  PyObject* fn(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {                  \
    return parse_then_not_built(callable, {__VA_ARGS__}, required, args, nargs, kwnames,                 \
                                callable " (conversation record)");                                      \
  }

QV_STUB(f_compression_dump, "compression_dump", 4, "assistant_messages", "tool_responses", "k", "task")
QV_STUB(f_compression_entry, "compression_entry", 2, "step_k_entry", "handoff_text")
QV_STUB(f_decode_step, "decode_step", 1, "raw")
QV_STUB(f_encode_step, "encode_step", 2, "text", "calls", "meta")
QV_STUB(f_decode_results, "decode_results", 0, "raw")
QV_STUB(f_encode_results, "encode_results", 0, "results")
QV_STUB(f_wire_calls_from, "wire_calls_from", 0, "calls")
QV_STUB(f_snapshot_turn, "snapshot_turn", 2, "text", "calls")
QV_STUB(f_looks_native, "_looks_native", 1, "raw")
QV_STUB(f_extract_tools, "AgentResponseFormatter.extract_tools", 1, "normalized_response")
QV_STUB(f_format_response, "AgentResponseFormatter.format_response", 1, "normalized_response", "include_action")
#undef QV_STUB

// ---- AgentResponseFormatter ---------------------------------------------------
PyObject* formatter_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return entry([&]() -> PyObject* {
    if (!parse_tuple("AgentResponseFormatter.__new__", {}, 0, args, kwargs, nullptr)) return nullptr;
    allocfunc alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
    PyObject* o = alloc ? alloc(type, 0) : PyType_GenericAlloc(type, 0);
    if (o) {
      reinterpret_cast<PayloadObject*>(o)->payload = nullptr;
      reinterpret_cast<PayloadObject*>(o)->destroy = nullptr;
    }
    return o;
  });
}

int formatter_finish(PyTypeObject* t) {
  Json emojis = Json::object();
  emojis["thinking"] = "\U0001F9E0 Thinking";
  emojis["next_goal"] = "\U0001F3AF Next Goal";
  emojis["memory"] = "\U0001F4BE Memory";
  emojis["action"] = "\u26A1 Action";
  Ref d = from_json(emojis);
  if (!d) return -1;
  return PyObject_SetAttrString(reinterpret_cast<PyObject*>(t), "FIELD_EMOJIS", d.get());
}

PyMethodDef kMethods[] = {
    {"extract_tools", QV_FASTCALL(f_extract_tools), QV_FAST_FLAGS | METH_STATIC,
     "extract_tools(normalized_response)\n--\n\n"
     "Pull this turn's tools from the parsed action block, in execution\n"
     "order, for the frontend tool-flow chain."},
    {"format_response", QV_FASTCALL(f_format_response), QV_FAST_FLAGS | METH_STATIC,
     "format_response(normalized_response, include_action=False)\n--\n\n"
     "Format normalized JSON response into readable terminal output with\n"
     "emojis. include_action: If True, include the action block (terminal);\n"
     "if False, omit it (frontend stream)."},
    {nullptr, nullptr, 0, nullptr},
};

const ClassItem kItems[] = {{&kMethods[0], nullptr}, {&kMethods[1], nullptr}};

PyType_Slot kSlots[] = {
    {Py_tp_doc, const_cast<char*>("AgentResponseFormatter()\n--\n\n")},
    {Py_tp_new, reinterpret_cast<void*>(formatter_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(payload_dealloc)},
    {0, nullptr},
};

PyType_Spec kSpec = {"builtins.AgentResponseFormatter", sizeof(PayloadObject), 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE,
                     kSlots};

}  // namespace

ClassInfo agent_response_formatter_class() {
  return {&kSpec, kItems, sizeof(kItems) / sizeof(kItems[0]), formatter_finish};
}

PyMethodDef def_compression_dump = {
    "compression_dump", QV_FASTCALL(f_compression_dump), QV_FAST_FLAGS,
    "compression_dump(assistant_messages, tool_responses, k, task)\n--\n\n"
    "Main-driver flavor of memory_compression's build_dump: steps [0..k] in the\n"
    "compressor prompt's <input> format, mixed-generation aware. MAIN-THREAD\n"
    "ONLY: snapshots the list content into one string so the worker thread\n"
    "never reads the live lists."};
PyMethodDef def_compression_entry = {
    "compression_entry", QV_FASTCALL(f_compression_entry), QV_FAST_FLAGS,
    "compression_entry(step_k_entry, handoff_text)\n--\n\n"
    "(entry, tool_slot) replacing entries [0..k] after a handoff lands: ONE\n"
    "content-only native assistant turn carrying the wrapped handoff, paired\n"
    "with the plain-string note slot. step_k_entry is unused \u2014 signature parity\n"
    "with the controller's default."};
PyMethodDef def_decode_step = {"decode_step", QV_FASTCALL(f_decode_step), QV_FAST_FLAGS, "decode_step(raw)\n--\n\n"};
PyMethodDef def_encode_step = {"encode_step", QV_FASTCALL(f_encode_step), QV_FAST_FLAGS,
                               "encode_step(text, calls, meta=None)\n--\n\n"};
PyMethodDef def_decode_results = {"decode_results", QV_FASTCALL(f_decode_results), QV_FAST_FLAGS,
                                  "decode_results(raw=None)\n--\n\n"};
PyMethodDef def_encode_results = {"encode_results", QV_FASTCALL(f_encode_results), QV_FAST_FLAGS,
                                  "encode_results(results=None)\n--\n\n"};
PyMethodDef def_wire_calls_from = {"wire_calls_from", QV_FASTCALL(f_wire_calls_from), QV_FAST_FLAGS,
                                   "wire_calls_from(calls=None)\n--\n\n"};
PyMethodDef def_snapshot_turn = {"snapshot_turn", QV_FASTCALL(f_snapshot_turn), QV_FAST_FLAGS,
                                 "snapshot_turn(text, calls)\n--\n\n"};
PyMethodDef def_looks_native = {"_looks_native", QV_FASTCALL(f_looks_native), QV_FAST_FLAGS,
                                "_looks_native(raw)\n--\n\n"};

}  // namespace qv::py
