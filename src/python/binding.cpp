/*
 * Connects the module's C++ code to the CPython limited API. It covers owned references (Ref), GIL
 * release scopes counted per thread, signal polling during GIL-released waits, mapping errors to
 * exceptions, argument parsing, conversions between Python values and Json, and lazily built
 * process-wide objects. A Ref dropped inside a GilRelease scope is queued in a mutex-guarded pool,
 * and drain_deferred empties that pool later under the GIL. An exception raised by a signal
 * handler during a released wait is parked per thread in t_kept; raise_if_interrupted, raise or
 * finish_entry raises it again. OnceCell builds each value once while other threads wait with the
 * GIL released.
 */
#include "python/binding.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/fmt.hpp"
#include "core/interrupt.hpp"

namespace qv::py {

// ---- GIL tracking and the deferred-release pool ------------------------------
// The limited API has no PyGILState_Check; the module only ever drops
// references without the GIL inside its own GilRelease scopes, so a
// thread-local depth counter tells whether the GIL is held here.
thread_local int t_released_depth = 0;

namespace {
// Guards g_deferred; reset takes it from threads without the GIL and drain_deferred takes it with
// the GIL held.
std::mutex g_deferred_mu;
std::vector<PyObject*>* g_deferred = new std::vector<PyObject*>();  // never freed: outlives statics
}  // namespace

// PyEval_SaveThread drops the GIL and returns this thread's state. The depth goes up so that any
// Ref dropped before the destructor runs is queued instead of decremented.
GilRelease::GilRelease() : s_(PyEval_SaveThread()) { ++t_released_depth; }
GilRelease::~GilRelease() {
  --t_released_depth;
  // Blocks until this thread holds the GIL again, with the state saved by the constructor.
  PyEval_RestoreThread(s_);
}

// Example: at depth 0 the object is decremented at once. Inside without_gil (depth 1) it is pushed
// to the pool and released by the next drain_deferred. A null Ref does nothing.
void Ref::reset() {
  if (!p_) return;
  PyObject* o = p_;
  // The field is cleared before the decrement because Py_DECREF can run finalizers, and those
  // could reach this same Ref.
  p_ = nullptr;
  if (t_released_depth == 0) {
    Py_DECREF(o);
  } else {
    std::lock_guard<std::mutex> g(g_deferred_mu);
    g_deferred->push_back(o);
  }
}

// Py_XINCREF accepts null, so copying an empty Ref is allowed.
Ref::Ref(const Ref& o) : p_(o.p_) { Py_XINCREF(p_); }
Ref& Ref::operator=(const Ref& o) {
  if (this != &o) {
    // The new reference is taken before the old one is dropped, so o.p_ stays alive even when its
    // only other owner is reached through the object being released.
    Py_XINCREF(o.p_);
    reset();
    p_ = o.p_;
  }
  return *this;
}
// Takes over o's reference as is, with no count change; only the reference this Ref held before is
// dropped.
Ref& Ref::operator=(Ref&& o) noexcept {
  if (this != &o) {
    reset();
    p_ = o.p_;
    o.p_ = nullptr;
  }
  return *this;
}

// Must run with the GIL held. The pool is swapped out under the lock and decremented after it is
// released, because a finalizer run by Py_DECREF may queue into the pool again and would need the
// mutex.
void drain_deferred() {
  std::vector<PyObject*> batch;
  {
    std::lock_guard<std::mutex> g(g_deferred_mu);
    if (g_deferred->empty()) return;
    batch.swap(*g_deferred);
  }
  for (PyObject* o : batch) Py_DECREF(o);
}

// ---- interruptions ----------------------------------------------------------------
namespace {

// The exception a signal handler raised while a wait was in progress; only
// touched with the GIL held.
struct KeptException {
  // The three fields own the references handed out by PyErr_Fetch, and PyErr_Restore in
  // raise_if_interrupted takes them back. Only type decides whether anything is kept.
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  explicit operator bool() const { return type != nullptr; }
};
// Each thread keeps its own interruption, so one thread's interrupt never ends another thread's
// wait.
thread_local KeptException t_kept;

void keep_fetched() {
  KeptException e;
  // Takes the set exception and clears the indicator, so the caller goes on with no exception
  // pending.
  PyErr_Fetch(&e.type, &e.value, &e.traceback);
  if (!e.type) return;
  if (t_kept) {
    // The first interruption is the one raised; a later one adds nothing.
    Py_XDECREF(e.type);
    Py_XDECREF(e.value);
    Py_XDECREF(e.traceback);
    return;
  }
  // Ownership of the fetched references passes to t_kept.
  t_kept = e;
}

// The poll of core/interrupt.hpp. Only a thread inside one of the module's
// GIL-released scopes takes the GIL here; with the GIL held the interpreter
// runs its handlers itself once the module returns.
bool signal_poll() {
  // Depth 0 means the thread already holds the GIL, or is outside any module wait. Returning false
  // leaves the handlers to the interpreter.
  if (t_released_depth == 0) return false;
  PyGILState_STATE g = PyGILState_Ensure();
  // An exception already set is on its way out: the handlers wait for the
  // interpreter.
  bool tripped = false;
  // PyErr_CheckSignals returns nonzero when a handler raised. That exception is parked rather than
  // left set, because the thread is about to release the GIL again.
  if (!PyErr_Occurred() && PyErr_CheckSignals() != 0) {
    keep_fetched();
    tripped = true;
  }
  // A true result tells the waiting code to give up; the exception itself stays in t_kept.
  PyGILState_Release(g);
  return tripped;
}

// Registers the poll during static initialization; the comma expression yields a bool so it can
// initialise a const.
const bool g_poll_registered = (set_interrupt_poll(&signal_poll), true);

}  // namespace

Status raise_if_interrupted() {
  (void)g_poll_registered;
  // interrupt_taken is called on both paths, whether or not anything was kept.
  if (!t_kept) {
    interrupt_taken();
    return ok_status();
  }
  KeptException e = t_kept;
  // t_kept is emptied before restoring. PyErr_Restore steals the three references and replaces any
  // exception already set.
  t_kept = KeptException{};
  interrupt_taken();
  PyErr_Restore(e.type, e.value, e.traceback);
  return Error::python();
}

// Called with the GIL released. A kept exception takes precedence over new handlers. Either way,
// the exception is left set when the GIL is dropped again and is reported as Error::python().
Status check_signals_released() {
  PyGILState_STATE g = PyGILState_Ensure();
  // A wait that gave up already holds what a handler raised.
  int rc = raise_if_interrupted().ok() ? 0 : -1;
  if (rc == 0) rc = PyErr_CheckSignals();
  PyGILState_Release(g);
  if (rc != 0) return Error::python();
  return ok_status();
}

void keep_interrupt() {
  // When t_kept already holds an exception, keep_fetched discards the new one but mark_interrupted
  // still runs.
  keep_fetched();
  if (t_kept) mark_interrupted();
}

// Example: a callback raising ValueError is cleared and reported as ok. KeyboardInterrupt or
// SystemExit does not match PyExc_Exception, so it stays set.
Status callback_failure() {
  if (!PyErr_Occurred()) return ok_status();
  if (PyErr_ExceptionMatches(PyExc_Exception)) {
    PyErr_Clear();
    return ok_status();
  }
  return Error::python();
}

PyObject* finish_entry(PyObject* result) noexcept {
  // With an interruption kept, the body's result is discarded even when it is non-null. The kept
  // exception replaces whatever the body set.
  if (!t_kept) return result;
  Py_XDECREF(result);
  (void)raise_if_interrupted();
  return nullptr;
}

// ---- exception types ------------------------------------------------------------
namespace {
// Each cell holds a type object for the life of the process; get_or_init retries after a failed
// creation.
OnceCell g_scanner_error;
OnceCell g_internal_error;
}  // namespace

PyObject* scanner_error_type() {
  return g_scanner_error.get_or_init([]() -> PyObject* {
    PyObject* t = PyErr_NewExceptionWithDoc("quorvel.ScannerError",
                                            "The page scanner failed, or the browser stopped answering.",
                                            PyExc_RuntimeError, nullptr);
    // The creation error is turned into text and folded into an internal failure. The cell stays
    // empty, so a later call tries again.
    if (!t) {
      std::string why = exception_text_and_clear();
      raise_internal(("Failed to initialize new exception type. " + why).c_str());
    }
    return t;
  });
}

PyObject* internal_error_type() {
  // When the type is already built, this returns without entering get_or_init.
  if (PyObject* t = g_internal_error.peek()) return t;
  return g_internal_error.get_or_init([]() -> PyObject* {
    // Deriving from BaseException keeps Python `except Exception` clauses, and callback_failure,
    // from swallowing it.
    return PyErr_NewExceptionWithDoc("quorvel.InternalFailure",
                                     "A broken invariant inside quorvel; not an ordinary error.",
                                     PyExc_BaseException, nullptr);
  });
}

PyObject* raise_internal(const char* msg) noexcept {
  // A null or empty message gets the generic text.
  const char* text = (msg && *msg) ? msg : "internal failure in quorvel";
  PyObject* t = internal_error_type();
  // Without even this type no exception can be set, so the process aborts.
  if (!t) {
    std::fputs("uncaught panic at ffi boundary\n", stderr);
    std::abort();
  }
  PyErr_SetString(t, text);
  return nullptr;
}

PyObject* raise(const Error& e) {
  PyObject* type = nullptr;
  switch (e.kind) {
    case ErrKind::Python:
      // The Python kind promises an exception is already set. If none is, an internal failure is
      // raised so the caller still sees one.
      if (!PyErr_Occurred()) return raise_internal("an error was reported but no exception was set");
      return nullptr;
    case ErrKind::Internal: return raise_internal(e.message.c_str());
    case ErrKind::Message:
      // If the type cannot be created, the internal failure raised during creation is left as the
      // exception.
      type = scanner_error_type();
      if (!type) return nullptr;
      break;
    case ErrKind::Value: type = PyExc_ValueError; break;
    case ErrKind::Key: type = PyExc_KeyError; break;
    case ErrKind::Type: type = PyExc_TypeError; break;
    case ErrKind::Overflow: type = PyExc_OverflowError; break;
    case ErrKind::OS: type = PyExc_OSError; break;
    case ErrKind::FileNotFound: type = PyExc_FileNotFoundError; break;
    case ErrKind::Runtime: type = PyExc_RuntimeError; break;
    case ErrKind::Generic: type = PyExc_Exception; break;
    // An exception kept from a signal handler is raised first. Without one, the wait ended for the
    // user's interrupt and KeyboardInterrupt stands in.
    case ErrKind::Interrupted:
      if (!raise_if_interrupted().ok()) return nullptr;
      // Given up without a kept exception: the user's interrupt.
      PyErr_SetNone(PyExc_KeyboardInterrupt);
      return nullptr;
  }
  // If building the message fails, the exception set by that failure is left in place.
  Ref text = new_str(e.message);
  if (!text) return nullptr;
  PyErr_SetObject(type, text.get());
  return nullptr;
}

namespace {
// Always returns with no exception set. Strings the fast path rejects (for example, with lone
// surrogates) are re-encoded with the "replace" handler, and a total failure yields an empty
// string.
std::string utf8_of(PyObject* s) {
  Py_ssize_t n = 0;
  const char* p = PyUnicode_AsUTF8AndSize(s, &n);
  if (p) return std::string(p, static_cast<size_t>(n));
  PyErr_Clear();
  Ref b = Ref::steal(PyUnicode_AsEncodedString(s, "utf-8", "replace"));
  if (!b) {
    PyErr_Clear();
    return {};
  }
  char* bp = nullptr;
  Py_ssize_t bn = 0;
  if (PyBytes_AsStringAndSize(b.get(), &bp, &bn) != 0) {
    PyErr_Clear();
    return {};
  }
  return std::string(bp, static_cast<size_t>(bn));
}

std::string type_qualname(PyObject* o) {
  // Uses the qualified name of the object's type, so a nested class reads as Outer.Inner; "object"
  // is the fallback.
  Ref q = Ref::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(o)), "__qualname__"));
  if (!q || !PyUnicode_Check(q.get())) {
    PyErr_Clear();
    return "object";
  }
  return utf8_of(q.get());
}
}  // namespace

