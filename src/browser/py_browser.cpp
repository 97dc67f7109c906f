// Python entries of the browser session: the BrowserScanner class and the
// module functions launch_chrome, is_blank_page, blank_html, ensure_tab.
#include <Python.h>

#include "browser/blank.hpp"
#include "browser/devtools_http.hpp"
#include "browser/launcher.hpp"
#include "browser/page_scripts.hpp"
#include "browser/tabs.hpp"
#include "browser/scanner_state.hpp"
#include "core/fmt.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "python/binding.hpp"
#include "python/entries.hpp"
#include "python/macros.hpp"
#include "browser/py_scanner_object.hpp"
#include "python/types.hpp"
#include "python/web_dir.hpp"

namespace qv::py {
namespace {

// The class name passed to payload_of.
constexpr const char* kCls = "BrowserScanner";

BrowserScannerPayload* self_payload(PyObject* self) { return browser_scanner_payload(self); }

// Runs f(state) under the locked-call discipline and converts its result.
template <class F, class Conv>
PyObject* on_state(PyObject* self, F&& f, Conv&& conv) {
  // Every getter except port, and each method without arguments, goes through this helper. A
  // missing payload returns null. An error from f is raised; otherwise conv turns the value into a
  // Python object, and a null from conv passes through as an error.
  return entry([&]() -> PyObject* {
    BrowserScannerPayload* p = self_payload(self);
    if (!p) return nullptr;
    auto r = locked_call(p->state, f);
    if (!r.ok()) return raise(r.error());
    return conv(std::move(r).value());
  });
}

// ---- argument helpers ------------------------------------------------------------
// One item of a rect as a float: a number, or a text holding one.
Result<double> float_item(PyObject* item) {
  // PyFloat_AsDouble takes floats and anything with __float__ or __index__; -1.0 together with a
  // set error marks failure.
  double d = PyFloat_AsDouble(item);
  if (!(d == -1.0 && PyErr_Occurred())) return d;
  // The conversion error is dropped so the item can be tried as text: " 3.5 " is trimmed and
  // parsed strictly to 3.5.
  PyErr_Clear();
  auto text = str_of(item);
  if (!text.ok()) return std::move(text).error();
  if (auto v = parse_float_strict(trim_ws(*text))) return *v;
  // The message shows the untrimmed text.
  PyErr_SetString(PyExc_ValueError, format("could not convert string to float: '{}'", *text).c_str());
  return Error::python();
}

// [x, y, w, h] from any iterable of four numbers.
Result<Rect> extract_rect(PyObject* o) {
  // Any iterable is accepted. All items are consumed before the count is checked, so five numbers
  // fail with "got 5 value(s)".
  Ref it = Ref::steal(PyObject_GetIter(o));
  if (!it) return Error::python();
  std::vector<double> vals;
  for (;;) {
    Ref item = Ref::steal(PyIter_Next(it.get()));
    // A null from PyIter_Next with no error set marks the end; with an error set, the iteration
    // failed.
    if (!item) {
      if (PyErr_Occurred()) return Error::python();
      break;
    }
    auto v = float_item(item.get());
    if (!v.ok()) return std::move(v).error();
    vals.push_back(*v);
  }
  if (vals.size() != 4) {
    PyErr_SetString(PyExc_ValueError, format("expected a [x, y, w, h] rect, got {} value(s)", vals.size()).c_str());
    return Error::python();
  }
  return Rect{vals[0], vals[1], vals[2], vals[3]};
}

// A signed 64-bit integer argument.
Result<int64_t> to_i64(PyObject* o, const char* param) {
  // Only int and its subclasses pass PyLong_Check; a bool is an int subclass, so it is accepted as
  // 0 or 1.
  if (!PyLong_Check(o)) {
    Ref type_name = Ref::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(o)), "__name__"));
    auto name = type_name ? str_of(type_name.get()) : Result<std::string>(std::string("object"));
    // Clears any error from reading the type name, so the TypeError set next is the one raised.
    PyErr_Clear();
    PyErr_SetString(PyExc_TypeError,
                    format("argument '{}': expected int, got {}", param, name.ok() ? *name : std::string("object")).c_str());
    return Error::python();
  }
  long long v = PyLong_AsLongLong(o);
  // A value outside long long leaves PyLong_AsLongLong's OverflowError set.
  if (v == -1 && PyErr_Occurred()) return Error::python();
  return static_cast<int64_t>(v);
}

