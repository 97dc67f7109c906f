// Python entries of the model manager: the LLMManager class and the tool
// debug functions.
#include <Python.h>

#include "core/fmt.hpp"
#include "llm_provider/api_keys.hpp"
#include "llm_provider/manager.hpp"
#include "llm_provider/note_tools.hpp"
#include "llm_provider/tools.hpp"
#include "llm_provider/tools_calls.hpp"
#include "llm_provider/tools_dialect.hpp"
#include "python/binding.hpp"
#include "python/entries.hpp"
#include "python/macros.hpp"
#include "python/types.hpp"
#include "python/web_dir.hpp"

namespace qv {

namespace {

// Project and location from the file named by Kestova.api_key_file(). Any
// failure to call it is returned (and dropped by the caller) with no Python
// error left set.
Status read_vertex_settings(std::optional<std::string>& project, std::optional<std::string>& location) {
  using py::Ref;
  // Clears any pending Python exception, so a failure here leaves no error set for the caller.
  auto failed = [](const char* what) -> Status {
    PyErr_Clear();
    return Error::msg(what);
  };
  Ref mod = Ref::steal(PyImport_ImportModule("Kestova"));
  if (!mod) return failed("cannot import Kestova");
  Ref fn = Ref::steal(PyObject_GetAttrString(mod.get(), "api_key_file"));
  if (!fn) return failed("Kestova has no api_key_file");
  Ref res = Ref::steal(PyObject_CallObject(fn.get(), nullptr));
  if (!res) return failed("api_key_file() failed");
  auto path = py::str_of(res.get());
  if (!path) return failed("api_key_file() result has no text");
  // The result of reading the key file is not inspected, and the function reports success once the
  // path has been obtained.
  read_vertex_key_file(*path, project, location);
  return ok_status();
}

}  // namespace

// A failure to find the web directory is returned as is. read_vertex_settings is handed to the
// manager as its source for project and location.
Result<std::unique_ptr<LLMManager>> llm_manager_new_for_python(const ManagerArgs& args) {
  auto dir = py::web_dir();
  if (!dir) return std::move(dir).error();
  return llm_manager_new(args, *dir, read_vertex_settings);
}

}  // namespace qv

