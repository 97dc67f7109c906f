/*
 * Runs one scan of the bound tab for Python: the scan runs under the state lock with its crash
 * retry, any captured image goes to the host's callback with the lock dropped, and a second locked
 * call finishes the scan. The entry points wrap this, and the config reload, in `entry` and turn
 * errors into Python exceptions.
 */
#include "tree/py_scan_driver.hpp"

#include <chrono>

#include "python/binding.hpp"
#include "tree/element_config.hpp"
#include "tree/scan_driver.hpp"

namespace qv::py {

Result<std::string> run_scan(const BrowserScannerPayload& payload) {
  const auto start = std::chrono::steady_clock::now();
  const ScanSessionOps& ops = default_scan_ops();
  auto outcome = locked_call(payload.state, [&](ScannerState& st) { return scan_with_crash_retry(st, ops); });
  // An interruption is reported before the scan's own failure, since QV_TRY returns as soon as it
  // fails.
  QV_TRY(raise_if_interrupted());
  if (!outcome.ok()) return std::move(outcome).error();

  if (payload.frontend_callback && outcome->frontend_image) {
    Ref image = new_str(*outcome->frontend_image);
    if (image) {
      Ref answer = Ref::steal(PyObject_CallFunctionObjArgs(payload.frontend_callback.get(), image.get(), nullptr));
      if (!answer) QV_TRY(callback_failure());
    }
    // Clears any Python error the callback or new_str left pending once callback_failure lets the
    // scan go on.
    PyErr_Clear();
  }

  auto done = locked_call(payload.state, [&](ScannerState& st) -> Status {
    // `start` was taken before the first lock, so the callback's time counts in the scan.
    finish_scan(st, ops, start);
    return ok_status();
  });
  if (!done.ok()) return std::move(done).error();
  return std::move(outcome->stats);
}

PyObject* scanner_scan_elements(PyObject* self, PyObject*) {
  return entry([&]() -> PyObject* {
    BrowserScannerPayload* p = browser_scanner_payload(self);
    if (!p) return nullptr;
    auto r = run_scan(*p);
    return r.ok() ? new_str(*r).release() : raise(r.error());
  });
}

ElementConfigLoader scanner_config_loader() { return &load_element_config; }

PyObject* scanner_reload_config(PyObject* self, PyObject*) {
  return entry([&]() -> PyObject* {
    BrowserScannerPayload* p = browser_scanner_payload(self);
    if (!p) return nullptr;
    auto r = locked_call(p->state, [](ScannerState& s) -> Status {
      // The config is swapped under the state lock, as every scan step is.
      s.element_config = load_element_config(s.element_config_path);
      return ok_status();
    });
    if (!r.ok()) return raise(r.error());
    return none();
  });
}

}  // namespace qv::py
