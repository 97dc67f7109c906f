// Model records: the catalogue entry for (provider, model key), or a default
// record that sends the key itself as the model identifier.
#pragma once
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace qv {

// provider is compared exactly ("openai", not "OpenAI"); the key exactly as
// given. Never fails; the result is the caller's own copy.
Json lookup_model_record(std::string_view provider, std::string_view model_key);
Json google_model_record(std::string_view model_key);

// How every reader takes a member of a record.
std::string record_text(const Json& record, const char* key);  // non-text -> ""
bool record_vision(const Json& record);                         // non-bool -> true
bool record_flag(const Json& record, const char* key);          // only true counts

}  // namespace qv
