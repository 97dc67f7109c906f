// The model catalogue: one insertion-ordered table per provider, model key ->
// ModelRecord {"api_name", "vision", "display_name", options...}. Each table
// is built on first use and read-only afterwards.
#pragma once
#include <string_view>

#include "core/json.hpp"

namespace qv {

const Json& openrouter_models();
const Json& groq_models();
const Json& openai_models();
const Json& anthropic_models();
const Json& google_models();
const Json& perplexity_models();
const Json& together_models();
const Json& cerebras_models();

// The first entry of `table` whose "api_name" is the text `api_name` and
// which holds `option` (any kind); nullptr when none.
const Json* find_by_api_name(const Json& table, std::string_view api_name, std::string_view option);

}  // namespace qv
