// Python entries of the model manager: the LLMManager class and the tool
// debug functions.
#include <Python.h>

#include "python/binding.hpp"
#include "python/entries.hpp"
#include "python/macros.hpp"
#include "python/scanner_object.hpp"
#include "python/types.hpp"

namespace qv::py {
namespace {

constexpr const char* kCls = "LLMManager";

PyObject* manager_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
  return entry([&]() -> PyObject* {
    PyObject* a[6];
    if (!parse_tuple("LLMManager.__new__", {"provider", "model", "api_key", "cli_agent", "mode", "speed"}, 2, args,
                     kwargs, a))
      return nullptr;
    if (!to_str(a[0], "provider").ok() || !to_str(a[1], "model").ok()) return nullptr;
    if (!to_bool(a[3], "cli_agent", false).ok() || !to_opt_str(a[4], "mode").ok() ||
        !to_opt_str(a[5], "speed").ok())
      return nullptr;
    if (!is_none_or_missing(a[2]) && !str_of(a[2]).ok()) return nullptr;
    return not_built("LLMManager (model manager)");
  });
}

bool self_ok(PyObject* self) {
  PyTypeObject* t = class_type(ClassId::LLMManager);
  return t && check_self(self, t, kCls);
}

PyObject* m_send_request(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return entry([&]() -> PyObject* {
    PyObject* a[2];
    if (!self_ok(self) ||
        !parse_fast("LLMManager.send_request", {"messages", "annotated_screenshot_base64"}, 1, args, nargs, kwnames, a))
      return nullptr;
    return not_built("LLMManager.send_request (provider clients)");
  });
}

PyObject* m_noargs(PyObject* self, PyObject*) {
  return entry([&]() -> PyObject* { return self_ok(self) ? not_built("LLMManager (model manager)") : nullptr; });
}

PyObject* g_property(PyObject* self, void*) { return m_noargs(self, nullptr); }

PyMethodDef kMethods[] = {
    {"send_request", QV_FASTCALL(m_send_request), QV_FAST_FLAGS,
     "send_request($self, messages, annotated_screenshot_base64=None)\n--\n\n"
     "Send request to the selected provider with idempotent retries."},
    {"get_model_name", m_noargs, METH_NOARGS,
     "get_model_name($self)\n--\n\nCurrent model short name (preserves vertex suffix for routing)."},
    {"get_provider_name", m_noargs, METH_NOARGS, "get_provider_name($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

#define QV_PROP(name) {name, g_property, nullptr, nullptr, nullptr}
PyGetSetDef kGetters[] = {
    QV_PROP("provider"),     QV_PROP("model_short_name"), QV_PROP("runtime_api_key"), QV_PROP("cli_agent"),
    QV_PROP("mode"),         QV_PROP("speed"),            QV_PROP("native_tools"),    QV_PROP("model"),
    QV_PROP("display_name"), QV_PROP("has_vision"),       QV_PROP("model_info"),      QV_PROP("last_usage"),
    QV_PROP("last_call_seconds"), {nullptr, nullptr, nullptr, nullptr, nullptr},
};
#undef QV_PROP

PyType_Slot kSlots[] = {
    {Py_tp_doc, const_cast<char*>("LLMManager(provider, model, api_key=None, cli_agent=False, mode=None, speed=None)\n"
                                  "--\n\nManager to route requests to the correct LLM provider.")},
    {Py_tp_new, reinterpret_cast<void*>(manager_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(payload_dealloc)},
    {0, nullptr},
};

const ClassItem kItems[] = {
    {&kMethods[0], nullptr},
    {&kMethods[1], nullptr},
    {&kMethods[2], nullptr},
    {nullptr, &kGetters[0]},
    {nullptr, &kGetters[1]},
    {nullptr, &kGetters[2]},
    {nullptr, &kGetters[3]},
    {nullptr, &kGetters[4]},
    {nullptr, &kGetters[5]},
    {nullptr, &kGetters[6]},
    {nullptr, &kGetters[7]},
    {nullptr, &kGetters[8]},
    {nullptr, &kGetters[9]},
    {nullptr, &kGetters[10]},
    {nullptr, &kGetters[11]},
    {nullptr, &kGetters[12]},
};

PyType_Spec kSpec = {"builtins.LLMManager", sizeof(PayloadObject), 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE, kSlots};

PyObject* f_tool_calls_to_steps_debug(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return parse_then_not_built("_tool_calls_to_steps_debug", {"tool_calls", "speed"}, 1, args, nargs, kwnames,
                              "_tool_calls_to_steps_debug (tool registry)");
}
PyObject* f_main_tools_debug(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return parse_then_not_built("_main_tools_debug", {"speed", "strict"}, 0, args, nargs, kwnames,
                              "_main_tools_debug (tool registry)");
}
PyObject* f_responses_tools_debug(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return parse_then_not_built("_responses_tools_debug", {"speed"}, 0, args, nargs, kwnames,
                              "_responses_tools_debug (tool registry)");
}

}  // namespace

ClassInfo llm_manager_class() { return {&kSpec, kItems, sizeof(kItems) / sizeof(kItems[0]), nullptr}; }

PyTypeObject* llm_manager_type() { return class_type(ClassId::LLMManager); }

PyMethodDef def_tool_calls_to_steps_debug = {"_tool_calls_to_steps_debug", QV_FASTCALL(f_tool_calls_to_steps_debug),
                                             QV_FAST_FLAGS, "_tool_calls_to_steps_debug(tool_calls, speed=None)\n--\n\n"};
PyMethodDef def_main_tools_debug = {
    "_main_tools_debug", QV_FASTCALL(f_main_tools_debug), QV_FAST_FLAGS,
    "_main_tools_debug(speed=None, strict=False)\n--\n\n"
    "The registry a speed mode sends (quality unless \"fast\"), for tests; with\n"
    "`strict`, as the OpenAI strict dialect rewrites it."};
PyMethodDef def_responses_tools_debug = {
    "_responses_tools_debug", QV_FASTCALL(f_responses_tools_debug), QV_FAST_FLAGS,
    "_responses_tools_debug(speed=None)\n--\n\n"
    "Debug hook: the registry as the Responses endpoint receives it for an\n"
    "`async_tools` model (flattened, `async: true` on every tool but `done`)."};

}  // namespace qv::py