std::string exception_text(PyObject* value) {
  // A null value gives the placeholder text without calling into Python.
  if (!value) return "<exception str() failed>";
  Ref s = Ref::steal(PyObject_Str(value));
  if (s) {
    Py_ssize_t n = 0;
    const char* p = PyUnicode_AsUTF8AndSize(s.get(), &n);
    if (p) return std::string(p, static_cast<size_t>(n));
  }
  // If str() or its UTF-8 form failed, str() is retried through the lossy converter, with the
  // type's qualified name as a prefix.
  PyErr_Clear();
  std::string out = type_qualname(value) + ": ";
  Ref s2 = Ref::steal(PyObject_Str(value));
  if (s2) return out + utf8_of(s2.get());
  PyErr_Clear();
  return out + "<exception str() failed>";
}

std::string exception_text_and_clear() {
  PyObject *t = nullptr, *v = nullptr, *tb = nullptr;
  PyErr_Fetch(&t, &v, &tb);
  // Normalising makes the value an exception instance, so str() of it gives the message.
  PyErr_NormalizeException(&t, &v, &tb);
  Ref rt = Ref::steal(t), rv = Ref::steal(v), rtb = Ref::steal(tb);
  if (!rv) return rt ? type_qualname(rt.get()) : std::string();
  return exception_text(rv.get());
}

