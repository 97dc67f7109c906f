// Python entries of the conversation record: the nine module functions and
// the AgentResponseFormatter class.
#include <Python.h>

#include "agent/formatter.hpp"
#include "agent/py_record_support.hpp"
#include "agent/record.hpp"
#include "python/binding.hpp"
#include "python/entries.hpp"
#include "python/macros.hpp"
#include "python/types.hpp"

namespace qv::py {
namespace {

// Parses a fast call into `out` (borrowed, nullptr when not given).
#define QV_PARSE(callable, required, ...)                                                           \
  PyObject* out[std::initializer_list<const char*>{__VA_ARGS__}.size()] = {};                       \
  if (!parse_fast(callable, {__VA_ARGS__}, required, args, nargs, kwnames, out)) return Error::python()

// JSON of an argument: None (or not given) -> `dflt`.
Result<Json> json_or(PyObject* o, Json dflt) {
  // None and an argument that was not given both yield dflt. Any other value goes through to_json,
  // and its error propagates.
  if (is_none_or_missing(o)) return dflt;
  return to_json(o);
}

Result<Ref> py_list(const std::vector<Json>& items) {
  // The list is created at full size, and each slot is then filled by PyList_SetItem, which steals
  // the reference; that is why release() is used.
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(items.size())));
  if (!list) return Error::python();
  for (size_t i = 0; i < items.size(); ++i) {
    Ref v = from_json(items[i]);
    if (!v) return Error::python();
    if (PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), v.release()) != 0) return Error::python();
  }
  return list;
}

Result<Ref> py_text(std::string_view s) {
  Ref r = new_str(s);
  if (!r) return Error::python();
  return r;
}

// str(o) when o is truthy, else the empty text.
Result<std::string> truthy_str(PyObject* o) {
  // An argument that was not given (nullptr) is treated like a falsy value.
  if (o == nullptr) return std::string();
  int t = PyObject_IsTrue(o);
  if (t < 0) return Error::python();
  // Example: None, "", 0 and [] all give the empty text; anything else is str()'d.
  if (t == 0) return std::string();
  return str_of(o);
}

PyObject* f_compression_dump(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return entry([&]() -> Result<Ref> {
    // All four arguments are required; out[0..3] are borrowed references passed straight on.
    QV_PARSE("compression_dump", 4, "assistant_messages", "tool_responses", "k", "task");
    return compression_dump(out[0], out[1], out[2], out[3]);
  });
}

PyObject* f_compression_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return entry([&]() -> Result<Ref> {
    QV_PARSE("compression_entry", 2, "step_k_entry", "handoff_text");
    return compression_entry(out[1]);  // step_k_entry is never read
  });
}

PyObject* f_decode_step(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return entry([&]() -> Result<Ref> {
    QV_PARSE("decode_step", 1, "raw");
    auto raw = str_of(out[0]);
    if (!raw.ok()) return std::move(raw).error();
    // The parsed step is reshaped into a dict with the keys content, tool_calls and meta.
    ParsedStep p = parse_step(*raw);
    Json d = Json::object();
    d["content"] = std::move(p.text);
    d["tool_calls"] = std::move(p.tool_calls);
    d["meta"] = std::move(p.meta);
    Ref r = from_json(d);
    if (!r) return Error::python();
    return r;
  });
}

PyObject* f_encode_step(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return entry([&]() -> Result<Ref> {
    QV_PARSE("encode_step", 2, "text", "calls", "meta");
    // A falsy text becomes "" and calls of None become []. Meta stays optional, so a pointer is
    // passed only when a value is present.
    auto text = truthy_str(out[0]);
    if (!text.ok()) return std::move(text).error();
    auto calls = json_or(out[1], Json::array());
    if (!calls.ok()) return std::move(calls).error();
    std::optional<Json> meta;
    // Only None or an absent meta yields nullptr, so an empty dict still reaches
    // encode_step_string as a value.
    if (!is_none_or_missing(out[2])) {
      auto m = to_json(out[2]);
      if (!m.ok()) return std::move(m).error();
      meta = std::move(m).value();
    }
    return py_text(encode_step_string(*text, *calls, meta ? &*meta : nullptr));
  });
}

PyObject* f_decode_results(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return entry([&]() -> Result<Ref> {
    // raw is optional; an absent or falsy raw decodes the empty text.
    QV_PARSE("decode_results", 0, "raw");
    auto raw = truthy_str(out[0]);
    if (!raw.ok()) return std::move(raw).error();
    return py_list(decode_tool_slot(*raw));
  });
}

PyObject* f_encode_results(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return entry([&]() -> Result<Ref> {
    QV_PARSE("encode_results", 0, "results");
    auto v = json_or(out[0], Json::array());
    if (!v.ok()) return std::move(v).error();
    std::vector<Json> items;
    // A list supplies its elements. Any other truthy value, for example {"a": 1}, becomes a
    // one-item list, and falsy values give [].
    if (v->is_array()) {
      items.assign(v->begin(), v->end());
    } else if (json_truthy(*v)) {
      items.push_back(std::move(v).value());
    }
    return py_text(json_array_text(items));
  });
}

