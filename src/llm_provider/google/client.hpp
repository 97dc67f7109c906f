// Gemini / Vertex AI generateContent client helpers visible to tests.
#pragma once
#include <string>

#include "core/json.hpp"
#include "core/result.hpp"
#include "llm_provider/dispatch_clients.hpp"

namespace qv {

// The request body: contents, systemInstruction, tools, toolConfig, generationConfig.
Json google_body(const GoogleService& g, const Json& messages, const std::string& model, const Screenshot& shot);
// The endpoint for this record and model (the override takes "<value>/<model>:generateContent").
// Fails for a Vertex location or project outside [A-Za-z0-9_-].
Result<std::string> google_url(const GoogleService& g, const std::string& model);
Json parse_google_reply(const Json& answer, bool with_tools);

}  // namespace qv
