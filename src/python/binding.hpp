// The binding core every Python entry uses: references, GIL guards, the
// entry trampoline, error -> exception mapping, argument parsing and
// conversion, once-cells and Python <-> JSON conversion.
#pragma once
#include <Python.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace qv::py {

// ---- references -----------------------------------------------------------
// Owns one strong reference. Dropping it without the GIL queues the object
// in a deferred pool released at the next entry (see drain_deferred()).
class Ref {
 public:
  Ref() = default;
  static Ref steal(PyObject* o) { Ref r; r.p_ = o; return r; }
  static Ref borrow(PyObject* o) { Py_XINCREF(o); return steal(o); }
  Ref(const Ref& o);             // needs the GIL
  Ref& operator=(const Ref& o);  // needs the GIL
  Ref(Ref&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  Ref& operator=(Ref&& o) noexcept;
  ~Ref() { reset(); }
  void reset();
  PyObject* get() const { return p_; }
  PyObject* release() { PyObject* t = p_; p_ = nullptr; return t; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  PyObject* p_ = nullptr;
};

// Releases every reference queued by drops that happened without the GIL.
// Called by the trampoline on every entry.
void drain_deferred();

// ---- GIL ------------------------------------------------------------------
// Releases the GIL for its scope (re-acquires on destruction).
class GilRelease {
 public:
  GilRelease();
  ~GilRelease();
  GilRelease(const GilRelease&) = delete;
  GilRelease& operator=(const GilRelease&) = delete;

 private:
  PyThreadState* s_;
};

// Runs f() with the GIL released and returns its result.
template <class F>
auto without_gil(F&& f) -> decltype(f()) {
  GilRelease g;
  return f();
}

// Runs the interpreter's pending signal handlers from a thread that has
// released the GIL (takes it for the check); a raised exception (e.g.
// KeyboardInterrupt) stays set and travels as ErrKind::Python.
Status check_signals_released();

// ---- interruptions ------------------------------------------------------------
// The module's waits ask core/interrupt.hpp whether to give up; the poll set
// here takes the GIL for a moment and runs the pending signal handlers. What
// a handler raised is kept for this thread and every later wait gives up at
// once, until the exception is raised again below (or by raise(), or at the
// end of the entry, so it is never lost).
// With the GIL held: raises the kept exception (replacing one that is set)
// and returns Error::python(); ok when nothing was interrupted.
Status raise_if_interrupted();
// With the GIL held and an exception set that cannot be returned from here:
// keeps it as this thread's interruption (it is raised later, as above).
void keep_interrupt();
// A host callback raised: an Exception is dropped (ok); any other exception
// (KeyboardInterrupt, SystemExit, ...) stays set and is returned as
// Error::python(), to be raised at once.
Status callback_failure();
// Used by the entry trampoline: the result, or nullptr with the kept
// interruption raised when one is still kept.
PyObject* finish_entry(PyObject* result) noexcept;

// ---- errors ---------------------------------------------------------------
// The exception types of the module (created on first use).
PyObject* scanner_error_type();   // quorvel.ScannerError (Message kind maps here)
PyObject* internal_error_type();  // derives from BaseException directly

// Sets the Python exception for e (ErrKind::Python: leaves the set one;
// if none is set, raises the internal failure). Always returns nullptr.
PyObject* raise(const Error& e);
// Error for the currently set Python exception (it stays set).
inline Error fetch_error() { return Error::python(); }
// Text of a raised Python exception (str(value), or "Type: ..." fallback);
// clears the error indicator.
std::string exception_text_and_clear();
// Text of the given exception value (str(), with the fallback of the record).
std::string exception_text(PyObject* exc_value);

// The trampoline: every entry runs its body through this. f returns
// PyObject* (nullptr with an exception set), Ref, or Result<Ref>. A C++
// exception becomes the internal-failure exception; nothing crosses into
// CPython. Also drains the deferred-release pool first.
template <class F>
PyObject* entry(F&& f) noexcept;

// ---- argument parsing -----------------------------------------------------
// Parses a vectorcall (METH_FASTCALL|METH_KEYWORDS) for `callable` (e.g.
// "LLMManager.send_request", "ensure_tab"). out[i] receives a borrowed
// reference or nullptr when the parameter was not given. Every parameter is
// positional-or-keyword. Raises TypeError (returns false) for a missing
// required parameter (the first `required` ones), too many positionals, an
// unknown keyword or a value given twice.
bool parse_fast(const char* callable, std::initializer_list<const char*> names, size_t required,
                PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, PyObject** out);
// Same for tuple+dict calls (constructors). When extra != nullptr, unknown
// keywords go into a new dict stored in *extra instead of raising.
bool parse_tuple(const char* callable, std::initializer_list<const char*> names, size_t required,
                 PyObject* args, PyObject* kwargs, PyObject** out, PyObject** extra = nullptr);

inline bool is_none_or_missing(PyObject* o) { return o == nullptr || o == Py_None; }

// Conversions; each raises TypeError naming `param` (and returns an error
// of kind Python) when the value has the wrong kind.
Result<std::string> to_str(PyObject* o, const char* param);                       // str only
Result<std::optional<std::string>> to_opt_str(PyObject* o, const char* param);    // None/missing -> nullopt
Result<bool> to_bool(PyObject* o, const char* param, bool dflt);                  // bool only; missing -> dflt; None -> TypeError
Result<uint16_t> to_port(PyObject* o, const char* param, uint16_t dflt);          // int 0..65535 (OverflowError outside)
// str(o) as UTF-8 text.
Result<std::string> str_of(PyObject* o);

// New Python objects.
Ref new_str(std::string_view s);  // invalid UTF-8 replaced
inline PyObject* new_bool(bool b) { return PyBool_FromLong(b ? 1 : 0); }
PyObject* none();  // new reference to None

// ---- JSON <-> Python --------------------------------------------------------
// dict -> object (keys must be str), list/tuple -> array, str, int (64-bit
// range, else OverflowError/ValueError), float (finite kept; NaN/inf are
// refused with ValueError), bool, None. Nesting deeper than 128 levels or a
// self-referencing container raises ValueError. Other types: TypeError.
Result<Json> to_json(PyObject* o);
// JSON -> Python (dicts keep member order). Returns nullptr Ref on failure
// with the exception set.
Ref from_json(const Json& v);

// ---- self checks -------------------------------------------------------------
// TypeError naming the class when self is not an instance of `type`.
bool check_self(PyObject* self, PyTypeObject* type, const char* class_name);

// ---- once cells ------------------------------------------------------------
// A process-wide value built once. init runs with the GIL held by exactly one
// thread; other threads wait WITHOUT holding the GIL. A failed init leaves
// the cell empty so a later call tries again. Requires the GIL on entry.
class OnceCell {
 public:
  // Returns the stored object (borrowed) or nullptr with an exception set.
  PyObject* get_or_init(const std::function<PyObject*()>& init);
  PyObject* peek() const { return value_.load(std::memory_order_acquire); }

 private:
  std::atomic<PyObject*> value_{nullptr};
  std::mutex mu_;
  std::condition_variable cv_;
  bool busy_ = false;
};

}  // namespace qv::py

#include "python/binding_inl.hpp"
