// The module functions, each defined beside the subsystem it exposes and
// registered in order by the module body.
#pragma once
#include <Python.h>

#include <initializer_list>

namespace qv::py {

// browser/py_browser.cpp
extern PyMethodDef def_launch_chrome;
extern PyMethodDef def_is_blank_page;
extern PyMethodDef def_blank_html;
extern PyMethodDef def_ensure_tab;
// llm_provider/py_llm.cpp
extern PyMethodDef def_tool_calls_to_steps_debug;
extern PyMethodDef def_main_tools_debug;
extern PyMethodDef def_responses_tools_debug;
// controller/py_controller.cpp
extern PyMethodDef def_route_action_debug;
// agent/py_record.cpp
extern PyMethodDef def_compression_dump;
extern PyMethodDef def_compression_entry;
extern PyMethodDef def_decode_step;
extern PyMethodDef def_encode_step;
extern PyMethodDef def_decode_results;
extern PyMethodDef def_encode_results;
extern PyMethodDef def_wire_calls_from;
extern PyMethodDef def_snapshot_turn;
extern PyMethodDef def_looks_native;

// Raises NotImplementedError naming the missing capability; returns nullptr.
PyObject* not_built(const char* what);

}  // namespace qv::py

namespace qv::py {
// Parses the arguments (so argument errors are exact) and then raises
// NotImplementedError naming `what`. For entries whose bodies are pending.
PyObject* parse_then_not_built(const char* callable, std::initializer_list<const char*> names, size_t required,
                               PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, const char* what);
}  // namespace qv::py
