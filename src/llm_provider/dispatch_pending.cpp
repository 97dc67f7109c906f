// Clients not written yet answer with an error text.
#include "llm_provider/dispatch_clients.hpp"

namespace qv {

namespace {
Error pending(const char* label) { return Error::msg(std::string(label) + " client is not available yet"); }
}  // namespace

Result<Json> call_anthropic(const ProviderPayload&, const Json&, const std::string&, const Screenshot&) {
  return pending("Anthropic");
}
Result<Json> call_google(const GoogleService&, const Json&, const std::string&, const Screenshot&) {
  return pending("Google");
}

}  // namespace qv
