/*
 * Keeps a process-wide list of secrets under one mutex. redact_secrets replaces each registered
 * secret in a text with "[REDACTED]".
 */
#include "core/secrets.hpp"

#include <mutex>
#include <vector>

#include "core/text.hpp"

namespace qv {
namespace {

std::mutex g_secrets_mu;

std::vector<std::string>& secrets() {
  static std::vector<std::string> v;
  return v;
}

}  // namespace

void register_secret(std::string_view secret) {
  // Duplicates are skipped so that each secret is stored once.
  if (secret.size() < 8) return;
  std::lock_guard<std::mutex> g(g_secrets_mu);
  for (const auto& s : secrets()) {
    if (s == secret) return;
  }
  secrets().emplace_back(secret);
}

std::string redact_secrets(std::string text) {
  std::lock_guard<std::mutex> g(g_secrets_mu);
  for (const auto& s : secrets()) {
    // Secrets are replaced in registration order. The find check avoids rebuilding texts that
    // don't contain the secret.
    if (text.find(s) != std::string::npos) text = replace_all(text, s, "[REDACTED]");
  }
  return text;
}

}  // namespace qv
