// Makes sure a browser listens on the DevTools port: attaches to one that
// is already there, or prepares a profile and starts one (detached; it
// outlives the caller once it answers). Runs without the interpreter lock.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/result.hpp"

namespace qv {

// Called between readiness polls; an error (normally kind Python, from a
// signal handler) ends the wait with that error.
using SignalCheck = std::function<Status()>;

// A browser this process started, known by its process group: the launcher
// starts it in a session of its own, and its helper processes (and a browser
// that a wrapper program forked before exiting) stay in that group.
class StartedBrowser {
 public:
  StartedBrowser() = default;  // none started (attached)
  explicit StartedBrowser(pid_t group) : group_(group) {}
  bool launched() const { return group_ > 1; }
  // True once no process of the group is left running; never blocks.
  bool exited() const;
  // Ends the group's processes (TERM, then KILL after 5 s) and waits until
  // none is left running (at most about 7 s). Nothing when none was started.
  void close() const;

 private:
  pid_t group_ = 0;
  mutable pid_t member_ = 0;  // a running member last seen, looked at first
};

// launched() when this call started the browser; a launch it gives up on
// (time-out, signal) ends the browser it started before failing.
Result<StartedBrowser> launch_or_attach(uint16_t port, bool headless, const std::optional<std::string>& profile_dir,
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
