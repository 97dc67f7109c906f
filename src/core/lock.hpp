// A mutex-guarded value that is poisoned when a holder fails abnormally
// (a C++ exception escapes the critical section). A poisoned holder never
// runs work again.
#pragma once
#include <mutex>
#include <type_traits>
#include <utility>

#include "core/result.hpp"

namespace qv {

template <class T>
class Poisonable {
 public:
  template <class... A>
  explicit Poisonable(A&&... a) : value_(std::forward<A>(a)...) {}

  // Runs f(value) with the mutex held. Returns Error (kind Internal) when the
  // holder is poisoned (f not run). An exception escaping f poisons the holder
  // and is rethrown after the mutex is released.
  template <class F>
  auto lock(F&& f) -> Result<std::conditional_t<std::is_void_v<decltype(f(std::declval<T&>()))>, Unit,
                                                decltype(f(std::declval<T&>()))>> {
    using R0 = decltype(f(std::declval<T&>()));
    std::unique_lock<std::mutex> g(mu_);
    if (poisoned_) return Error::internal("lock poisoned by an earlier panic");
    try {
      if constexpr (std::is_void_v<R0>) {
        f(value_);
        return Unit{};
      } else {
        return f(value_);
      }
    } catch (...) {
      poisoned_ = true;
      throw;
    }
  }

  bool poisoned() const {
    std::lock_guard<std::mutex> g(mu_);
    return poisoned_;
  }

 private:
  mutable std::mutex mu_;
  bool poisoned_ = false;
  T value_;
};

}  // namespace qv