// ---- argument parsing ------------------------------------------------------------
namespace {
// Gives the bare __name__ of the object's type for error messages; "object" is the fallback when
// the name cannot be read.
std::string type_name(PyObject* o) {
  Ref n = Ref::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(o)), "__name__"));
  if (!n || !PyUnicode_Check(n.get())) {
    PyErr_Clear();
    return "object";
  }
  return utf8_of(n.get());
}

bool type_error(const std::string& msg) {
  PyErr_SetString(PyExc_TypeError, msg.c_str());
  return false;
}

// Returns the parameter position of a str key, or -1 when no name matches.
int index_of(std::initializer_list<const char*> names, PyObject* key) {
  int i = 0;
  for (const char* n : names) {
    if (PyUnicode_CompareWithASCIIString(key, n) == 0) return i;
    ++i;
  }
  return -1;
}

// Reports the first missing parameter among the first `required` ones, with a 1-based position.
// Example: names {"url", "timeout"}, required 1, out[0] null gives "f() missing required argument
// 'url' (pos 1)".
bool check_required(const char* callable, std::initializer_list<const char*> names, size_t required,
                    PyObject** out) {
  size_t i = 0;
  for (const char* n : names) {
    if (i < required && out[i] == nullptr)
      return type_error(format("{}() missing required argument '{}' (pos {})", callable, n, i + 1));
    ++i;
  }
  return true;
}

