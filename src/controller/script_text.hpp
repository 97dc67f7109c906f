// The texts of the script action: code normalisation, the expression and
// statement wrappers, the parser probe, the time-limit race, the in-page
// conversion of a result into bounded plain data, and reading the replies.
// Pure.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace qv {

inline constexpr size_t kScriptResultLimit = 30000;
inline constexpr int64_t kScriptSeconds = 10;

// Trailing comment lines, one final inline comment after a ";" and trailing
// semicolons removed.
std::string normalise_code(std::string_view code);
std::string expression_form(std::string_view normalised);
std::string statement_form(std::string_view code);
// "(new Function(<expression form as JSON string>), true)"
std::string probe_expression(std::string_view expression);
// The chosen form raced against the in-page timer.
std::string guarded_expression(std::string_view form);

// The page function that turns a result object into plain data, with the
// limit filled in.
std::string result_conversion_function();

// First line of the exception a reply reports, or none without one.
std::optional<std::string> exception_details_text(const Json& reply);

struct ScriptData {
  Json result;
  std::string message;
};
// The action's "result" member and message from the final reply.
ScriptData build_script_result(const Json& reply, int64_t tab);

}  // namespace qv
