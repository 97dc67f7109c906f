/*
 * Runs one scan for the Python BrowserScanner. The scan, and then finish_scan, each run in their
 * own locked call with the GIL released. Between the two, with the GIL held and no lock taken, the
 * captured frontend image is handed to the optional callback.
 */
#include "browser/py_scan_driver.hpp"

#include <chrono>

#include "browser/scan_driver.hpp"

namespace qv::py {

Result<std::string> run_scan(const BrowserScannerPayload& payload) {
  const auto start = std::chrono::steady_clock::now();
  const ScanSessionOps& ops = default_scan_ops();
  auto outcome = locked_call(payload.state, [&](ScannerState& st) { return scan_with_crash_retry(st, ops); });
  if (!outcome.ok()) return std::move(outcome).error();

  if (payload.frontend_callback && outcome->frontend_image) {
    Ref image = new_str(*outcome->frontend_image);
    if (image) {
      Ref ignored = Ref::steal(PyObject_CallFunctionObjArgs(payload.frontend_callback.get(), image.get(), nullptr));
    }
    // Any Python error raised by making the string or by the callback is dropped here, so a
    // failing callback never fails the scan.
    PyErr_Clear();
  }

  auto done = locked_call(payload.state, [&](ScannerState& st) -> Status {
    finish_scan(st, ops, start);
    return ok_status();
  });
  if (!done.ok()) return std::move(done).error();
  return std::move(outcome->stats);
}

}  // namespace qv::py
