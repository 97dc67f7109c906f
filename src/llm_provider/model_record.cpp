/*
 * Maps a provider and model key to that provider's catalogue entry. When no entry exists, it
 * builds a default record that uses the key itself as api_name and display_name. It also reads
 * single record members with fixed defaults for members that are missing or of the wrong type.
 */
#include "llm_provider/model_record.hpp"

#include "llm_provider/catalogue.hpp"

namespace qv {
namespace {

// The default record claims vision support. json_mode is added only when the caller asks for it,
// which only the openai lookup does.
Json default_record(std::string_view key, bool json_mode) {
  Json r = Json::object();
  r["api_name"] = key;
  r["vision"] = true;
  r["display_name"] = key;
  if (json_mode) r["json_mode"] = true;
  return r;
}

// A catalogue hit is returned as stored, so json_mode is added only to default records, never to
// catalogue entries.
Json lookup_in(const Json& table, std::string_view key, bool json_mode) {
  auto it = table.find(std::string(key));
  if (it != table.end()) return *it;
  return default_record(key, json_mode);
}

}  // namespace

Json google_model_record(std::string_view model_key) { return lookup_in(google_models(), model_key, false); }

Json lookup_model_record(std::string_view provider, std::string_view model_key) {
  if (provider == "groq") return lookup_in(groq_models(), model_key, false);
  if (provider == "openai") return lookup_in(openai_models(), model_key, true);
  if (provider == "google") return google_model_record(model_key);
  if (provider == "together") return lookup_in(together_models(), model_key, false);
  if (provider == "cerebras") return lookup_in(cerebras_models(), model_key, false);
  if (provider == "anthropic") return lookup_in(anthropic_models(), model_key, false);
  if (provider == "openrouter") return lookup_in(openrouter_models(), model_key, false);
  if (provider == "perplexity") return lookup_in(perplexity_models(), model_key, false);
  // A provider not listed gets a default record without json_mode, so lookup never fails.
  return default_record(model_key, false);
}

std::string record_text(const Json& record, const char* key) {
  if (!record.is_object()) return {};
  auto it = record.find(key);
  return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool record_vision(const Json& record) {
  if (!record.is_object()) return true;
  auto it = record.find("vision");
  // A missing or non-boolean vision member counts as true, so only an explicit false turns vision
  // off.
  return it != record.end() && it->is_boolean() ? it->get<bool>() : true;
}

bool record_flag(const Json& record, const char* key) {
  if (!record.is_object()) return false;
  auto it = record.find(key);
  return it != record.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace qv
