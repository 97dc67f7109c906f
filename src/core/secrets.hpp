// Secrets (API keys, tokens) the module was given or fetched: registered
// once, then every occurrence in a text that leaves the module (logs, saved
// replies, error texts, printed lines, run results) becomes "[REDACTED]".
#pragma once
#include <string>
#include <string_view>

namespace qv {

// Values shorter than 8 bytes are ignored. Thread-safe.
void register_secret(std::string_view secret);
std::string redact_secrets(std::string text);

}  // namespace qv
