// Message dicts, conversation snapshots, agent events and the calls into
// the host package.
#include <Python.h>

#include "agent/conversation_log.hpp"
#include "core/stdout.hpp"
#include "agent/py_record_support.hpp"
#include "core/fmt.hpp"

namespace qv::py {

namespace {

// Copies the UTF-8 bytes with their explicit length, so a str with embedded NUL characters keeps
// them. A str that cannot be encoded leaves a Python error set, and that error is returned.
Result<std::string> text_of_str(PyObject* s) {
  Py_ssize_t n = 0;
  const char* p = PyUnicode_AsUTF8AndSize(s, &n);
  if (p == nullptr) return Error::python();
  return std::string(p, static_cast<size_t>(n));
}

// PyDict_SetItemString adds its own reference to value, so the caller keeps its Ref. A failed set
// is reported as the pending Python error.
Status set_item(PyObject* dict, const char* key, PyObject* value) {
  if (PyDict_SetItemString(dict, key, value) != 0) return Error::python();
  return ok_status();
}

// m.get(key, dflt) as a method call; nullptr dflt passes only the key.
Ref call_get(PyObject* m, const char* key, PyObject* dflt) {
  // Looks up `get` as an attribute instead of reading the dict directly, so any mapping-like
  // message works and its own get runs. An empty Ref returned from here means a Python error is
  // set.
  Ref k = new_str(key);
  if (!k) return {};
  Ref getter = Ref::steal(PyObject_GetAttrString(m, "get"));
  if (!getter) return {};
  // With no default this is m.get(key), so a plain dict that lacks the key gives None.
  return Ref::steal(dflt != nullptr ? PyObject_CallFunctionObjArgs(getter.get(), k.get(), dflt, nullptr)
                                    : PyObject_CallFunctionObjArgs(getter.get(), k.get(), nullptr));
}

// The upper-cased role of a message ("?" when m.get itself raises).
Result<std::string> role_of(PyObject* m) {
  Ref q = new_str("?");
  if (!q) return Error::python();
  Ref role = call_get(m, "role", q.get());
  // Only a raise from get is swallowed here; errors from str() or upper() below still propagate.
  // Example: {'role': 'tool'} gives "TOOL", and a dict without a role gives the default "?".
  if (!role) {
    PyErr_Clear();
    return std::string("?");
  }
  // str() comes first so that a role that is not a str still yields text before upper() is called.
  Ref s = Ref::steal(PyObject_Str(role.get()));
  if (!s) return Error::python();
  Ref up = Ref::steal(PyObject_CallMethod(s.get(), "upper", nullptr));
  if (!up) return Error::python();
  return text_of_str(up.get());
}

// Builds one snapshot entry from the upper-cased role and the rendered content. Tool calls are
// added as JSON only when the check below does not return first.
Result<SnapshotMessage> read_message(PyObject* m) {
  SnapshotMessage out;
  auto role = role_of(m);
  if (!role.ok()) return std::move(role).error();
  out.role = std::move(role).value();
  Ref empty = new_str("");
  if (!empty) return Error::python();
  Ref content = call_get(m, "content", empty.get());
  if (!content) return Error::python();
  auto text = render_message_content(content.get());
  if (!text.ok()) return std::move(text).error();
  out.content = std::move(text).value();
  // SYSTEM messages, and TOOL messages whose rendered content is exactly "ok", return before
  // tool_calls is read, so their tool_calls keep the default value.
  if (out.role == "SYSTEM" || (out.role == "TOOL" && out.content == "ok")) return out;
  // There is no default, so a dict without tool_calls gives None. None is falsy and leaves
  // out.tool_calls unset.
  Ref calls = call_get(m, "tool_calls", nullptr);
  if (!calls) return Error::python();
  // PyObject_IsTrue returns -1 on error. An empty list is falsy and is not serialised.
  int truthy = PyObject_IsTrue(calls.get());
  if (truthy < 0) return Error::python();
  if (truthy) {
    auto j = to_json(calls.get());
    if (!j.ok()) return std::move(j).error();
    out.tool_calls = std::move(j).value();
  }
  return out;
}

// Reads any iterable of messages in order. The first message that fails aborts the whole read, and
// the entries already read are dropped.
Result<std::vector<SnapshotMessage>> read_messages(PyObject* messages) {
  std::vector<SnapshotMessage> out;
  Ref it = Ref::steal(PyObject_GetIter(messages));
  if (!it) return Error::python();
  while (Ref m = Ref::steal(PyIter_Next(it.get()))) {
    auto msg = read_message(m.get());
    if (!msg.ok()) return std::move(msg).error();
    out.push_back(std::move(msg).value());
  }
  // PyIter_Next returns null both at the end and on error, so only a pending error marks a
  // failure.
  if (PyErr_Occurred()) return Error::python();
  return out;
}

// Calls obj.name(*args) and drops the result. A nullptr in args is sent as None.
Status call_method(PyObject* obj, const char* name, std::initializer_list<PyObject*> args) {
  Ref fn = Ref::steal(PyObject_GetAttrString(obj, name));
  if (!fn) return Error::python();
  Ref tup = Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(args.size())));
  if (!tup) return Error::python();
  Py_ssize_t i = 0;
  for (PyObject* a : args) {
    PyObject* v = a != nullptr ? a : Py_None;
    // PyTuple_SetItem steals a reference, so each element gets its own incref before it is handed
    // to the tuple.
    Py_INCREF(v);
    if (PyTuple_SetItem(tup.get(), i++, v) != 0) return Error::python();
  }
  Ref res = Ref::steal(PyObject_Call(fn.get(), tup.get(), nullptr));
  if (!res) return Error::python();
  return ok_status();
}

