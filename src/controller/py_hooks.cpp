#include "controller/py_hooks.hpp"

#include "python/binding.hpp"

namespace qv::py {
namespace {

class PyStopEvent : public StopEvent {
 public:
  explicit PyStopEvent(PyObject* o) : event_(Ref::borrow(o)) {}
  Result<bool> is_set() override {
    Ref answer = Ref::steal(PyObject_CallMethod(event_.get(), "is_set", nullptr));
    if (!answer) return Error::python();
    int truth = PyObject_IsTrue(answer.get());
    if (truth < 0) return Error::python();
    return truth == 1;
  }
  // An Exception is dropped; a KeyboardInterrupt (or any other exception
  // that is not an Exception) is kept and ends the call into the module.
  void discard_failure() override {
    if (!callback_failure().ok()) keep_interrupt();
  }

 private:
  Ref event_;
};

}  // namespace

std::shared_ptr<StopEvent> py_stop_event(PyObject* event) {
  if (is_none_or_missing(event)) return nullptr;
  return std::make_shared<PyStopEvent>(event);
}

InterpreterGate py_interpreter_gate() {
  return [](const std::function<void()>& f) {
    GilRelease g;
    f();
  };
}

}  // namespace qv::py
