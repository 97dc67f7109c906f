// The controller's reach into the interpreter: the host's stop event and the
// gate that releases the interpreter lock. For the Python entries that build
// an ActionContext.
#pragma once
#include <Python.h>

#include <memory>

#include "controller/action_context.hpp"

namespace qv::py {

// A stop event over any object with an is_set() method (a new reference is
// kept); null for None or a missing object.
std::shared_ptr<StopEvent> py_stop_event(PyObject* event);
// Releases the interpreter lock around each piece of work.
InterpreterGate py_interpreter_gate();

}  // namespace qv::py