bool place_keyword(const char* callable, std::initializer_list<const char*> names, PyObject* key,
                   PyObject* value, PyObject** out, PyObject** extra) {
  // Non-str keys are rejected with TypeError.
  if (!PyUnicode_Check(key)) return type_error(format("{}() keywords must be strings", callable));
  int i = index_of(names, key);
  if (i < 0) {
    if (extra) {
      // The extra dict is created on the first unknown keyword. PyDict_SetItem takes its own
      // references, while out only ever holds borrowed ones.
      if (!*extra && !(*extra = PyDict_New())) return false;
      return PyDict_SetItem(*extra, key, value) == 0;
    }
    return type_error(format("{}() got an unexpected keyword argument '{}'", callable, utf8_of(key)));
  }
  // This also catches a keyword naming a parameter already filled positionally.
  if (out[i] != nullptr)
    return type_error(format("{}() got multiple values for argument '{}'", callable, *(names.begin() + i)));
  out[i] = value;
  return true;
}
}  // namespace

// In the vectorcall layout, keyword values follow the positionals in args. Example: f("a",
// timeout=3) gives nargs 1, kwnames ("timeout",) and the value at args[1]; slots of omitted
// parameters stay null.
bool parse_fast(const char* callable, std::initializer_list<const char*> names, size_t required,
                PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, PyObject** out) {
  const size_t n = names.size();
  for (size_t i = 0; i < n; ++i) out[i] = nullptr;
  // A negative count is treated as no positionals.
  if (nargs < 0) nargs = 0;
  // Example: two names and three positionals give "f() takes at most 2 arguments (3 given)".
  if (static_cast<size_t>(nargs) > n)
    return type_error(format("{}() takes at most {} argument{} ({} given)", callable, n, n == 1 ? "" : "s", nargs));
  for (Py_ssize_t i = 0; i < nargs; ++i) out[i] = args[i];
  if (kwnames) {
    Py_ssize_t nk = PyTuple_Size(kwnames);
    for (Py_ssize_t k = 0; k < nk; ++k) {
      if (!place_keyword(callable, names, PyTuple_GetItem(kwnames, k), args[nargs + k], out, nullptr)) return false;
    }
  }
  return check_required(callable, names, required, out);
}

