// Python entries of the agent driver: the AgentService class, its
// construction and its read-only properties. The run is in py_service_run.cpp.
#include "agent/py_service.hpp"
#include "core/stdout.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "agent/conversation_log.hpp"
#include "agent/py_record_support.hpp"
#include "agent/service.hpp"
#include "browser/launcher.hpp"
#include "browser/page_scripts.hpp"
#include "controller/py_hooks.hpp"
#include "core/files.hpp"
#include "core/fmt.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "python/entries.hpp"
#include "python/macros.hpp"
#include "python/types.hpp"
#include "python/web_dir.hpp"
#include "tree/element_config.hpp"

namespace qv::py {
namespace {

// The class name passed to payload_of together with ClassId::AgentService.
constexpr const char* kCls = "AgentService";

// A session name is one plain path component: the scratchpad directory never
// leaves the web directory because of it.
bool plain_component(std::string_view name) {
  // Example: "abc" passes, while "", ".", "..", "a/b" and any name containing NUL fail. Joining a
  // name that passes to the scratchpad path therefore adds exactly one level.
  if (name.empty() || name == "." || name == "..") return false;
  return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// Creates the scratchpad directory base/below, or empties it when it exists.
// No symbolic link is followed: a link in place of the directory (or of one
// above it, below base) is removed and a real directory made there, and
// entries are removed without following links.
Status prepare_scratchpad(const std::string& base, const std::string& below) {
  // DirMode::Create makes the directory when it is missing. The handle that was just opened is
  // what gets emptied, so entries are removed relative to it rather than by looking the path up
  // again.
  auto dir = open_dir_below(base, below, DirMode::Create);
  if (!dir.ok()) return dir.error().to_error();
  return empty_dir(dir->get(), path_join(base, below));
}

// speed=None -> "quality"; else str(), lower-cased, exactly "fast" or not.
Result<std::string> speed_of(PyObject* speed) {
  // None or a missing argument picks quality mode without calling str(). Otherwise the text is
  // lower-cased first, so "FAST" and "fast" end up the same.
  if (is_none_or_missing(speed)) return std::string("quality");
  auto text = str_of(speed);
  if (!text.ok()) return std::move(text).error();
  return speed_from_lowered(to_lower_unicode(*text));
}

// browser_port None or false -> 9222; else the low 16 bits of its integer.
Result<uint16_t> port_of(PyObject* port) {
  if (is_none_or_missing(port)) return uint16_t{9222};
  // Truthiness is checked before the integer conversion, so 0 and False also give 9222.
  int truth = PyObject_IsTrue(port);
  if (truth < 0) return Error::python();
  if (truth == 0) return uint16_t{9222};
  // Conversion failures such as a non-integer or an out-of-range value set an error. The
  // PyErr_Occurred check separates a real -1 from an error.
  long long v = PyLong_AsLongLong(port);
  if (v == -1 && PyErr_Occurred()) return Error::python();
  // Only the low 16 bits are kept. Example: 9223 stays 9223, 74758 (65536 + 9222) becomes 9222,
  // and -1 becomes 65535.
  return static_cast<uint16_t>(static_cast<unsigned long long>(v) & 0xffffu);
}

Result<std::string> read_system_prompt(const std::string& agent_dir, std::string_view name) {
  // The prompt file is read from agent_dir/main_driver/name.
  const std::string path = path_join(path_join(agent_dir, "main_driver"), name);
  struct stat st {};
  // Any stat failure, not only a missing file, is reported as "not found".
  if (::stat(path.c_str(), &st) != 0)
    return Error::of(ErrKind::FileNotFound, format("{} file not found in the agent directory", name));
  std::string text;
  if (!read_file(path, text)) {
    // read_file may fail without setting errno, so EIO supplies the message in that case.
    const int err = errno != 0 ? errno : EIO;
    return Error::of(ErrKind::Generic, format("Error loading system prompt: {}", os_error_text(err)));
  }
  // Invalid UTF-8 is rejected with its own message instead of being stored as the prompt.
  if (!is_valid_utf8(text))
    return Error::of(ErrKind::Generic, "Error loading system prompt: stream did not contain valid UTF-8");
  return text;
}

// None or a missing argument gives an empty Ref, so later code only has to test for emptiness. Any
// other object is borrowed with a new reference.
Ref ref_or_empty(PyObject* o) { return is_none_or_missing(o) ? Ref() : Ref::borrow(o); }

// Ends the browser a construction started when the construction fails after
// it; a browser the construction attached to is never touched.
class CloseOnFailure {
 public:
  // Holds the result of launch_or_attach until construction either succeeds or unwinds.
  explicit CloseOnFailure(StartedBrowser browser) : browser_(browser) {}
  CloseOnFailure(const CloseOnFailure&) = delete;
  CloseOnFailure& operator=(const CloseOnFailure&) = delete;
  // Closing happens with the GIL released, and only when launched() reports that this construction
  // started the browser.
  ~CloseOnFailure() {
    if (browser_.launched()) without_gil([&] { browser_.close(); });
  }
  // Swaps in a default StartedBrowser so the destructor has nothing to close.
  void succeeded() { browser_ = StartedBrowser(); }

 private:
  StartedBrowser browser_;
};

// Parsed constructor arguments. The PyObject pointers are borrowed from the Python call and are
// only used during build_service.
struct Args {
  std::string provider, model;
  bool save_conversation = false, headless = false, single_tab = false;
  PyObject* frontend_callback = nullptr;
  PyObject* text_callback = nullptr;
  PyObject* tool_callback = nullptr;
  PyObject* token_callback = nullptr;
  PyObject* api_key = nullptr;
  PyObject* stop_event = nullptr;
  PyObject* prior_history = nullptr;
  PyObject* speed = nullptr;
  PyObject* browser_port = nullptr;
  std::optional<std::string> session_id, browser_profile;
};

// Runs the numbered steps in order, and any step may return early. The scratchpad is prepared
// first, the browser port is known before the scanner uses it, and from step 9 on CloseOnFailure
// closes a launched browser on any early return.
Result<std::unique_ptr<ServiceRecord>> build_service(const Args& a) {
  auto rec = std::make_unique<ServiceRecord>();

  // 1-3: web directory, session, scratchpad directory.
  auto web = web_dir();
  if (!web.ok()) return std::move(web).error();
  const std::string agent_dir = path_join(*web, "agent");
  std::optional<std::string> session;
  // A session id made only of whitespace counts as no session.
  if (a.session_id && !trim_ws(*a.session_id).empty()) session = a.session_id;
  bool had_parent = false;
  // The scratchpad and the action context's work files are placed under the parent of the agent
  // directory.
  const std::string base = path_parent(agent_dir, &had_parent);
  std::string scratchpad = "scratchpad";
  if (session) {
    // An unusable session name fails with EINVAL, naming the path it would have produced, and
    // nothing is created.
    if (!plain_component(*session)) return os_error(EINVAL, path_join(path_join(base, scratchpad), *session));
    scratchpad = path_join(scratchpad, *session);
  }
  QV_TRY(prepare_scratchpad(base, scratchpad));

  // 4-5: speed and key.
  auto speed = speed_of(a.speed);
  if (!speed.ok()) return std::move(speed).error();
  // Fast mode needs its own prompt file. Without it a notice is printed and the speed falls back
  // to quality, so the manager, the stored speed and the prompt choice all agree.
  if (*speed == "fast") {
    struct stat st {};
    const std::string fast = path_join(path_join(agent_dir, "main_driver"), kFastSystemPromptFile);
    if (::stat(fast.c_str(), &st) != 0) {
      write_stdout(kFastPromptMissingNotice);
      *speed = "quality";
    }
  }
  rec->speed = *speed;
  ManagerArgs margs;
  margs.provider = a.provider;
  margs.model = a.model;
  margs.cli_agent = false;
  margs.mode = "main";
  margs.speed = rec->speed;
  margs.single_tab = a.single_tab;
  // A None api_key leaves margs.api_key unset; any other value goes through str().
  if (!is_none_or_missing(a.api_key)) {
    auto key = str_of(a.api_key);
    if (!key.ok()) return std::move(key).error();
    margs.api_key = std::move(*key);
  }

  // 6: the manager.
  auto mgr = llm_manager_new_for_python(margs);
  if (!mgr.ok()) return std::move(mgr).error();
  // The raw manager pointer is kept before the owning pointer moves into the Python wrapper.
  // rec->manager stays valid only while rec->llm_manager holds that wrapper.
  rec->manager = mgr->get();
  PyTypeObject* mtype = llm_manager_type();
  if (!mtype) return Error::python();
  PyObject* mobj = wrap_payload(mtype, std::move(*mgr));
  if (!mobj) return Error::python();
  rec->llm_manager = Ref::steal(mobj);

  // 7-9: port, profile, browser.
  auto port = port_of(a.browser_port);
  if (!port.ok()) return std::move(port).error();
  rec->browser_port = *port;
  rec->headless = a.headless;
  // With no profile, None is passed to the host. A given profile is passed as a str, which
  // profile_text keeps alive until the host call returns.
  PyObject* profile_arg = a.browser_profile ? nullptr : Py_None;
  Ref profile_text;
  if (a.browser_profile) {
    profile_text = new_str(*a.browser_profile);
    if (!profile_text) return Error::python();
    profile_arg = profile_text.get();
  }
  const std::optional<std::string> profile_dir = host_browser_profile_dir(profile_arg);
  // Launching or attaching runs with the GIL released, so other Python threads keep running while
  // it waits.
  auto launched =
      without_gil([&] { return launch_or_attach(rec->browser_port, a.headless, profile_dir, check_signals_released); });
  if (!launched.ok()) return std::move(launched).error();
  // From here on, every early return closes a browser that this construction launched.
  CloseOnFailure started(*launched);

  // 10-11: scanner; fast mode hides the page cursor.
  auto assets = browser_asset_dir();
  if (!assets.ok()) return std::move(assets).error();
  auto payload = std::make_unique<BrowserScannerPayload>();
  // handle is taken from payload->state before payload moves into the scanner object. The raw
  // payload pointer is kept in scanner_payload.
  payload->state = new_scanner_state(*assets, rec->browser_port, std::nullopt, a.single_tab, &load_element_config);
  payload->frontend_callback = ref_or_empty(a.frontend_callback);
  payload->port = rec->browser_port;
  ScannerHandle handle = payload->state;
  rec->scanner_payload = payload.get();
  PyObject* sobj = new_browser_scanner_object(std::move(payload));
  if (!sobj) return Error::python();
  rec->scanner = Ref::steal(sobj);
  if (rec->speed == "fast") {
    (void)with_state(handle, [](ScannerState& st) -> Status {
      if (st.cursor_enabled) evaluate_detached(st, kCursorHideExpr);
      st.cursor_enabled = false;
      return ok_status();
    });
  }

  // 12: the controller's work files.
  auto ctx = new_action_context(base, session, a.single_tab, handle, py_stop_event(a.stop_event),
                                py_interpreter_gate());
  if (!ctx.ok()) return std::move(ctx).error();
  rec->action_context = std::move(*ctx);

  // 13: the system prompt.
  auto prompt = read_system_prompt(agent_dir, rec->speed == "fast" ? kFastSystemPromptFile : kSystemPromptFile);
  if (!prompt.ok()) return std::move(prompt).error();
  rec->system_prompt = finish_system_prompt(*prompt, a.single_tab, async_tools_of(rec->manager->home_record));

  // 14-15: the log directories.
  rec->save_conversation = a.save_conversation;
  // The log folders are prepared with the manager's provider, its short model name and the
  // finished system prompt. When saving is off, the enabled flag is passed as false.
  auto logs = prepare_conversation_logs(a.save_conversation, rec->manager->provider, rec->manager->model_short_name,
                                        rec->system_prompt);
  if (!logs.ok()) return std::move(logs).error();
  rec->log_folders = std::move(*logs);

  // 16: prior history only when it is a dict.
  if (!is_none_or_missing(a.prior_history) && PyDict_Check(a.prior_history)) rec->prior_history = Ref::borrow(a.prior_history);

  // 17: the host's compression controller.
  auto hooks = own_compression_hooks();
  if (!hooks.ok()) return std::move(hooks).error();
  // A None callback or stop event becomes nullptr, which the controller constructor passes as
  // None. The manager wrapper and its Python type go in as the first two arguments.
  auto controller = new_compression_controller(
      rec->llm_manager.get(), reinterpret_cast<PyObject*>(llm_manager_type()),
      is_none_or_missing(a.token_callback) ? nullptr : a.token_callback,
      is_none_or_missing(a.stop_event) ? nullptr : a.stop_event, hooks->dump_builder.get(), hooks->synthetic_entry.get());
  if (!controller.ok()) return std::move(controller).error();
  rec->compression_controller = std::move(*controller);

  // 18: the rest of the record.
  rec->stop_event = ref_or_empty(a.stop_event);
  rec->text_callback = ref_or_empty(a.text_callback);
  rec->tool_callback = ref_or_empty(a.tool_callback);
  rec->token_callback = ref_or_empty(a.token_callback);
  // Both lists are created before the lock is taken. last_messages starts as None.
  Ref am = Ref::steal(PyList_New(0));
  Ref tr = Ref::steal(PyList_New(0));
  if (!am || !tr) return Error::python();
  // The lists are stored under the record's lock, the same lock read_list takes.
  auto stored = rec->lists.lock([&](RunLists& l) {
    l.assistant_messages = std::move(am);
    l.tool_responses = std::move(tr);
    l.last_messages = Ref::steal(none());
  });
  if (!stored.ok()) return std::move(stored).error();
  // Only now is the browser kept running; every earlier return closed it.
  started.succeeded();
  return rec;
}

PyObject* service_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return entry([&]() -> PyObject* {
    // Nineteen slots, one per keyword name below and in the same order. The fixed indices used
    // later (a[14] headless, a[16] session_id, a[18] browser_profile) depend on that order.
    PyObject* a[19];
    PyObject* extra = nullptr;
    if (!parse_tuple("AgentService.__new__",
                     {"provider", "model", "save_conversation", "frontend_callback", "text_callback", "web_callback",
                      "shell_callback", "cli_callback", "tool_callback", "token_callback", "api_key", "stop_event",
                      "prior_history", "speed", "headless", "browser_port", "session_id", "single_tab",
                      "browser_profile"},
                     2, args, kwargs, a, &extra))
      return nullptr;
    // extra is a new reference owned here, released when the entry returns.
    Ref extra_ref = Ref::steal(extra);
    Args in;
    // Each conversion that fails returns nullptr with the error already set. This happens before
    // build_service touches the filesystem or the browser.
    auto provider = to_str(a[0], "provider");
    if (!provider.ok()) return nullptr;
    auto model = to_str(a[1], "model");
    if (!model.ok()) return nullptr;
    auto save = to_bool(a[2], "save_conversation", false);
    if (!save.ok()) return nullptr;
    auto headless = to_bool(a[14], "headless", false);
    if (!headless.ok()) return nullptr;
    auto session = to_opt_str(a[16], "session_id");
    if (!session.ok()) return nullptr;
    auto single_tab = to_bool(a[17], "single_tab", false);
    if (!single_tab.ok()) return nullptr;
    auto profile = to_opt_str(a[18], "browser_profile");
    if (!profile.ok()) return nullptr;
    in.provider = std::move(*provider);
    in.model = std::move(*model);
    in.save_conversation = *save;
    in.headless = *headless;
    in.single_tab = *single_tab;
    in.session_id = std::move(*session);
    in.browser_profile = std::move(*profile);
    in.frontend_callback = a[3];
    in.text_callback = a[4];
    in.tool_callback = a[8];
    in.token_callback = a[9];
    in.api_key = a[10];
    in.stop_event = a[11];
    in.prior_history = a[12];
    in.speed = a[13];
    in.browser_port = a[15];
    auto rec = build_service(in);
    // A failed build is raised as a Python exception. Any browser it launched has already been
    // closed by CloseOnFailure.
    if (!rec.ok()) return raise(rec.error());
    return wrap_payload(type, std::move(*rec));
  });
}

ServiceRecord* service_of(PyObject* self) { return payload_of<ServiceRecord>(self, ClassId::AgentService, kCls); }

PyObject* m_process_request(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return entry([&]() -> PyObject* {
    PyObject* a[1];
    ServiceRecord* s = service_of(self);
    if (!s || !parse_fast("AgentService.process_request", {"task"}, 1, args, nargs, kwnames, a)) return nullptr;
    // Holding a reference to self keeps the object, and the ServiceRecord it owns, alive for the
    // whole run, even if Python drops its other references meanwhile.
    Ref keep = Ref::borrow(self);  // the record outlives the run
    auto r = process_request(*s, a[0]);
    if (!r.ok()) return raise(r.error());
    return std::move(*r).release();
  });
}

enum class Prop { AssistantMessages, ToolResponses, LastMessages, Speed, Headless, SaveConversation, BrowserPort, SystemPrompt };

// Reads the chosen RunLists member under the record's lock and returns a new reference to that
// object. A failure to take the lock is raised.
PyObject* read_list(ServiceRecord& s, Ref RunLists::*member) {
  auto r = s.lists.lock([&](RunLists& l) { return Ref(l.*member); });
  if (!r.ok()) return raise(r.error());
  return r->release();
}

PyObject* g_property(PyObject* self, void* closure) {
  return entry([&]() -> PyObject* {
    ServiceRecord* s = service_of(self);
    if (!s) return nullptr;
    // closure carries the Prop value that QV_PROP stored as a pointer-sized integer.
    switch (static_cast<Prop>(reinterpret_cast<intptr_t>(closure))) {
      case Prop::AssistantMessages: return read_list(*s, &RunLists::assistant_messages);
      case Prop::ToolResponses: return read_list(*s, &RunLists::tool_responses);
      case Prop::LastMessages: return read_list(*s, &RunLists::last_messages);
      case Prop::Speed: return new_str(s->speed).release();
      case Prop::Headless: return new_bool(s->headless);
      case Prop::SaveConversation: return new_bool(s->save_conversation);
      // The 16-bit port is returned as a Python int.
      case Prop::BrowserPort: return PyLong_FromUnsignedLong(s->browser_port);
      case Prop::SystemPrompt: return new_str(s->system_prompt).release();
    }
    // Reached only for a closure value outside the enum.
    return raise_internal("unknown AgentService property");
  });
}

PyMethodDef kMethods[] = {
    {"process_request", QV_FASTCALL(m_process_request), QV_FAST_FLAGS,
     "process_request($self, task)\n--\n\n"
     "Process a user request in an iterative loop until completion.\n"
     "Returns {\"status\", \"message\"}: \"success\" (a `done` action ran),\n"
     "\"error\" (a critical exception ended the loop), or \"incomplete\"."},
    {nullptr, nullptr, 0, nullptr},
};

// The setter is nullptr, so every property is read-only.
#define QV_PROP(name, id) {name, g_property, nullptr, nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(Prop::id))}
PyGetSetDef kGetters[] = {
    QV_PROP("assistant_messages", AssistantMessages),
    QV_PROP("tool_responses", ToolResponses),
    QV_PROP("last_messages", LastMessages),
    QV_PROP("speed", Speed),
    QV_PROP("headless", Headless),
    QV_PROP("save_conversation", SaveConversation),
    QV_PROP("browser_port", BrowserPort),
    QV_PROP("system_prompt", SystemPrompt),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
#undef QV_PROP

// The doc text starts with the call signature and the "--" separator, the layout that Python's
// introspection reads a signature from.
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

// Each ClassItem holds either a method or a getter: the eight getters first, then process_request.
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

// Py_TPFLAGS_BASETYPE lets Python code subclass the type. Instances are sized as the generic
// PayloadObject, which holds the ServiceRecord as its payload.
PyType_Spec kSpec = {"builtins.AgentService", sizeof(PayloadObject), 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE, kSlots};

}  // namespace

// The item count is computed from the array, so adding an entry keeps it correct.
ClassInfo agent_service_class() { return {&kSpec, kItems, sizeof(kItems) / sizeof(kItems[0]), nullptr}; }

}  // namespace qv::py