// ---- constructor ---------------------------------------------------------------
PyObject* scanner_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return entry([&]() -> PyObject* {
    PyObject* a[4];
    // No argument is required: port defaults to 9222, single_tab to false and out_dir to none.
    if (!parse_tuple("BrowserScanner.__new__", {"port", "frontend_callback", "out_dir", "single_tab"}, 0, args,
                     kwargs, a))
      return nullptr;
    auto port = to_port(a[0], "port", 9222);
    if (!port.ok()) return nullptr;
    // None or an absent argument means no callback; otherwise the object is held as a Ref in the
    // payload.
    Ref callback = is_none_or_missing(a[1]) ? Ref() : Ref::borrow(a[1]);
    auto out_dir = to_opt_str(a[2], "out_dir");
    if (!out_dir.ok()) return nullptr;
    auto single_tab = to_bool(a[3], "single_tab", false);
    if (!single_tab.ok()) return nullptr;
    auto base = browser_asset_dir();
    // A missing asset directory raises before any state is built.
    if (!base.ok()) return raise(base.error());
    auto payload = std::make_unique<BrowserScannerPayload>();
    payload->state = new_scanner_state(*base, *port, *out_dir, *single_tab, scanner_config_loader());
    payload->frontend_callback = std::move(callback);
    // Also kept outside the state, so the port getter reads it without taking the state lock.
    payload->port = *port;
    return wrap_payload(type, std::move(payload));
  });
}

// ---- methods -------------------------------------------------------------------
PyObject* none_of(Unit) { return none(); }

PyObject* m_start(PyObject* self, PyObject*) {
  // ensure_bound_tab runs under the lock; its error, if any, is raised.
  return on_state(self, [](ScannerState& s) -> Status { return ensure_bound_tab(s); }, none_of);
}
PyObject* m_stop(PyObject* self, PyObject*) {
  return on_state(
      self, [](ScannerState& s) -> Status {
        quit_session(s);
        return ok_status();
      },
      none_of);
}
PyObject* m_get_scan_data(PyObject* self, PyObject*) {
  // Copied out under the lock and converted to Python only after the lock is released.
  struct Data {
    std::string tree;
    std::optional<std::string> image;
    std::string tabs;
  };
  return on_state(
      self, [](ScannerState& s) -> Result<Data> { return Data{s.element_tree_text, s.annotated_image, s.all_tabs_text}; },
      [](Data d) -> PyObject* {
        // A missing image becomes None; any failed string conversion returns null with the Python
        // error already set.
        Ref t = new_str(d.tree), i = d.image ? new_str(*d.image) : Ref::steal(none()), a = new_str(d.tabs);
        if (!t || !i || !a) return nullptr;
        return PyTuple_Pack(3, t.get(), i.get(), a.get());
      });
}

PyObject* m_get_elements_mapping(PyObject* self, PyObject*) {
  return on_state(
      self, [](ScannerState& s) -> Result<Json> { return s.element_mapping; },
      [](Json j) -> PyObject* { return from_json(j).release(); });
}

PyObject* m_show_blank_page(PyObject* self, PyObject*) {
  return on_state(
      self, [](ScannerState& s) -> Result<std::string> { return render_html_into_tab(s); },
      [](std::string v) -> PyObject* { return new_str(v).release(); });
}

PyObject* m_scroll_probe(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return entry([&]() -> PyObject* {
    PyObject* a[1];
    BrowserScannerPayload* p = self_payload(self);
    if (!p || !parse_fast("BrowserScanner.scroll_probe", {"rect"}, 1, args, nargs, kwnames, a)) return nullptr;
    auto rect = extract_rect(a[0]);
    // A bad rect is not raised: the Python error is cleared and None is returned, as for any probe
    // that cannot be read.
    if (!rect.ok()) {
      PyErr_Clear();
      return none();
    }
    auto r = locked_call(p->state, [&](ScannerState& s) -> Result<std::optional<Json>> {
      return run_scroll_probe(s, *rect);
    });
    if (!r.ok()) return raise(r.error());
    // An empty optional (no bound tab, a failed call, no usable metrics) gives None.
    if (!*r) return none();
    return from_json(**r).release();
  });
}

