// The BrowserScanner payload and the helpers other entries use to reach a
// ScannerState from Python.
#pragma once
#include <Python.h>

#include <cstdint>
#include <memory>

#include "browser/scanner_state.hpp"
#include "python/binding.hpp"
#include "python/types.hpp"

namespace qv::py {

struct BrowserScannerPayload {
  ScannerHandle state;
  Ref frontend_callback;  // may be empty
  uint16_t port = 9222;
};

// The payload of a BrowserScanner instance; nullptr with TypeError set when
// self is not one.
BrowserScannerPayload* browser_scanner_payload(PyObject* self);

// The BrowserScanner methods the page scan provides (tree/py_scan_driver.cpp).
PyObject* scanner_scan_elements(PyObject* self, PyObject*);
PyObject* scanner_reload_config(PyObject* self, PyObject*);
// The element-configuration loader a new BrowserScanner's state reads with.
ElementConfigLoader scanner_config_loader();

// A new BrowserScanner instance holding the payload (released on failure).
PyObject* new_browser_scanner_object(std::unique_ptr<BrowserScannerPayload> p);
// The LLMManager type object (borrowed); internal failure when it cannot be made.
PyTypeObject* llm_manager_type();

// The locked-call discipline from Python: clone the handle, release the GIL,
// take the mutex (a poisoned state fails with the poisoned text), run f,
// and return with the GIL held again. f returns a Result<...>.
template <class F>
auto locked_call(const ScannerHandle& h, F&& f) -> decltype(f(std::declval<ScannerState&>())) {
  ScannerHandle keep = h;
  return without_gil([&] { return with_state(keep, f); });
}

}  // namespace qv::py
