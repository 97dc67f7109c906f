// Makes sure a browser listens on the DevTools port: attaches to one that
// is already there, or prepares a profile and starts one (detached; it
// outlives the caller). Runs without the interpreter lock.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/result.hpp"

namespace qv {

// Called between readiness polls; an error (normally kind Python, from a
// signal handler) ends the wait with that error.
using SignalCheck = std::function<Status()>;

// True when this call started the browser, false when it attached.
Result<bool> launch_or_attach(uint16_t port, bool headless, const std::optional<std::string>& profile_dir,
                              const SignalCheck& check_signals);
// True when /json/version names a WebSocket and a page is listed (30 s);
// not ready at once when `gone` (if given) reports the browser has ended.
Result<bool> wait_for_devtools(uint16_t port, const SignalCheck& check_signals,
                               const std::function<bool()>& gone = nullptr);
// The first PATH entry holding a regular file of that name.
std::optional<std::string> find_on_path(const std::string& name);
// HOME/.kestova/chrome-PORT (USERPROFILE when HOME is unset or empty).
std::string default_profile_dir(uint16_t port);
// Sets the profile's name and avatar in "Local State"; never fails.
void name_profile(const std::string& profile_dir);

}  // namespace qv