PyObject* m_cursor_to(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return entry([&]() -> PyObject* {
    PyObject* a[1];
    BrowserScannerPayload* p = self_payload(self);
    if (!p || !parse_fast("BrowserScanner.cursor_to", {"rect"}, 1, args, nargs, kwnames, a)) return nullptr;
    auto rect = extract_rect(a[0]);
    // A bad rect clears the error and gives False, keeping the promise in the docstring that
    // cursor_to never raises.
    if (!rect.ok()) {
      PyErr_Clear();
      return new_bool(false);
    }
    auto r = locked_call(p->state, [&](ScannerState& s) -> Result<bool> { return move_cursor(s, *rect); });
    if (!r.ok()) return raise(r.error());
    return new_bool(*r);
  });
}

PyObject* m_cursor_press(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return entry([&]() -> PyObject* {
    PyObject* a[1];
    BrowserScannerPayload* p = self_payload(self);
    if (!p || !parse_fast("BrowserScanner.cursor_press", {"down"}, 1, args, nargs, kwnames, a)) return nullptr;
    auto down = to_bool(a[0], "down", false);
    if (!down.ok()) return nullptr;
    auto r = locked_call(p->state, [&](ScannerState& s) -> Status {
      // Nothing is sent while the cursor is off; the down or up call goes to every attached
      // session.
      if (s.cursor_enabled) evaluate_detached(s, *down ? kCursorDownExpr : kCursorUpExpr);
      return ok_status();
    });
    if (!r.ok()) return raise(r.error());
    return none();
  });
}

PyObject* m_set_cursor(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return entry([&]() -> PyObject* {
    PyObject* a[1];
    BrowserScannerPayload* p = self_payload(self);
    if (!p || !parse_fast("BrowserScanner.set_cursor", {"enabled"}, 1, args, nargs, kwnames, a)) return nullptr;
    auto enabled = to_bool(a[0], "enabled", false);
    if (!enabled.ok()) return nullptr;
    auto r = locked_call(p->state, [&](ScannerState& s) -> Status {
      // Switching off hides the cursor on every attached page first, and only when it was on; the
      // flag is then stored either way.
      if (!*enabled && s.cursor_enabled) evaluate_detached(s, kCursorHideExpr);
      s.cursor_enabled = *enabled;
      return ok_status();
    });
    if (!r.ok()) return raise(r.error());
    return none();
  });
}

PyObject* m_cursor_say(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return entry([&]() -> PyObject* {
    PyObject* a[1];
    BrowserScannerPayload* p = self_payload(self);
    if (!p || !parse_fast("BrowserScanner.cursor_say", {"text"}, 1, args, nargs, kwnames, a)) return nullptr;
    auto text = to_str(a[0], "text");
    if (!text.ok()) return nullptr;
    auto r = locked_call(p->state, [&](ScannerState& s) -> Status {
      // say_in_bubble does nothing while the cursor is off.
      say_in_bubble(s, *text);
      return ok_status();
    });
    if (!r.ok()) return raise(r.error());
    return none();
  });
}

PyObject* m_cursor_hide(PyObject* self, PyObject*) {
  return on_state(
      self, [](ScannerState& s) -> Status {
        if (s.cursor_enabled) evaluate_detached(s, kCursorHideExpr);
        return ok_status();
      },
      none_of);
}

PyObject* m_tabs(PyObject* self, PyObject*) {
  return on_state(
      self, [](ScannerState& s) -> Result<std::string> { return render_all_tabs(s); },
      [](std::string v) -> PyObject* { return new_str(v).release(); });
}

PyObject* m_bind_tab(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return entry([&]() -> PyObject* {
    PyObject* a[1];
    BrowserScannerPayload* p = self_payload(self);
    if (!p || !parse_fast("BrowserScanner.bind_tab", {"index"}, 1, args, nargs, kwnames, a)) return nullptr;
    auto index = to_i64(a[0], "index");
    if (!index.ok()) return nullptr;
    auto r = locked_call(p->state, [&](ScannerState& s) -> Result<std::string> {
      // The index is resolved to a target id; a failure to resolve it or to switch to it is
      // raised, and on success the id is returned to Python.
      auto id = resolve_tab_number(s, *index);
      if (!id.ok()) return id;
      QV_TRY(switch_to_tab(s, *id));
      return id;
    });
    if (!r.ok()) return raise(r.error());
    return new_str(*r).release();
  });
}

PyObject* m_set_marks(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return entry([&]() -> PyObject* {
    PyObject* a[1];
    BrowserScannerPayload* p = self_payload(self);
    if (!p || !parse_fast("BrowserScanner.set_marks", {"on"}, 1, args, nargs, kwnames, a)) return nullptr;
    auto on = to_bool(a[0], "on", false);
    if (!on.ok()) return nullptr;
    auto r = locked_call(p->state, [&](ScannerState& s) -> Status {
      // Only stored here; the screenshot marks follow it on later scans.
      s.marks_enabled = *on;
      return ok_status();
    });
    if (!r.ok()) return raise(r.error());
    return none();
  });
}

