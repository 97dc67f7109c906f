// Python entry of the action controller's debug hook: runs actions against a
// BrowserScanner's tab with a fresh action context.
#include <Python.h>

#include "controller/actions.hpp"
#include "controller/py_hooks.hpp"
#include "python/binding.hpp"
#include "python/entries.hpp"
#include "python/macros.hpp"
#include "browser/py_scanner_object.hpp"
#include "python/types.hpp"
#include "python/web_dir.hpp"

namespace qv::py {
namespace {

// Python callable for `_route_action_debug(scanner, actions, application_name=None)`. All three
// argument slots start as nullptr so that one not passed stays null. The result is the routed step
// converted to a Python object, or null with a Python error set.
PyObject* f_route_action_debug(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return entry([&]() -> PyObject* {
    PyObject* a[3] = {nullptr, nullptr, nullptr};
    if (!parse_fast("_route_action_debug", {"scanner", "actions", "application_name"}, 2, args, nargs, kwnames, a))
      return nullptr;
    PyTypeObject* type = class_type(ClassId::BrowserScanner);
    if (!type) return nullptr;
    if (!PyObject_TypeCheck(a[0], type)) {
      PyErr_SetString(PyExc_TypeError, "_route_action_debug() argument 'scanner' must be a BrowserScanner");
      return nullptr;
    }
    // A null payload means the object exists but its constructor never ran, so it has no scanner
    // state to act on.
    auto* payload = static_cast<BrowserScannerPayload*>(reinterpret_cast<PayloadObject*>(a[0])->payload);
    if (!payload) {
      PyErr_SetString(PyExc_TypeError, "object was not initialised by its constructor");
      return nullptr;
    }
    // A non-string application_name is rejected before any context is built.
    auto app = to_opt_str(a[2], "application_name");
    if (!app.ok()) return nullptr;
    auto base = web_dir();
    if (!base.ok()) return raise(base.error());
    // The context shares payload->state with the scanner, so the actions act on the same session
    // and tabs. It is given the gate from py_interpreter_gate, which releases the interpreter lock
    // around each piece of work it is handed.
    auto ctx = new_action_context(*base, std::nullopt, false, payload->state, nullptr, py_interpreter_gate());
    if (!ctx.ok()) return raise(Error::of(ErrKind::OS, ctx.error().message));
    // The last scan's mapping; the interpreter lock is released while the
    // state's lock is awaited.
    auto mapping = locked_call(payload->state, [](ScannerState& st) -> Result<Json> { return st.element_mapping; });
    if (!mapping.ok()) {
      PyErr_SetString(PyExc_RuntimeError, "scanner state poisoned");
      return nullptr;
    }
    // Actions are resolved against the element mapping of the scanner's last scan.
    set_element_mapping(**ctx, std::move(*mapping));
    auto actions = to_json(a[1]);
    if (!actions.ok()) return raise(actions.error());
    auto step = route_actions(**ctx, *actions);
    if (!step.ok()) return raise(step.error());
    // release() hands the new reference over to Python as the return value.
    return from_json(*step).release();
  });
}

}  // namespace

// The "--" line after the signature lets Python's inspect read the signature from the docstring.
PyMethodDef def_route_action_debug = {"_route_action_debug", QV_FASTCALL(f_route_action_debug), QV_FAST_FLAGS,
                                      "_route_action_debug(scanner, actions, application_name=None)\n--\n\n"};

}  // namespace qv::py
