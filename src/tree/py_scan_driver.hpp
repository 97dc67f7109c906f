// run_scan: the one road from Python into a scan of the bound tab, with the
// crash retry, the host's frontend_callback and the overlay refresh.
#pragma once
#include <string>

#include "core/result.hpp"
#include "browser/py_scanner_object.hpp"

namespace qv::py {

// Called and returns with the GIL held; the scan itself runs with the GIL
// released and the state locked. frontend_callback gets the captured image
// (as a str) with the state unlocked; what it raises is discarded.
Result<std::string> run_scan(const BrowserScannerPayload& payload);

}  // namespace qv::py
