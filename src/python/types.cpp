/*
 * Builds the module's heap types on demand and caches each one in its own OnceCell, indexed by
 * ClassId. Creation runs PyType_FromSpec, then attaches every method or getset item as a
 * descriptor, then calls the class's finish hook. A failure at any step drops the partial type, so
 * the cell stays empty. class_type is the lookup for other code and turns a failed creation into
 * an internal failure. The file also holds the deallocator for objects carrying a C++ payload and
 * the NotImplementedError helpers.
 */
#include "python/types.hpp"

#include <array>
#include <string>

#include "core/fmt.hpp"
#include "python/entries.hpp"

namespace qv::py {

void payload_dealloc(PyObject* self) {
  auto* po = reinterpret_cast<PayloadObject*>(self);
  // The payload is destroyed only when both pointer and destructor are set, then cleared.
  if (po->payload && po->destroy) po->destroy(po->payload);
  po->payload = nullptr;
  PyTypeObject* tp = Py_TYPE(self);
  auto f = reinterpret_cast<freefunc>(PyType_GetSlot(tp, Py_tp_free));
  if (f) f(self);
  // The type is read before freeing, because self is gone afterwards. The decrement releases the
  // reference each heap-type instance holds on its type.
  Py_DECREF(tp);
}

namespace {

// Indexed by ClassId's value, so the order must match the enum.
constexpr std::array<const char*, 4> kNames = {"BrowserScanner", "LLMManager", "AgentService",
                                               "AgentResponseFormatter"};
OnceCell g_types[4];

ClassInfo info_of(ClassId id) {
  switch (id) {
    case ClassId::BrowserScanner: return browser_scanner_class();
    case ClassId::LLMManager: return llm_manager_class();
    case ClassId::AgentService: return agent_service_class();
    case ClassId::AgentResponseFormatter: return agent_response_formatter_class();
  }
  return {nullptr, nullptr};
}

// Returns -1 with the exception set at the first failing item; attributes already added stay on
// the type. Static methods become a builtins.staticmethod wrapping a PyCFunction with no self, and
// other methods become method descriptors of the type.
int add_items(PyObject* t, const ClassItem* items, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    Ref d;
    const char* name = nullptr;
    if (PyMethodDef* m = items[i].method) {
      name = m->ml_name;
      if (m->ml_flags & METH_STATIC) {
        PyMethodDef* plain = m;  // the flag is only read by type creation; call as a bare function
        Ref fn = Ref::steal(PyCFunction_NewEx(plain, nullptr, nullptr));
        if (!fn) return -1;
        Ref builtins = Ref::steal(PyImport_ImportModule("builtins"));
        if (!builtins) return -1;
        Ref sm = Ref::steal(PyObject_GetAttrString(builtins.get(), "staticmethod"));
        if (!sm) return -1;
        d = Ref::steal(PyObject_CallFunctionObjArgs(sm.get(), fn.get(), nullptr));
      } else {
        d = Ref::steal(PyDescr_NewMethod(reinterpret_cast<PyTypeObject*>(t), m));
      }
    } else {
      name = items[i].getset->name;
      // An item without a method is taken to carry a getset.
      d = Ref::steal(PyDescr_NewGetSet(reinterpret_cast<PyTypeObject*>(t), items[i].getset));
    }
    if (!d || PyObject_SetAttrString(t, name, d.get()) != 0) return -1;
  }
  return 0;
}

PyObject* create(ClassId id) {
  ClassInfo ci = info_of(id);
  PyObject* t = PyType_FromSpec(ci.spec);
  if (!t) return nullptr;
  if (add_items(t, ci.items, ci.n_items) != 0) {
    Py_DECREF(t);
    return nullptr;
  }
  if (ci.finish && ci.finish(reinterpret_cast<PyTypeObject*>(t)) != 0) {
    Py_DECREF(t);
    return nullptr;
  }
  return t;
}

}  // namespace

PyTypeObject* class_type_for_import(ClassId id) {
  int i = static_cast<int>(id);
  return reinterpret_cast<PyTypeObject*>(g_types[i].get_or_init([id] { return create(id); }));
}

// When the creation fails, its exception is printed and cleared as unraisable. It is then replaced
// by an internal failure naming the class, for example "failed to create type object for
// `LLMManager`".
PyTypeObject* class_type(ClassId id) {
  int i = static_cast<int>(id);
  if (PyObject* t = g_types[i].peek()) return reinterpret_cast<PyTypeObject*>(t);
  PyTypeObject* t = class_type_for_import(id);
  if (t) return t;
  PyErr_WriteUnraisable(nullptr);
  raise_internal(format("failed to create type object for `{}`", kNames[static_cast<size_t>(i)]).c_str());
  return nullptr;
}

PyObject* not_built(const char* what) {
  // Example: what "page scanning" gives "page scanning is not available in this build yet".
  PyErr_SetString(PyExc_NotImplementedError, format("{} is not available in this build yet", what).c_str());
  return nullptr;
}

}  // namespace qv::py

namespace qv::py {
// Runs inside entry, so the pool is drained and C++ exceptions are mapped. An argument error is
// raised instead of NotImplementedError.
PyObject* parse_then_not_built(const char* callable, std::initializer_list<const char*> names, size_t required,
                               PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, const char* what) {
  return entry([&]() -> PyObject* {
    std::vector<PyObject*> out(names.size());
    if (!parse_fast(callable, names, required, args, nargs, kwnames, out.data())) return nullptr;
    return not_built(what);
  });
}
}  // namespace qv::py
