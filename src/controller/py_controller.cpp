// Python entry of the action controller's debug hook.
#include <Python.h>

#include "python/binding.hpp"
#include "python/entries.hpp"
#include "python/macros.hpp"

namespace qv::py {
namespace {
PyObject* f_route_action_debug(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return parse_then_not_built("_route_action_debug", {"scanner", "actions", "application_name"}, 2, args, nargs,
                              kwnames, "_route_action_debug (action controller)");
}
}  // namespace

PyMethodDef def_route_action_debug = {"_route_action_debug", QV_FASTCALL(f_route_action_debug), QV_FAST_FLAGS,
                                      "_route_action_debug(scanner, actions, application_name=None)\n--\n\n"};

}  // namespace qv::py
