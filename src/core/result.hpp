// Errors are values: an operation returns its result or an Error.
#pragma once
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace qv {

// What kind of failure travels upwards. `Python` means a Python exception is
// already set on this thread's error indicator and must be raised unchanged.
enum class ErrKind {
  Message,       // plain failure text (ScannerError at the browser boundary)
  Python,        // exception already set; message unused
  Internal,      // broken invariant -> internal-failure exception
  Value,         // ValueError
  Key,           // KeyError
  Type,          // TypeError
  Overflow,      // OverflowError
  OS,            // OSError
  FileNotFound,  // FileNotFoundError
  Runtime,       // RuntimeError
  Generic,       // plain Exception
  Interrupted,   // a wait given up because the host asked (core/interrupt.hpp);
                 // the interpreter layer raises what its signal handler raised
};

struct Error {
  ErrKind kind = ErrKind::Message;
  std::string message;

  static Error msg(std::string m) { return {ErrKind::Message, std::move(m)}; }
  static Error python() { return {ErrKind::Python, {}}; }
  static Error internal(std::string m) { return {ErrKind::Internal, std::move(m)}; }
  static Error of(ErrKind k, std::string m) { return {k, std::move(m)}; }
};

// The value or the error; E is the module's Error unless a layer keeps its
// own richer error (it then offers `Error to_error() const`).
template <class T, class E = Error>
class [[nodiscard]] Result {
 public:
  Result(T v) : v_(std::in_place_index<0>, std::move(v)) {}
  Result(E e) : v_(std::in_place_index<1>, std::move(e)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const E& error() const& { return std::get<1>(v_); }
  E&& error() && { return std::get<1>(std::move(v_)); }

  // The error as the module's own Error.
  Result<T> to_result() &&
    requires(!std::is_same_v<E, Error>)
  {
    if (ok()) return std::move(value());
    return error().to_error();
  }

 private:
  std::variant<T, E> v_;
};

struct Unit {};
using Status = Result<Unit>;
inline Status ok_status() { return Unit{}; }

}  // namespace qv

// Propagate an error from an expression returning Result/Status.
#define QV_TRY(expr)                                   \
  do {                                                 \
    auto qv_try_r_ = (expr);                           \
    if (!qv_try_r_.ok()) return std::move(qv_try_r_).error(); \
  } while (0)