// On success the caller owns *extra, which stays null when there were no unknown keywords. On any
// failure the dict is released and *extra reset, so the caller owns nothing.
bool parse_tuple(const char* callable, std::initializer_list<const char*> names, size_t required, PyObject* args,
                 PyObject* kwargs, PyObject** out, PyObject** extra) {
  const size_t n = names.size();
  for (size_t i = 0; i < n; ++i) out[i] = nullptr;
  if (extra) *extra = nullptr;
  Py_ssize_t nargs = args ? PyTuple_Size(args) : 0;
  if (static_cast<size_t>(nargs) > n)
    return type_error(format("{}() takes at most {} argument{} ({} given)", callable, n, n == 1 ? "" : "s", nargs));
  // Tuple items are borrowed, like the vectorcall arguments.
  for (Py_ssize_t i = 0; i < nargs; ++i) out[i] = PyTuple_GetItem(args, i);
  if (kwargs) {
    Py_ssize_t pos = 0;
    PyObject *k = nullptr, *v = nullptr;
    while (PyDict_Next(kwargs, &pos, &k, &v)) {
      if (!place_keyword(callable, names, k, v, out, extra)) {
        if (extra && *extra) {
          Py_DECREF(*extra);
          *extra = nullptr;
        }
        return false;
      }
    }
  }
  if (!check_required(callable, names, required, out)) {
    if (extra && *extra) {
      Py_DECREF(*extra);
      *extra = nullptr;
    }
    return false;
  }
  return true;
}

// The UTF-8 text belongs to the str object and is copied out. A string that cannot be encoded,
// such as one with lone surrogates, leaves the encoding error set.
Result<std::string> to_str(PyObject* o, const char* param) {
  if (!o || !PyUnicode_Check(o)) {
    PyErr_SetString(PyExc_TypeError,
                    format("argument '{}': expected str, got {}", param, o ? type_name(o) : "nothing").c_str());
    return Error::python();
  }
  Py_ssize_t n = 0;
  const char* p = PyUnicode_AsUTF8AndSize(o, &n);
  if (!p) return Error::python();
  return std::string(p, static_cast<size_t>(n));
}

Result<std::optional<std::string>> to_opt_str(PyObject* o, const char* param) {
  // None counts as missing, so it gives an empty optional instead of a TypeError.
  if (is_none_or_missing(o)) return std::optional<std::string>();
  auto r = to_str(o, param);
  if (!r.ok()) return std::move(r).error();
  return std::optional<std::string>(std::move(r).value());
}

// Strict: only True or False is accepted, and 0/1 ints are rejected. Only an omitted argument
// (null) gets dflt.
Result<bool> to_bool(PyObject* o, const char* param, bool dflt) {
  if (!o) return dflt;
  if (!PyBool_Check(o)) {
    PyErr_SetString(PyExc_TypeError, format("argument '{}': expected bool, got {}", param, type_name(o)).c_str());
    return Error::python();
  }
  return o == Py_True;
}

// bool subclasses int, so True passes and gives port 1. Example: 70000 or -1 raises OverflowError,
// and so does a value past long long, through the overflow flag.
Result<uint16_t> to_port(PyObject* o, const char* param, uint16_t dflt) {
  if (!o) return dflt;
  if (!PyLong_Check(o)) {
    PyErr_SetString(PyExc_TypeError, format("argument '{}': expected int, got {}", param, type_name(o)).c_str());
    return Error::python();
  }
  int overflow = 0;
  long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
  if (v == -1 && PyErr_Occurred()) return Error::python();
  if (overflow != 0 || v < 0 || v > 65535) {
    PyErr_SetString(PyExc_OverflowError, "out of range integral type conversion attempted");
    return Error::python();
  }
  return static_cast<uint16_t>(v);
}

