// The module's four classes: instance layout, type objects (created once),
// and helpers to build and read instances.
#pragma once
#include <Python.h>

#include <memory>

#include "python/binding.hpp"

namespace qv::py {

// Every instance: the object header and one payload, written once by the
// constructor and destroyed by the deallocation slot.
struct PayloadObject {
  PyObject_HEAD
  void* payload;
  void (*destroy)(void*);
};

enum class ClassId { BrowserScanner, LLMManager, AgentService, AgentResponseFormatter };

// The type object of a class, created on first request (borrowed). A
// creation failure at a later request goes to the unraisable hook and is
// raised as the internal failure "failed to create type object for `X`".
PyTypeObject* class_type(ClassId id);
// Like class_type, but reports a creation failure as the failure's own
// exception (used by the module body).
PyTypeObject* class_type_for_import(ClassId id);

// Allocates an instance of `type` and moves the payload in (the payload is
// destroyed when allocation fails).
template <class T>
PyObject* wrap_payload(PyTypeObject* type, std::unique_ptr<T> p) {
  allocfunc alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
  PyObject* o = alloc ? alloc(type, 0) : PyType_GenericAlloc(type, 0);
  if (!o) return nullptr;  // p destroyed here
  auto* po = reinterpret_cast<PayloadObject*>(o);
  po->payload = p.release();
  po->destroy = [](void* v) { delete static_cast<T*>(v); };
  return o;
}

// The payload of self, or nullptr with TypeError naming the class when self
// is not an instance of it.
template <class T>
T* payload_of(PyObject* self, ClassId id, const char* class_name) {
  PyTypeObject* t = class_type(id);
  if (!t) return nullptr;
  if (!check_self(self, t, class_name)) return nullptr;
  auto* p = static_cast<T*>(reinterpret_cast<PayloadObject*>(self)->payload);
  if (!p) {
    PyErr_SetString(PyExc_TypeError, "object was not initialised by its constructor");
    return nullptr;
  }
  return p;
}

}  // namespace qv::py

namespace qv::py {

// What a class's own file contributes: its type spec (slots, methods,
// getters; the new slot included) and an optional step that fills class
// attributes into the new type's dict.
// One item of a class, in the class's order: a method (METH_STATIC for a
// static method) or a read-only property.
struct ClassItem {
  PyMethodDef* method;
  PyGetSetDef* getset;
};

struct ClassInfo {
  PyType_Spec* spec;              // slots only: no method or getset tables
  const ClassItem* items;         // added to the type's dict in this order
  size_t n_items;
  int (*finish)(PyTypeObject*);   // class attributes; 0, or -1 with an exception set
};

// Shared deallocation slot: destroys the payload, frees the object.
void payload_dealloc(PyObject* self);

ClassInfo browser_scanner_class();          // browser/py_browser.cpp
ClassInfo llm_manager_class();              // llm_provider/py_llm.cpp
ClassInfo agent_service_class();            // agent/py_service.cpp
ClassInfo agent_response_formatter_class(); // agent/py_record.cpp

}  // namespace qv::py
