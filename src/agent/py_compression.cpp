// The compression hooks served to the host's controller, and the host's
// handoff functions they call.
#include <Python.h>

#include <limits>

#include "agent/compression.hpp"
#include "agent/py_record_support.hpp"

namespace qv::py {

namespace {

constexpr const char* kHandoffModule = "Kestova.memory_compression.agent.service";

// A function of the host's compression service module, looked up once per
// process; a failed import or lookup leaves the cell empty for a retry.
Result<PyObject*> compression_service_function(OnceCell& cell, const char* name) {
  PyObject* fn = cell.get_or_init([name]() -> PyObject* {
    Ref mod = Ref::steal(PyImport_ImportModule(kHandoffModule));
    if (!mod) return nullptr;
    return PyObject_GetAttrString(mod.get(), name);
  });
  if (fn == nullptr) return Error::python();
  return fn;
}

OnceCell g_extract_handoff;
OnceCell g_wrap_handoff;

// Calls fn(text) and reads a str result (None allowed when `none_ok`).
Result<std::optional<std::string>> call_text_function(PyObject* fn, const char* name,
                                                      std::string_view text, bool none_ok) {
  Ref arg = new_str(text);
  if (!arg) return Error::python();
  Ref res = Ref::steal(PyObject_CallFunctionObjArgs(fn, arg.get(), nullptr));
  if (!res) return Error::python();
  if (none_ok && res.get() == Py_None) return std::optional<std::string>();
  if (!PyUnicode_Check(res.get())) {
    PyErr_Format(PyExc_TypeError, "%s() must return %s", name, none_ok ? "str or None" : "str");
    return Error::python();
  }
  Py_ssize_t n = 0;
  const char* p = PyUnicode_AsUTF8AndSize(res.get(), &n);
  if (p == nullptr) return Error::python();
  return std::optional<std::string>(std::string(p, static_cast<size_t>(n)));
}

Result<std::optional<std::string>> lookup_handoff(std::string_view text) {
  auto fn = compression_service_function(g_extract_handoff, "extract_handoff");
  if (!fn.ok()) return std::move(fn).error();
  return call_text_function(*fn, "extract_handoff", text, true);
}

// k as a signed 64-bit integer -> number of entries dumped.
Result<uint64_t> entries_for_k(PyObject* k) {
  Ref idx = Ref::steal(PyNumber_Index(k));
  if (!idx) {
    if (PyErr_ExceptionMatches(PyExc_TypeError)) {
      PyErr_Clear();
      PyErr_SetString(PyExc_TypeError, "compression_dump() argument 'k' must be an integer");
    }
    return Error::python();
  }
  long long v = PyLong_AsLongLong(idx.get());
  if (v == -1 && PyErr_Occurred()) return Error::python();
  if (v < 0) return uint64_t{0};
  return static_cast<uint64_t>(v) + 1;  // v <= INT64_MAX, so no wrap
}

// str() of the first n items of an iterable; `falsy_empty` maps falsy items
// to the empty text.
Status take_texts(PyObject* iterable, uint64_t n, bool falsy_empty, std::vector<std::string>& out) {
  Ref it = Ref::steal(PyObject_GetIter(iterable));
  if (!it) return Error::python();
  while (out.size() < n) {
    Ref item = Ref::steal(PyIter_Next(it.get()));
    if (!item) {
      if (PyErr_Occurred()) return Error::python();
      break;
    }
    if (falsy_empty) {
      int t = PyObject_IsTrue(item.get());
      if (t < 0) return Error::python();
      if (t == 0) {
        out.emplace_back();
        continue;
      }
    }
    auto s = str_of(item.get());
    if (!s.ok()) return std::move(s).error();
    out.push_back(std::move(s).value());
  }
  return ok_status();
}

}  // namespace

Result<Ref> compression_dump(PyObject* assistant_messages, PyObject* tool_responses, PyObject* k,
                             PyObject* task) {
  auto n = entries_for_k(k);
  if (!n.ok()) return std::move(n).error();
  std::vector<std::string> steps, slots;
  QV_TRY(take_texts(assistant_messages, *n, false, steps));
  QV_TRY(take_texts(tool_responses, *n, true, slots));
  auto task_text = str_of(task);
  if (!task_text.ok()) return std::move(task_text).error();
  auto text = build_compression_dump(steps, slots, *task_text, lookup_handoff);
  if (!text.ok()) return std::move(text).error();
  Ref out = new_str(*text);
  if (!out) return Error::python();
  return out;
}

Result<Ref> compression_entry(PyObject* handoff_text) {
  auto h = str_of(handoff_text);
  if (!h.ok()) return std::move(h).error();
  auto fn = compression_service_function(g_wrap_handoff, "wrap_handoff");
  if (!fn.ok()) return std::move(fn).error();
  auto w = call_text_function(*fn, "wrap_handoff", *h, false);
  if (!w.ok()) return std::move(w).error();
  auto [entry, note] = compression_entry_pair(**w);
  Ref e = new_str(entry);
  if (!e) return Error::python();
  Ref s = new_str(note);
  if (!s) return Error::python();
  Ref tup = Ref::steal(PyTuple_Pack(2, e.get(), s.get()));
  if (!tup) return Error::python();
  return tup;
}

}  // namespace qv::py