Result<std::string> str_of(PyObject* o) {
  Ref s = Ref::steal(PyObject_Str(o));
  if (!s) return Error::python();
  Py_ssize_t n = 0;
  const char* p = PyUnicode_AsUTF8AndSize(s.get(), &n);
  if (!p) return Error::python();
  return std::string(p, static_cast<size_t>(n));
}

Ref new_str(std::string_view s) {
  return Ref::steal(PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "replace"));
}

PyObject* none() {
  Py_INCREF(Py_None);
  return Py_None;
}

bool check_self(PyObject* self, PyTypeObject* type, const char* class_name) {
  if (self && type && PyObject_TypeCheck(self, type)) return true;
  if (!PyErr_Occurred())
    PyErr_SetString(PyExc_TypeError,
                    format("descriptor requires a '{}' object but received '{}'", class_name,
                           self ? type_name(self) : "nothing")
                        .c_str());
  return false;
}

// ---- JSON <-> Python --------------------------------------------------------------
namespace {
// The depth grows by one per container level. A list containing itself recurses until the limit
// and raises ValueError, instead of running out of stack.
Result<Json> to_json_at(PyObject* o, int depth) {
  if (depth > kMaxJsonDepth) {
    PyErr_SetString(PyExc_ValueError, "value nested too deeply (or self-referencing) to convert to JSON");
    return Error::python();
  }
  if (o == Py_None) return Json(nullptr);
  if (PyBool_Check(o)) return Json(o == Py_True);
  // Non-negative ints become unsigned Json and negative ones signed. Example: 2**63 overflows long
  // long but fits unsigned long long. 2**64 and -2**63-1 both raise OverflowError.
  if (PyLong_Check(o)) {
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
    if (v == -1 && PyErr_Occurred()) return Error::python();
    if (overflow == 0) {
      if (v >= 0) return Json(static_cast<uint64_t>(v));
      return Json(static_cast<int64_t>(v));
    }
    if (overflow > 0) {
      unsigned long long u = PyLong_AsUnsignedLongLong(o);
      // All-ones is both a valid value and the failure sentinel, so only a set error marks
      // failure.
      if (!(u == static_cast<unsigned long long>(-1) && PyErr_Occurred())) return Json(static_cast<uint64_t>(u));
      PyErr_Clear();
    }
    PyErr_SetString(PyExc_OverflowError, "int too large to convert to a 64-bit JSON integer");
    return Error::python();
  }
  if (PyFloat_Check(o)) {
    double d = PyFloat_AsDouble(o);
    if (d == -1.0 && PyErr_Occurred()) return Error::python();
    // NaN and infinities have no JSON form and are refused.
    if (!std::isfinite(d)) {
      PyErr_SetString(PyExc_ValueError, "float out of range for JSON (NaN or infinity)");
      return Error::python();
    }
    return Json(d);
  }
  if (PyUnicode_Check(o)) {
    Py_ssize_t n = 0;
    const char* p = PyUnicode_AsUTF8AndSize(o, &n);
    if (!p) return Error::python();
    return Json(std::string(p, static_cast<size_t>(n)));
  }
  if (PyDict_Check(o)) {
    Json obj = Json::object();
    Py_ssize_t pos = 0;
    PyObject *k = nullptr, *v = nullptr;
    // Hold a reference: a value's conversion can run code that mutates the dict.
    Ref keep = Ref::borrow(o);
    while (PyDict_Next(o, &pos, &k, &v)) {
      if (!PyUnicode_Check(k)) {
        PyErr_SetString(PyExc_TypeError,
                        format("dict key must be str to convert to JSON, not {}", type_name(k)).c_str());
        return Error::python();
      }
      // Key and value are borrowed from the dict; these Refs keep them alive while the child's
      // conversion runs.
      Ref kk = Ref::borrow(k), vv = Ref::borrow(v);
      Py_ssize_t n = 0;
      const char* p = PyUnicode_AsUTF8AndSize(k, &n);
      if (!p) return Error::python();
      auto child = to_json_at(v, depth + 1);
      if (!child.ok()) return std::move(child).error();
      obj[std::string(p, static_cast<size_t>(n))] = std::move(child).value();
    }
    return obj;
  }
  if (PyList_Check(o) || PyTuple_Check(o)) {
    Ref keep = Ref::borrow(o);
    Json arr = Json::array();
    const bool is_list = PyList_Check(o);
    // The length is re-read on each step, because a child's conversion can shrink the list and a
    // stale length would read past its end.
    for (Py_ssize_t i = 0;; ++i) {
      Py_ssize_t n = is_list ? PyList_Size(o) : PyTuple_Size(o);
      if (i >= n) break;
      Ref item = Ref::borrow(is_list ? PyList_GetItem(o, i) : PyTuple_GetItem(o, i));
      if (!item) return Error::python();
      auto child = to_json_at(item.get(), depth + 1);
      if (!child.ok()) return std::move(child).error();
      arr.push_back(std::move(child).value());
    }
    return arr;
  }
  PyErr_SetString(PyExc_TypeError, format("cannot convert {} to JSON", type_name(o)).c_str());
  return Error::python();
}
}  // namespace