PyObject* f_wire_calls_from(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return entry([&]() -> Result<Ref> {
    QV_PARSE("wire_calls_from", 0, "calls");
    auto v = json_or(out[0], Json::array());
    if (!v.ok()) return std::move(v).error();
    std::vector<Json> calls;
    // A non-list calls value is dropped and an empty list is collected.
    if (v->is_array()) calls.assign(v->begin(), v->end());
    auto wire = collect_wire_calls(calls);
    if (!wire.ok()) return std::move(wire).error();  // KeyError("'id'") / KeyError("'name'")
    return py_list(*wire);
  });
}

PyObject* f_snapshot_turn(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return entry([&]() -> Result<Ref> {
    QV_PARSE("snapshot_turn", 2, "text", "calls");
    std::string text;
    // Unlike truthy_str, only None maps to "" here; for example, 0 becomes "0".
    if (!is_none_or_missing(out[0])) {
      auto s = str_of(out[0]);
      if (!s.ok()) return std::move(s).error();
      text = std::move(s).value();
    }
    auto calls = json_or(out[1], Json::array());
    if (!calls.ok()) return std::move(calls).error();
    return py_text(to_json_pretty(legacy_view(text, *calls)));
  });
}

PyObject* f_looks_native(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return entry([&]() -> Result<Ref> {
    QV_PARSE("_looks_native", 1, "raw");
    auto raw = str_of(out[0]);
    if (!raw.ok()) return std::move(raw).error();
    return Ref::steal(new_bool(looks_native(*raw)));
  });
}

PyObject* f_extract_tools(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return entry([&]() -> Result<Ref> {
    QV_PARSE("AgentResponseFormatter.extract_tools", 1, "normalized_response");
    auto text = str_of(out[0]);
    // str_of leaves a Python exception set. It must be cleared before a normal value is returned,
    // because a result returned with a pending exception is an error in CPython.
    if (!text.ok()) {
      PyErr_Clear();  // an unprintable argument gives no tools
      return py_list({});
    }
    return py_list(action_tools(*text));
  });
}

PyObject* f_format_response(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return entry([&]() -> Result<Ref> {
    QV_PARSE("AgentResponseFormatter.format_response", 1, "normalized_response", "include_action");
    // include_action is converted before the text, so a bad flag is reported first; it defaults to
    // false when not given.
    auto include = to_bool(out[1], "include_action", false);
    if (!include.ok()) return std::move(include).error();
    auto text = str_of(out[0]);
    if (!text.ok()) return std::move(text).error();
    return py_text(format_response_text(*text, *include));
  });
}

#undef QV_PARSE

// ---- AgentResponseFormatter ---------------------------------------------------
PyObject* formatter_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return entry([&]() -> PyObject* {
    // The constructor takes no positional or keyword arguments.
    if (!parse_tuple("AgentResponseFormatter.__new__", {}, 0, args, kwargs, nullptr)) return nullptr;
    // The type's own tp_alloc slot is used when it is set, which matters for subclasses (the type
    // is a base type); otherwise generic allocation is used.
    allocfunc alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
    PyObject* o = alloc ? alloc(type, 0) : PyType_GenericAlloc(type, 0);
    if (o) {
      // Both fields are nulled so that payload_dealloc finds no payload to release.
      reinterpret_cast<PayloadObject*>(o)->payload = nullptr;
      reinterpret_cast<PayloadObject*>(o)->destroy = nullptr;
    }
    return o;
  });
}

// Publishes key-to-label pairs as the FIELD_EMOJIS class attribute; on a failure, -1 is returned
// with the Python error set.
int formatter_finish(PyTypeObject* t) {
  Json emojis = Json::object();
  for (const auto& [key, label] : kFieldEmojis) emojis[std::string(key)] = std::string(label);
  Ref d = from_json(emojis);
  if (!d) return -1;
  return PyObject_SetAttrString(reinterpret_cast<PyObject*>(t), "FIELD_EMOJIS", d.get());
}

// Both methods are static, so they can be called on the class without an instance. The list ends
// with a null sentinel.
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

// Covers the two real methods, not the sentinel; the count is derived from this array's size.
const ClassItem kItems[] = {{&kMethods[0], nullptr}, {&kMethods[1], nullptr}};

PyType_Slot kSlots[] = {
    {Py_tp_doc, const_cast<char*>("AgentResponseFormatter()\n--\n\n")},
    {Py_tp_new, reinterpret_cast<void*>(formatter_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(payload_dealloc)},
    {0, nullptr},
};

// Instances use the PayloadObject layout, and the type can be subclassed.
PyType_Spec kSpec = {"builtins.AgentResponseFormatter", sizeof(PayloadObject), 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE,
                     kSlots};

}  // namespace

ClassInfo agent_response_formatter_class() {
  // Bundles the spec, the items and their count, and the hook that sets FIELD_EMOJIS.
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
// Each docstring starts "name(args)\n--\n\n", the form CPython reads as the callable's text
// signature.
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