// Returns a borrowed None with no reference added. It is only used where the callee takes its own
// reference: PyTuple_Pack, a dict set, or call arguments.
PyObject* or_none(PyObject* o) { return o != nullptr ? o : Py_None; }

}  // namespace

// ---- message dicts -----------------------------------------------------------

Status set_role_user(PyObject* dict) {
  Ref v = new_str("user");
  if (!v) return Error::python();
  return set_item(dict, "role", v.get());
}

Status set_content_text(PyObject* dict, std::string_view text) {
  Ref v = new_str(text);
  if (!v) return Error::python();
  return set_item(dict, "content", v.get());
}

// An empty item means creating it already failed with a Python error, and that error is passed on.
// Otherwise the dict adds its own reference, and item's is released on return.
Status set_content_item(PyObject* dict, Ref item) {
  if (!item) return Error::python();
  return set_item(dict, "content", item.get());
}

// ---- conversation logs -------------------------------------------------------

Result<std::string> render_message_content(PyObject* content) {
  // A str is returned as it is, a list is joined line by line, and any other value goes through
  // str().
  if (PyUnicode_Check(content)) return text_of_str(content);
  if (PyList_Check(content)) {
    std::string out;
    bool first = true;
    Ref key = new_str("text");
    if (!key) return Error::python();
    Ref it = Ref::steal(PyObject_GetIter(content));
    if (!it) return Error::python();
    while (Ref e = Ref::steal(PyIter_Next(it.get()))) {
      // Non-dict entries are skipped without a separator, but a dict without "text" still adds
      // one. Example: ['x', {'text':'a'}, {'type':'image'}, {'text':'b'}] gives "a\n\nb".
      if (!PyDict_Check(e.get())) continue;
      if (!first) out.push_back('\n');
      first = false;
      // Held while str() runs host code that may change the dict.
      Ref t = Ref::borrow(PyDict_GetItemWithError(e.get(), key.get()));
      // GetItemWithError returns null without setting an error when the key is missing, so only a
      // set error aborts.
      if (!t) {
        if (PyErr_Occurred()) return Error::python();
        continue;
      }
      auto s = str_of(t.get());
      if (!s.ok()) return std::move(s).error();
      out += *s;
    }
    // Tells whether the loop ended at the end of the list or because PyIter_Next raised.
    if (PyErr_Occurred()) return Error::python();
    return out;
  }
  return str_of(content);
}

void save_conversation_snapshot(bool enabled, std::string_view provider, std::string_view model,
                                PyObject* messages, std::string_view response, bool screenshot_sent,
                                int64_t n) {
  // When saving is disabled, the messages are not even read.
  if (!enabled) return;
  auto msgs = read_messages(messages);
  // A read failure is printed with the exception text, which is then cleared, so the caller's run
  // continues without a snapshot.
  if (!msgs.ok()) {
    write_stdout(format("Error saving conversation snapshot: {}\n", exception_text_and_clear()));
    return;
  }
  save_snapshot_file(n, snapshot_text(provider, model, n, *msgs, screenshot_sent, response));
}

// ---- agent events -------------------------------------------------------------

Status emit_event(PyObject* tool_callback, std::string_view name, const Json* payload) {
  // A null or None callback means the event is not sent, and the payload is not converted.
  if (tool_callback == nullptr || tool_callback == Py_None) return ok_status();
  Ref arg;
  if (payload != nullptr) {
    arg = from_json(*payload);
    // A payload that cannot be converted drops the event quietly instead of failing the run.
    if (!arg) {
      PyErr_Clear();
      return ok_status();
    }
  } else {
    // With no payload, None is sent as the second argument.
    arg = Ref::steal(none());
  }
  Ref n = new_str(name);
  if (!n) {
    PyErr_Clear();
    return ok_status();
  }
  Ref res = Ref::steal(PyObject_CallFunctionObjArgs(tool_callback, n.get(), arg.get(), nullptr));
  // When the callback raises, the Status returned is whatever callback_failure gives back.
  if (!res) return callback_failure();
  return ok_status();
}