// ---- properties ----------------------------------------------------------------
PyObject* g_current_url(PyObject* self, void*) {
  // Returns the cached current_url; it does not list targets the way read_current_url does.
  return on_state(
      self, [](ScannerState& s) -> Result<std::string> { return s.current_url; },
      [](std::string v) -> PyObject* { return new_str(v).release(); });
}
PyObject* g_application_name(PyObject* self, void*) {
  // Derived from the cached URL, so it is "browser" when that URL has no scheme or no host.
  return on_state(
      self, [](ScannerState& s) -> Result<std::string> { return application_name_of(s.current_url); },
      [](std::string v) -> PyObject* { return new_str(v).release(); });
}
PyObject* g_viewport_rect(PyObject* self, void*) {
  return on_state(
      self, [](ScannerState& s) -> Result<std::optional<Rect>> { return read_viewport_rect(s); },
      [](std::optional<Rect> r) -> PyObject* {
        if (!r) return none();
        // A Python list of four floats in x, y, w, h order.
        return Py_BuildValue("[dddd]", (*r)[0], (*r)[1], (*r)[2], (*r)[3]);
      });
}
PyObject* g_all_tabs(PyObject* self, void*) {
  return on_state(
      self, [](ScannerState& s) -> Result<std::string> { return s.all_tabs_text; },
      [](std::string v) -> PyObject* { return new_str(v).release(); });
}
PyObject* g_dpr(PyObject* self, void*) {
  return on_state(
      self, [](ScannerState& s) -> Result<double> { return s.dpr; },
      [](double v) -> PyObject* { return PyFloat_FromDouble(v); });
}
PyObject* g_last_scan_seconds(PyObject* self, void*) {
  return on_state(
      self, [](ScannerState& s) -> Result<double> { return s.last_scan_seconds; },
      [](double v) -> PyObject* { return PyFloat_FromDouble(v); });
}
PyObject* g_port(PyObject* self, void*) {
  return entry([&]() -> PyObject* {
    BrowserScannerPayload* p = self_payload(self);
    // Read from the payload without the state lock; a missing payload returns null.
    return p ? PyLong_FromLong(p->port) : nullptr;
  });
}
PyObject* g_out_dir(PyObject* self, void*) {
  return on_state(
      self, [](ScannerState& s) -> Result<std::string> { return s.out_dir; },
      [](std::string v) -> PyObject* { return new_str(v).release(); });
}

// Each docstring that begins "name($self)\n--\n\n" gives CPython a __text_signature__ for the
// method. The list ends with the all-null sentinel row.
PyMethodDef kMethods[] = {
    {"start", m_start, METH_NOARGS, "start($self)\n--\n\n"},
    {"stop", m_stop, METH_NOARGS, "stop($self)\n--\n\nQuit the scanner. Chrome stays up \u2014 the browser outlives the run."},
    {"scan_elements", scanner_scan_elements, METH_NOARGS, "scan_elements($self)\n--\n\n"},
    {"get_scan_data", m_get_scan_data, METH_NOARGS,
     "get_scan_data($self)\n--\n\n(element_tree_text, annotated_image_base64, all_tabs_text)."},
    {"get_elements_mapping", m_get_elements_mapping, METH_NOARGS, "get_elements_mapping($self)\n--\n\n"},
    {"show_blank_page", m_show_blank_page, METH_NOARGS,
     "show_blank_page($self)\n--\n\nPaint the logo into the current tab, leaving the address bar alone."},
    {"scroll_probe", QV_FASTCALL(m_scroll_probe), QV_FAST_FLAGS,
     "scroll_probe($self, rect)\n--\n\nWhere the surfaces under `rect`'s centre currently sit, as\n"
     "[innerX, innerY, pageX, pageY]; None when it cannot be read."},
    {"cursor_to", QV_FASTCALL(m_cursor_to), QV_FAST_FLAGS,
     "cursor_to($self, rect)\n--\n\nSend the cursor to `rect` \u2014 returns whether it moved, and never raises."},
    {"cursor_press", QV_FASTCALL(m_cursor_press), QV_FAST_FLAGS, "cursor_press($self, down)\n--\n\n"},
    {"set_cursor", QV_FASTCALL(m_set_cursor), QV_FAST_FLAGS,
     "set_cursor($self, enabled)\n--\n\nSwitch the cursor off (fast mode) or back on. Never raises."},
    {"cursor_say", QV_FASTCALL(m_cursor_say), QV_FAST_FLAGS,
     "cursor_say($self, text)\n--\n\nSay `text` in the cursor's bubble, a word at a time. Never raises: the\n"
     "bubble is commentary, and commentary must not fail a step."},
    {"cursor_hide", m_cursor_hide, METH_NOARGS,
     "cursor_hide($self)\n--\n\nTake the cursor off the page \u2014 the run is over. Never raises."},
    {"tabs", m_tabs, METH_NOARGS, "tabs($self)\n--\n\nThe open tabs as `<all_tabs>` would show them, read fresh."},
    {"bind_tab", QV_FASTCALL(m_bind_tab), QV_FAST_FLAGS,
     "bind_tab($self, index)\n--\n\nRead tab [n] from `tabs()` instead of the current one.\n\n"
     "The agent uses the switch_tab TOOL, which does this and reports it to\n"
     "the model. This is the same move without the reporting, for driving the\n"
     "scanner by hand."},
    {"set_marks", QV_FASTCALL(m_set_marks), QV_FAST_FLAGS,
     "set_marks($self, on)\n--\n\nNumbered marks painted on the screenshot, on or off."},
    {"reload_config", scanner_reload_config, METH_NOARGS,
     "reload_config($self)\n--\n\nRe-read tree/element.config.json without restarting."},
    {nullptr, nullptr, 0, nullptr},
};