namespace qv::py {
namespace {

constexpr const char* kCls = "LLMManager";

LLMManager* manager_of(PyObject* self) { return payload_of<LLMManager>(self, ClassId::LLMManager, kCls); }

PyObject* manager_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return entry([&]() -> PyObject* {
    PyObject* a[6];
    // Six parameters, of which provider and model are required. The rest default to missing.
    if (!parse_tuple("LLMManager.__new__", {"provider", "model", "api_key", "cli_agent", "mode", "speed"}, 2, args,
                     kwargs, a))
      return nullptr;
    auto provider = to_str(a[0], "provider");
    if (!provider) return raise(provider.error());
    auto model = to_str(a[1], "model");
    if (!model) return raise(model.error());
    // cli_agent defaults to false when it is not given.
    auto cli = to_bool(a[3], "cli_agent", false);
    if (!cli) return raise(cli.error());
    auto mode = to_opt_str(a[4], "mode");
    if (!mode) return raise(mode.error());
    auto speed = to_opt_str(a[5], "speed");
    if (!speed) return raise(speed.error());
    ManagerArgs m;
    // An api_key that is None or missing leaves m.api_key unset.
    if (!is_none_or_missing(a[2])) {
      auto key = str_of(a[2]);
      if (!key) return raise(key.error());
      m.api_key = std::move(*key);
    }
    m.provider = std::move(*provider);
    m.model = std::move(*model);
    m.cli_agent = *cli;
    // A missing mode becomes "main" and a missing speed becomes "quality". single_tab is always
    // false from Python.
    m.mode = mode->value_or("main");
    m.speed = speed->value_or("quality");
    m.single_tab = false;
    auto built = llm_manager_new_for_python(m);
    if (!built) return raise(built.error());
    return wrap_payload(type, std::move(*built));
  });
}

PyObject* m_send_request(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return entry([&]() -> PyObject* {
    PyObject* a[2];
    // Only messages is required. annotated_screenshot_base64 may be omitted or None.
    if (!parse_fast("LLMManager.send_request", {"messages", "annotated_screenshot_base64"}, 1, args, nargs, kwnames,
                    a))
      return nullptr;
    LLMManager* m = manager_of(self);
    if (!m) return nullptr;
    auto shot = to_opt_str(a[1], "annotated_screenshot_base64");
    if (!shot) return raise(shot.error());
    auto msgs = to_json(a[0]);
    if (!msgs) return raise(msgs.error());
    // A single non-list value is wrapped into a one-element array, so one message dict is
    // accepted.
    Json list = msgs->is_array() ? std::move(*msgs) : Json::array({std::move(*msgs)});
    // All Python conversions happen before this point. The request itself runs with the GIL
    // released and touches only C++ values.
    Result<Json> r = without_gil([&] { return send_with_fallback(*m, list, *shot); });
    if (!r) return raise(r.error());
    return from_json(*r).release();
  });
}

PyObject* m_get_model_name(PyObject* self, PyObject*) {
  return entry([&]() -> PyObject* {
    LLMManager* m = manager_of(self);
    return m ? new_str(m->model_short_name).release() : nullptr;
  });
}

PyObject* m_get_provider_name(PyObject* self, PyObject*) {
  return entry([&]() -> PyObject* {
    LLMManager* m = manager_of(self);
    return m ? new_str(m->provider).release() : nullptr;
  });
}

// Each value is stored in a getter's closure pointer and cast back in get_prop.
enum class Prop {
  Provider,
  ModelShortName,
  RuntimeApiKey,
  CliAgent,
  Mode,
  Speed,
  NativeTools,
  Model,
  DisplayName,
  HasVision,
  ModelInfo,
  LastUsage,
  LastCallSeconds,
};

// Plain fields are read directly. ModelState fields are read under the state lock, and a failure
// to lock is raised as a Python error.
PyObject* get_prop(PyObject* self, void* closure) {
  return entry([&]() -> PyObject* {
    LLMManager* m = manager_of(self);
    if (!m) return nullptr;
    switch (static_cast<Prop>(reinterpret_cast<intptr_t>(closure))) {
      case Prop::Provider: return new_str(m->provider).release();
      case Prop::ModelShortName: return new_str(m->model_short_name).release();
      case Prop::RuntimeApiKey: return m->runtime_api_key ? new_str(*m->runtime_api_key).release() : none();
      case Prop::CliAgent: return new_bool(m->cli_agent);
      case Prop::Mode: return new_str(m->mode).release();
      case Prop::Speed: return new_str(m->speed).release();
      case Prop::NativeTools: return new_bool(m->native_tools);
      case Prop::Model: {
        auto r = m->state.lock([](ModelState& s) { return s.api_name; });
        return r ? new_str(*r).release() : raise(r.error());
      }
      case Prop::DisplayName: {
        auto r = m->state.lock([](ModelState& s) { return s.display_name; });
        return r ? new_str(*r).release() : raise(r.error());
      }
      case Prop::HasVision: {
        auto r = m->state.lock([](ModelState& s) { return s.has_vision; });
        return r ? new_bool(*r) : raise(r.error());
      }
      case Prop::ModelInfo: {
        // The Python object is built while the lock is held, and the new reference is returned.
        auto r = m->state.lock([](ModelState& s) { return from_json(s.model_info).release(); });
        return r ? *r : raise(r.error());
      }
      case Prop::LastUsage: {
        auto r = read_last_usage(*m);
        return r ? from_json(*r).release() : raise(r.error());
      }
      case Prop::LastCallSeconds: {
        auto r = m->state.lock([](ModelState& s) { return s.last_call_seconds; });
        return r ? PyFloat_FromDouble(*r) : raise(r.error());
      }
    }
    // Reached only for a closure value outside the enum.
    return raise(Error::internal("unknown LLMManager property"));
  });
}

// The null entry ends the list.
PyMethodDef kMethods[] = {
    {"send_request", QV_FASTCALL(m_send_request), QV_FAST_FLAGS,
     "send_request($self, messages, annotated_screenshot_base64=None)\n--\n\n"
     "Send request to the selected provider with idempotent retries."},
    {"get_model_name", m_get_model_name, METH_NOARGS,
     "get_model_name($self)\n--\n\nCurrent model short name (preserves vertex suffix for routing)."},
    {"get_provider_name", m_get_provider_name, METH_NOARGS, "get_provider_name($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

// Encodes the Prop value as the getter's closure pointer.
#define QV_PROP(name, id) {name, get_prop, nullptr, nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(Prop::id))}
PyGetSetDef kGetters[] = {
    QV_PROP("provider", Provider),
    QV_PROP("model_short_name", ModelShortName),
    QV_PROP("runtime_api_key", RuntimeApiKey),
    QV_PROP("cli_agent", CliAgent),
    QV_PROP("mode", Mode),
    QV_PROP("speed", Speed),
    QV_PROP("native_tools", NativeTools),
    QV_PROP("model", Model),
    QV_PROP("display_name", DisplayName),
    QV_PROP("has_vision", HasVision),
    QV_PROP("model_info", ModelInfo),
    QV_PROP("last_usage", LastUsage),
    QV_PROP("last_call_seconds", LastCallSeconds),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
#undef QV_PROP

PyType_Slot kSlots[] = {
    {Py_tp_doc, const_cast<char*>("LLMManager(provider, model, api_key=None, cli_agent=False, mode=None, speed=None)\n"
                                  "--\n\nManager to route requests to the correct LLM provider.")},
    {Py_tp_new, reinterpret_cast<void*>(manager_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(payload_dealloc)},
    {0, nullptr},
};

// Lists each method and getter by index, without the null sentinels. A new entry in kMethods or
// kGetters needs a matching item here.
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

// BASETYPE allows Python subclasses of LLMManager.
PyType_Spec kSpec = {"builtins.LLMManager", sizeof(PayloadObject), 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE, kSlots};

// The speed mode of the debug functions: exactly "fast", else quality.
Result<bool> is_fast(PyObject* speed) {
  // None or missing means not fast. The match is case-sensitive, so "Fast" gives quality.
  auto s = to_opt_str(speed, "speed");
  if (!s) return std::move(s).error();
  return *s && **s == "fast";
}

PyObject* f_tool_calls_to_steps_debug(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return entry([&]() -> PyObject* {
    PyObject* a[2];
    if (!parse_fast("_tool_calls_to_steps_debug", {"tool_calls", "speed"}, 1, args, nargs, kwnames, a))
      return nullptr;
    // A None tool_calls is passed on as JSON null.
    Json calls = nullptr;
    if (a[0] != Py_None) {
      auto j = to_json(a[0]);
      if (!j) return raise(j.error());
      calls = std::move(*j);
    }
    auto fast = is_fast(a[1]);
    if (!fast) return raise(fast.error());
    // The note fields and the tool names are chosen together from the same speed mode.
    ParsedTurn t = tool_calls_to_steps(calls, *fast ? memory_fields() : reasoning_fields(),
                                       *fast ? fast_tool_names() : quality_tool_names());
    Json notes = Json::object();
    for (auto& [k, v] : t.notes) notes[k] = std::move(v);
    // Returns [actions, calls, rejected, notes], with notes as a JSON object keyed by field name.
    Json out = Json::array({Json(std::move(t.actions)), Json(std::move(t.calls)), Json(std::move(t.rejected)),
                            std::move(notes)});
    return from_json(out).release();
  });
}

PyObject* f_main_tools_debug(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return entry([&]() -> PyObject* {
    PyObject* a[2];
    if (!parse_fast("_main_tools_debug", {"speed", "strict"}, 0, args, nargs, kwnames, a)) return nullptr;
    auto fast = is_fast(a[0]);
    if (!fast) return raise(fast.error());
    auto strict = to_bool(a[1], "strict", false);
    if (!strict) return raise(strict.error());
    const Json& reg = *fast ? fast_tool_registry() : quality_tool_registry();
    // With strict, the registry is returned after the strict rewrite. Otherwise it is returned as
    // stored.
    return (*strict ? from_json(strict_rewrite(reg)) : from_json(reg)).release();
  });
}

PyObject* f_responses_tools_debug(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return entry([&]() -> PyObject* {
    PyObject* a[1];
    if (!parse_fast("_responses_tools_debug", {"speed"}, 0, args, nargs, kwnames, a)) return nullptr;
    auto fast = is_fast(a[0]);
    if (!fast) return raise(fast.error());
    const Json& reg = *fast ? fast_tool_registry() : quality_tool_registry();
    // The registry's functions are wrapped first and then flattened, and that result is returned.
    return from_json(flatten_tools(wrap_functions(reg))).release();
  });
}

}  // namespace

// The item count covers every entry in kItems.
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
