// Template bodies of binding.hpp.
#pragma once
#include <exception>
#include <type_traits>

namespace qv::py {

// Raises the internal-failure exception with `msg` (or a generic text);
// aborts the process when even that cannot be raised. Returns nullptr.
PyObject* raise_internal(const char* msg) noexcept;

template <class T>
struct is_result : std::false_type {};
template <class T>
struct is_result<Result<T>> : std::true_type {};

template <class F>
PyObject* entry(F&& f) noexcept {
  try {
    drain_deferred();
    using R = std::decay_t<decltype(f())>;
    if constexpr (std::is_same_v<R, PyObject*>) {
      return finish_entry(f());
    } else if constexpr (std::is_same_v<R, Ref>) {
      return finish_entry(f().release());
    } else {
      static_assert(is_result<R>::value, "entry body must return PyObject*, Ref or Result<Ref>");
      auto r = f();
      if (!r.ok()) return finish_entry(raise(r.error()));
      return finish_entry(std::move(r).value().release());
    }
  } catch (const std::exception& e) {
    return raise_internal(e.what());
  } catch (...) {
    return raise_internal(nullptr);
  }
}

}  // namespace qv::py
