/*
 * Holds the fixed lists of DevTools enable commands and turns the scan-only domains on and off.
 * take_scan_domains records each session it enabled in scan_domain_sessions, and
 * give_back_scan_domains disables those and empties the set. read_with_scan_domains wraps one call
 * in enable and disable without touching that set.
 */
#include "browser/session_domains.hpp"

#include <array>
#include <string_view>

namespace qv {

namespace {

constexpr std::array<const char*, 3> kKeptPage{"Page.enable", "DOM.enable", "Network.enable"};
constexpr std::array<const char*, 2> kKeptFrame{"Page.enable", "DOM.enable"};
constexpr std::array<const char*, 1> kScanOnly{"Accessibility.enable"};

// "X.enable" -> "X.disable".
std::string disable_of(std::string_view enable) {
  // For example, "Accessibility.enable" gives "Accessibility.disable".
  return std::string(enable.substr(0, enable.find('.'))) + ".disable";
}

}  // namespace

std::span<const char* const> kept_page_domains() { return kKeptPage; }
std::span<const char* const> kept_frame_domains() { return kKeptFrame; }
std::span<const char* const> scan_only_domains() { return kScanOnly; }

void take_scan_domains(CdpSession& s, const std::string& session_id) {
  // Sent without waiting for a reply; a send failure is ignored.
  for (const char* m : kScanOnly) (void)cdp_send(s, m, Json::object(), session_id);
  s.scan_domain_sessions.insert(session_id);
}

void give_back_scan_domains(CdpSession& s) {
  for (const std::string& sid : s.scan_domain_sessions) {
    // Sessions already dead or closed get no disable. The set is still cleared, so every session
    // is given back at most once.
    if (s.dead_sessions.count(sid) || s.closed_sessions.count(sid)) continue;
    for (const char* m : kScanOnly) (void)cdp_send(s, disable_of(m), Json::object(), sid);
  }
  s.scan_domain_sessions.clear();
}

CdpResult<Json> read_with_scan_domains(CdpSession& s, const std::string& session_id, std::string_view method,
                                       const Json& params, double timeout_s) {
  // The domains are turned off right after the reply, whether or not the call succeeded, and the
  // reply is returned as it came.
  for (const char* m : kScanOnly) (void)cdp_send(s, m, Json::object(), session_id);
  auto reply = cdp_call(s, method, params, session_id, timeout_s);
  for (const char* m : kScanOnly) (void)cdp_send(s, disable_of(m), Json::object(), session_id);
  return reply;
}

}  // namespace qv
