// Catalogue look-ups the provider clients share.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace qv {

// The first record of table (key -> record) that is an object whose "api_name"
// is the text api_name and whose `option` is a text; that text, else nullopt.
std::optional<std::string> catalogue_text_option(const Json& table, std::string_view api_name,
                                                 std::string_view option);
// True when some record with that "api_name" has `option` equal to true.
bool catalogue_flag(const Json& table, std::string_view api_name, std::string_view option);
// A record's `option` when the record is an object and it is a text.
std::optional<std::string> record_text(const Json& record, std::string_view option);
// True when the record is an object whose "async_tools" is the boolean true.
bool record_async_tools(const Json& record);
// {"reasoning": {"effort": E}} from the record's "effort", else the table's, else {}.
Json effort_reasoning_option(const Json& table, const std::string& model, const Json& record);

}  // namespace qv
