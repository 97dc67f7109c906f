// Python entries of the agent driver: the AgentService class.
#include <Python.h>

#include "python/binding.hpp"
#include "python/entries.hpp"
#include "python/macros.hpp"
#include "python/types.hpp"

namespace qv::py {
namespace {

constexpr const char* kCls = "AgentService";

PyObject* service_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
  return entry([&]() -> PyObject* {
    PyObject* a[19];
    PyObject* extra = nullptr;
    if (!parse_tuple("AgentService.__new__",
                     {"provider", "model", "save_conversation", "frontend_callback", "text_callback", "web_callback",
                      "shell_callback", "cli_callback", "tool_callback", "token_callback", "api_key", "stop_event",
                      "prior_history", "speed", "headless", "browser_port", "session_id", "single_tab",
                      "browser_profile"},
                     2, args, kwargs, a, &extra))
      return nullptr;
    Ref extra_ref = Ref::steal(extra);
    if (!to_str(a[0], "provider").ok() || !to_str(a[1], "model").ok() ||
        !to_bool(a[2], "save_conversation", false).ok() || !to_bool(a[14], "headless", false).ok() ||
        !to_opt_str(a[16], "session_id").ok() || !to_bool(a[17], "single_tab", false).ok() ||
        !to_opt_str(a[18], "browser_profile").ok())
      return nullptr;
    return not_built("AgentService (agent driver)");
  });
}

bool self_ok(PyObject* self) {
  PyTypeObject* t = class_type(ClassId::AgentService);
  return t && check_self(self, t, kCls);
}

PyObject* m_process_request(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return entry([&]() -> PyObject* {
    PyObject* a[1];
    if (!self_ok(self) || !parse_fast("AgentService.process_request", {"task"}, 1, args, nargs, kwnames, a))
      return nullptr;
    return not_built("AgentService.process_request (agent driver)");
  });
}

PyObject* g_property(PyObject* self, void*) {
  return entry([&]() -> PyObject* { return self_ok(self) ? not_built("AgentService (agent driver)") : nullptr; });
}

PyMethodDef kMethods[] = {
    {"process_request", QV_FASTCALL(m_process_request), QV_FAST_FLAGS,
     "process_request($self, task)\n--\n\n"
     "Process a user request in an iterative loop until completion.\n"
     "Returns {\"status\", \"message\"}: \"success\" (a `done` action ran),\n"
     "\"error\" (a critical exception ended the loop), or \"incomplete\"."},
    {nullptr, nullptr, 0, nullptr},
};

#define QV_PROP(name) {name, g_property, nullptr, nullptr, nullptr}
PyGetSetDef kGetters[] = {
    QV_PROP("assistant_messages"), QV_PROP("tool_responses"),    QV_PROP("last_messages"), QV_PROP("speed"),
    QV_PROP("headless"),           QV_PROP("save_conversation"), QV_PROP("browser_port"),  QV_PROP("system_prompt"),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
#undef QV_PROP

PyType_Slot kSlots[] = {
    {Py_tp_doc, const_cast<char*>(
                    "AgentService(provider, model, save_conversation=False, frontend_callback=None, "
                    "text_callback=None, web_callback=None, shell_callback=None, cli_callback=None, "
                    "tool_callback=None, token_callback=None, api_key=None, stop_event=None, prior_history=None, "
                    "speed=None, headless=False, browser_port=None, session_id=None, single_tab=False, "
                    "browser_profile=None, **_extra)\n--\n\n")},
    {Py_tp_new, reinterpret_cast<void*>(service_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(payload_dealloc)},
    {0, nullptr},
};

const ClassItem kItems[] = {
    {nullptr, &kGetters[0]},
    {nullptr, &kGetters[1]},
    {nullptr, &kGetters[2]},
    {nullptr, &kGetters[3]},
    {nullptr, &kGetters[4]},
    {nullptr, &kGetters[5]},
    {nullptr, &kGetters[6]},
    {nullptr, &kGetters[7]},
    {&kMethods[0], nullptr},
};

PyType_Spec kSpec = {"builtins.AgentService", sizeof(PayloadObject), 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE, kSlots};

}  // namespace

ClassInfo agent_service_class() { return {&kSpec, kItems, sizeof(kItems) / sizeof(kItems[0]), nullptr}; }

}  // namespace qv::py
