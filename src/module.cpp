// The module's init function and body: 23 attributes in a fixed order, each
// listed in __all__.
#include <Python.h>

#include <atomic>
#include <cstdint>

#include "python/binding.hpp"
#include "python/entries.hpp"
#include "python/types.hpp"

namespace qv::py {
namespace {

// The module definition has no method table and no per-module state; every attribute is added by
// body.
PyModuleDef g_def = {PyModuleDef_HEAD_INIT, "quorvel", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr};
// -1 means no interpreter has imported the module yet; the first one to import claims it.
std::atomic<int64_t> g_interpreter_id{-1};
// Holds the one module object built; later imports receive it again.
OnceCell g_module;

// Takes ownership of value from the start, so it is released on every failure path.
int add(PyObject* m, const char* name, PyObject* value /* stolen */) {
  if (!value) return -1;
  Ref v = Ref::steal(value);
  Ref all = Ref::steal(PyObject_GetAttrString(m, "__all__"));
  if (!all) {
    // Only a missing __all__ is tolerated and replaced by a new list; any other error is passed
    // on.
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return -1;
    PyErr_Clear();
    all = Ref::steal(PyList_New(0));
    if (!all || PyObject_SetAttrString(m, "__all__", all.get()) != 0) return -1;
  } else if (!PyList_Check(all.get())) {
    PyErr_SetString(PyExc_TypeError, "__all__ must be a list");
    return -1;
  }
  Ref n = new_str(name);
  if (!n || PyList_Append(all.get(), n.get()) != 0) {
    std::string why = PyErr_Occurred() ? exception_text_and_clear() : std::string();
    raise_internal(("could not append __name__ to __all__: " + why).c_str());
    return -1;
  }
  return PyObject_SetAttrString(m, name, v.get());
}

int add_type(PyObject* m, const char* name, ClassId id) {
  PyTypeObject* t = class_type_for_import(id);
  if (!t) return -1;
  // The extra reference is the one add takes over, so the module does not consume the type's own
  // reference.
  Py_INCREF(t);
  return add(m, name, reinterpret_cast<PyObject*>(t));
}

int add_function(PyObject* m, PyMethodDef* def) {
  Ref modname = new_str("quorvel");
  if (!modname) return -1;
  // Binds the definition to the module object, with "quorvel" as the function's module name.
  return add(m, def->ml_name, PyCFunction_NewEx(def, m, modname.get()));
}

// The call order fixes the order of names in __all__; the first failure stops the build.
int body(PyObject* m) {
  PyObject* se = scanner_error_type();
  if (!se) return -1;
  Py_INCREF(se);
  if (add(m, "ScannerError", se) != 0) return -1;
  if (add(m, "CHROME_PORT", PyLong_FromLong(9222)) != 0) return -1;
  if (add_type(m, "BrowserScanner", ClassId::BrowserScanner) != 0) return -1;
  for (PyMethodDef* d : {&def_launch_chrome, &def_is_blank_page, &def_blank_html, &def_ensure_tab})
    if (add_function(m, d) != 0) return -1;
  if (add_type(m, "AgentService", ClassId::AgentService) != 0) return -1;
  if (add_type(m, "LLMManager", ClassId::LLMManager) != 0) return -1;
  for (PyMethodDef* d : {&def_tool_calls_to_steps_debug, &def_main_tools_debug, &def_responses_tools_debug})
    if (add_function(m, d) != 0) return -1;
  if (add_type(m, "AgentResponseFormatter", ClassId::AgentResponseFormatter) != 0) return -1;
  for (PyMethodDef* d : {&def_route_action_debug, &def_compression_dump, &def_compression_entry, &def_decode_step,
                         &def_encode_step, &def_decode_results, &def_encode_results, &def_wire_calls_from,
                         &def_snapshot_turn, &def_looks_native})
    if (add_function(m, d) != 0) return -1;
  return 0;
}

PyObject* init() {
  PyInterpreterState* is = PyInterpreterState_Get();
  if (!is) return nullptr;
  int64_t id = PyInterpreterState_GetID(is);
  if (id == -1 && PyErr_Occurred()) return nullptr;
  int64_t expected = -1;
  // A later import from the interpreter that claimed the module passes, since expected then holds
  // the same id; any other interpreter is refused.
  if (!g_interpreter_id.compare_exchange_strong(expected, id) && expected != id) {
    PyErr_SetString(PyExc_ImportError, "quorvel does not support sub-interpreters; import it in the main interpreter");
    return nullptr;
  }
  // The module is built only once; a failed build releases the half-made module and yields null.
  PyObject* m = g_module.get_or_init([]() -> PyObject* {
    PyObject* mod = PyModule_Create2(&g_def, 3);
    if (!mod) return nullptr;
    if (body(mod) != 0) {
      Py_DECREF(mod);
      return nullptr;
    }
    return mod;
  });
  // Each import gets a reference of its own because the cell keeps one; a null module passes
  // through unchanged.
  Py_XINCREF(m);
  return m;
}

}  // namespace
}  // namespace qv::py

PyMODINIT_FUNC PyInit_quorvel(void) {
  return qv::py::entry([]() -> PyObject* { return qv::py::init(); });
}