// ---- host package ---------------------------------------------------------------

std::optional<std::string> host_browser_profile_dir(PyObject* browser_profile) {
  // Each step runs only if the previous one gave a result, so a failure anywhere in the chain
  // lands in the single check below.
  Ref mod = Ref::steal(PyImport_ImportModule("Kestova"));
  Ref fn = mod ? Ref::steal(PyObject_GetAttrString(mod.get(), "browser_profile_dir")) : Ref();
  Ref res = fn ? Ref::steal(PyObject_CallFunctionObjArgs(fn.get(), or_none(browser_profile), nullptr)) : Ref();
  // A result that is not a str is treated like a failure: any pending error is cleared and no
  // directory is returned.
  if (!res || !PyUnicode_Check(res.get())) {
    PyErr_Clear();
    return std::nullopt;
  }
  auto s = text_of_str(res.get());
  if (!s.ok()) {
    PyErr_Clear();
    return std::nullopt;
  }
  return std::move(s).value();
}

Result<Ref> new_compression_controller(PyObject* llm_manager, PyObject* manager_type,
                                       PyObject* token_callback, PyObject* stop_event,
                                       PyObject* dump_builder, PyObject* synthetic_entry) {
  // The module and class are looked up again on every call.
  Ref mod = Ref::steal(PyImport_ImportModule("Kestova.memory_compression.controller"));
  if (!mod) return Error::python();
  Ref cls = Ref::steal(PyObject_GetAttrString(mod.get(), "CompressionController"));
  if (!cls) return Error::python();
  // PyTuple_Pack takes its own references, so or_none's borrowed None is safe here. The order is
  // manager, manager type, token callback, stop event.
  Ref args = Ref::steal(PyTuple_Pack(4, or_none(llm_manager), or_none(manager_type), or_none(token_callback),
                                     or_none(stop_event)));
  if (!args) return Error::python();
  Ref kw = Ref::steal(PyDict_New());
  if (!kw) return Error::python();
  // QV_TRY returns the failing Status at once. The two hooks go in as keyword arguments, each None
  // when null.
  QV_TRY(set_item(kw.get(), "dump_builder", or_none(dump_builder)));
  QV_TRY(set_item(kw.get(), "synthetic_entry", or_none(synthetic_entry)));
  Ref ctl = Ref::steal(PyObject_Call(cls.get(), args.get(), kw.get()));
  if (!ctl) return Error::python();
  return ctl;
}

Status controller_reset(PyObject* controller) { return call_method(controller, "reset", {}); }

Status controller_finish_run(PyObject* controller) { return call_method(controller, "finish_run", {}); }

Status controller_apply_pending(PyObject* controller, PyObject* assistant_messages, PyObject* tool_responses) {
  // The third positional argument here is always None. maybe_trigger passes the task in that
  // position instead.
  return call_method(controller, "apply_pending", {assistant_messages, tool_responses, Py_None});
}

Status controller_maybe_trigger(PyObject* controller, PyObject* assistant_messages, PyObject* tool_responses,
                                std::string_view task) {
  // The task must be turned into a Python str before the call. If that fails, the controller is
  // not called.
  Ref t = new_str(task);
  if (!t) return Error::python();
  return call_method(controller, "maybe_trigger", {assistant_messages, tool_responses, t.get()});
}

Result<Ref> import_own_module() {
  // The packaged module path is tried first, then the top-level name.
  Ref mod = Ref::steal(PyImport_ImportModule("Kestova.web.quorvel"));
  if (mod) return mod;
  PyErr_Clear();  // the first import's error is discarded
  mod = Ref::steal(PyImport_ImportModule("quorvel"));
  if (!mod) return Error::python();
  return mod;
}

Result<CompressionHooks> own_compression_hooks() {
  auto mod = import_own_module();
  if (!mod.ok()) return std::move(mod).error();
  CompressionHooks h;
  // Both hooks are required. A missing attribute returns its AttributeError, and no partial hooks
  // are returned.
  h.dump_builder = Ref::steal(PyObject_GetAttrString(mod->get(), "compression_dump"));
  if (!h.dump_builder) return Error::python();
  h.synthetic_entry = Ref::steal(PyObject_GetAttrString(mod->get(), "compression_entry"));
  if (!h.synthetic_entry) return Error::python();
  return h;
}

}  // namespace qv::py