// _all_tabs returns the text cached by the last scan, while tabs() renders it anew. Rows with a
// null doc have no docstring.
PyGetSetDef kGetters[] = {
    {"current_url", g_current_url, nullptr, nullptr, nullptr},
    {"application_name", g_application_name, nullptr,
     "Current page's host \u2014 the browser's answer to macOS's app name.", nullptr},
    {"viewport_rect", g_viewport_rect, nullptr,
     "[x, y, w, h] of the page, in CSS px \u2014 element [1] of the last scan.\nNone before the first scan.", nullptr},
    {"_all_tabs", g_all_tabs, nullptr, nullptr, nullptr},
    {"dpr", g_dpr, nullptr, nullptr, nullptr},
    {"last_scan_seconds", g_last_scan_seconds, nullptr, nullptr, nullptr},
    {"port", g_port, nullptr, nullptr, nullptr},
    {"out_dir", g_out_dir, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// A heap type built from this spec; tp_new creates the payload and payload_dealloc frees it.
PyType_Slot kSlots[] = {
    {Py_tp_doc, const_cast<char*>(
                    "BrowserScanner(port=..., frontend_callback=None, out_dir=None, single_tab=False)\n--\n\n")},
    {Py_tp_new, reinterpret_cast<void*>(scanner_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(payload_dealloc)},
    {0, nullptr},
};

// The class's members in order: twelve methods, three getters, four more methods, then five
// getters. This covers all 16 methods and 8 getters, without the sentinels. Each row sets exactly
// one of its two pointers.
const ClassItem kItems[] = {
    {&kMethods[0], nullptr},
    {&kMethods[1], nullptr},
    {&kMethods[2], nullptr},
    {&kMethods[3], nullptr},
    {&kMethods[4], nullptr},
    {&kMethods[5], nullptr},
    {&kMethods[6], nullptr},
    {&kMethods[7], nullptr},
    {&kMethods[8], nullptr},
    {&kMethods[9], nullptr},
    {&kMethods[10], nullptr},
    {&kMethods[11], nullptr},
    {nullptr, &kGetters[0]},
    {nullptr, &kGetters[1]},
    {nullptr, &kGetters[2]},
    {&kMethods[12], nullptr},
    {&kMethods[13], nullptr},
    {&kMethods[14], nullptr},
    {&kMethods[15], nullptr},
    {nullptr, &kGetters[3]},
    {nullptr, &kGetters[4]},
    {nullptr, &kGetters[5]},
    {nullptr, &kGetters[6]},
    {nullptr, &kGetters[7]},
};

// Py_TPFLAGS_BASETYPE lets Python code subclass the type; each instance is a PayloadObject.
PyType_Spec kSpec = {"builtins.BrowserScanner", sizeof(PayloadObject), 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE, kSlots};

// ---- module functions ------------------------------------------------------------
PyObject* f_launch_chrome(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return entry([&]() -> PyObject* {
    PyObject* a[3];
    // All three arguments are optional: the port defaults to 9222, headless to false and
    // profile_dir to none.
    if (!parse_fast("launch_chrome", {"port", "headless", "profile_dir"}, 0, args, nargs, kwnames, a)) return nullptr;
    auto port = to_port(a[0], "port", 9222);
    if (!port.ok()) return nullptr;
    auto headless = to_bool(a[1], "headless", false);
    if (!headless.ok()) return nullptr;
    auto profile = to_opt_str(a[2], "profile_dir");
    if (!profile.ok()) return nullptr;
    // Runs with the GIL released and is given check_signals_released.
    auto r = without_gil([&] { return launch_or_attach(*port, *headless, *profile, check_signals_released); });
    if (!r.ok()) return raise(r.error());
    // True only when a browser was started; false when an existing one was attached.
    return new_bool(r->launched());
  });
}

PyObject* f_is_blank_page(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return entry([&]() -> PyObject* {
    PyObject* a[1];
    if (!parse_fast("is_blank_page", {"url"}, 0, args, nargs, kwnames, a)) return nullptr;
    std::string url;
    // None or a missing url is passed to is_blank_url as an empty string.
    if (!is_none_or_missing(a[0])) {
      auto s = str_of(a[0]);
      if (!s.ok()) return nullptr;
      url = std::move(s).value();
    }
    return new_bool(is_blank_url(url));
  });
}

PyObject* f_blank_html(PyObject*, PyObject*) {
  return entry([&]() -> PyObject* {
    auto w = web_dir();
    if (!w.ok()) return raise(w.error());
    // Reads logo/logo.html under the web directory as one line; a missing web directory raises
    // instead.
    return new_str(read_one_line(path_join(*w, "logo/logo.html"))).release();
  });
}

PyObject* f_ensure_tab(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return entry([&]() -> PyObject* {
    PyObject* a[1];
    if (!parse_fast("ensure_tab", {"port"}, 1, args, nargs, kwnames, a)) return nullptr;
    auto port = to_port(a[0], "port", 9222);
    if (!port.ok()) return nullptr;
    // The GIL is released while the tab is ensured; the boolean result is returned unchanged.
    auto r = without_gil([&] { return qv::ensure_tab(*port); });
    if (!r.ok()) return raise(r.error());
    return new_bool(*r);
  });
}

}  // namespace

BrowserScannerPayload* browser_scanner_payload(PyObject* self) {
  // Passes the class id and kCls to payload_of; every method and getter reaches the payload
  // through here.
  return payload_of<BrowserScannerPayload>(self, ClassId::BrowserScanner, kCls);
}

// The item count follows kItems' size, 24 rows, so adding a row needs no count change here.
ClassInfo browser_scanner_class() { return {&kSpec, kItems, sizeof(kItems) / sizeof(kItems[0]), nullptr}; }

PyObject* new_browser_scanner_object(std::unique_ptr<BrowserScannerPayload> p) {
  PyTypeObject* t = class_type(ClassId::BrowserScanner);
  // Null when class_type gives no type for BrowserScanner.
  if (!t) return nullptr;
  return wrap_payload(t, std::move(p));
}

PyMethodDef def_launch_chrome = {
    "launch_chrome", QV_FASTCALL(f_launch_chrome), QV_FAST_FLAGS,
    "launch_chrome(port=..., headless=False, profile_dir=None)\n--\n\n"
    "Open the CDP session the whole run hangs off. True if we launched it.\n"
    "Already listening -> attach to what is there, so a browser the user\n"
    "already has open (or a previous run's) is reused rather than duplicated."};
PyMethodDef def_is_blank_page = {"is_blank_page", QV_FASTCALL(f_is_blank_page), QV_FAST_FLAGS,
                                 "is_blank_page(url=None)\n--\n\nTrue for the surfaces that carry no page of their own."};
PyMethodDef def_blank_html = {"blank_html", f_blank_html, METH_NOARGS,
                              "blank_html()\n--\n\nThe logo page as one line of HTML, ready to render into a blank tab."};
PyMethodDef def_ensure_tab = {"ensure_tab", QV_FASTCALL(f_ensure_tab), QV_FAST_FLAGS,
                              "ensure_tab(port)\n--\n\nGuarantee the browser has a tab for the agent to work in."};

}  // namespace qv::py