Result<Json> to_json(PyObject* o) { return to_json_at(o, 0); }

// Returns an empty Ref with the exception set on failure. Unsigned and signed integers map back
// the way to_json splits them.
Ref from_json(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return Ref::steal(none());
    case Json::value_t::boolean: return Ref::steal(new_bool(v.get<bool>()));
    case Json::value_t::number_unsigned: return Ref::steal(PyLong_FromUnsignedLongLong(v.get<uint64_t>()));
    case Json::value_t::number_integer: return Ref::steal(PyLong_FromLongLong(v.get<int64_t>()));
    case Json::value_t::number_float: return Ref::steal(PyFloat_FromDouble(v.get<double>()));
    case Json::value_t::string: return new_str(v.get_ref<const std::string&>());
    case Json::value_t::array: {
      // The list is preallocated with the array's size. If a child fails, the Ref releases the
      // partly filled list.
      Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(v.size())));
      if (!list) return {};
      Py_ssize_t i = 0;
      for (const auto& item : v) {
        Ref c = from_json(item);
        if (!c) return {};
        PyList_SetItem(list.get(), i++, c.release());  // steals
      }
      return list;
    }
    case Json::value_t::object: {
      Ref dict = Ref::steal(PyDict_New());
      if (!dict) return {};
      // Keys go into the dict in the Json object's iteration order.
      for (const auto& [k, item] : v.items()) {
        Ref key = new_str(k);
        Ref c = from_json(item);
        if (!key || !c || PyDict_SetItem(dict.get(), key.get(), c.get()) != 0) return {};
      }
      return dict;
    }
    default: return Ref::steal(none());  // binary / discarded never occur
  }
}

// ---- once cells ---------------------------------------------------------------------
PyObject* OnceCell::get_or_init(const std::function<PyObject*()>& init) {
  // The acquire load pairs with the release store below, so a reader that sees the pointer also
  // sees the finished object.
  if (PyObject* v = value_.load(std::memory_order_acquire)) return v;
  {
    // Wait for another initialiser without holding the GIL.
    GilRelease g;
    std::unique_lock<std::mutex> l(mu_);
    cv_.wait(l, [&] { return !busy_; });
    if (value_.load(std::memory_order_acquire)) {
      // filled by the other thread
    } else {
      // This thread becomes the initialiser; the flag is set under mu_, so only one thread at a
      // time can claim it.
      busy_ = true;
    }
  }
  // Checked again after the GIL is back; a value filled by another thread is returned without
  // running init.
  if (PyObject* v = value_.load(std::memory_order_acquire)) return v;
  // init runs with the GIL held but outside mu_, so it may run Python code or release the GIL
  // itself.
  PyObject* made = init();
  {
    std::lock_guard<std::mutex> l(mu_);
    // A null result leaves the cell empty. busy_ is cleared either way, so a waiter wakes and
    // tries init itself.
    if (made) value_.store(made, std::memory_order_release);
    busy_ = false;
  }
  cv_.notify_all();
  return made;
}

}  // namespace qv::py
