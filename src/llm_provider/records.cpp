/*
 * Builds the per-manager provider records and rewrites tool schemas into the forms Anthropic and
 * Gemini expect. provider_service_new fills the shared payload for every non-Google kind.
 * google_service_new fills the separate Google record and passes its tools through
 * gemini_schema_list, which recursively drops "additionalProperties" and upper-cases each text
 * "type" with upper_text. strip_schema_keys edits a schema in place instead of returning a copy.
 */
#include "llm_provider/records.hpp"

#include <locale.h>
#include <wctype.h>

#include "core/text.hpp"

namespace qv {

// Only the payload is filled; the google member keeps its defaults and the Together tool_choice
// flag starts false.
ProviderService provider_service_new(ProviderKind kind, std::string api_key, std::optional<Json> tools,
                                     bool cli_agent) {
  ProviderService s;
  s.kind = kind;
  s.payload.api_key = std::move(api_key);
  s.payload.tools = std::move(tools);
  s.payload.cli_agent = cli_agent;
  return s;
}

ProviderService google_service_new(std::optional<std::string> api_key, bool cli_agent, bool vertex,
                                   std::optional<std::string> project, std::optional<std::string> location,
                                   std::optional<Json> tools) {
  ProviderService s;
  s.kind = ProviderKind::Google;
  s.google.api_key = std::move(api_key);
  s.google.cli_agent = cli_agent;
  s.google.vertex = vertex;
  s.google.project = std::move(project);
  // An absent location becomes "global", the same as the field's default; a present but empty
  // string is kept as given.
  s.google.location = location ? std::move(*location) : std::string("global");
  // Tools are converted once here, so the stored Google tools are already in the Gemini form.
  if (tools) s.google.tools = gemini_schema_list(*tools);
  return s;
}

void strip_schema_keys(Json& v) {
  if (v.is_object()) {
    // Keys are erased before the recursion, so anything nested under one of them is removed rather
    // than visited.
    for (const char* k : {"maxItems", "minItems", "strict"}) v.erase(k);
    for (auto& [_, m] : v.items()) strip_schema_keys(m);
  } else if (v.is_array()) {
    for (auto& e : v) strip_schema_keys(e);
  }
}

// ASCII directly, other scalars through the C.UTF-8 simple case mapping.
std::string upper_text(std::string_view s) {
  // The locale is created once per process; if C.UTF-8 cannot be opened the handle is zero and
  // non-ASCII code points are copied unchanged.
  static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      // Lower-case ASCII letters shift by 32, e.g. 'a' (0x61) becomes 'A' (0x41); every other byte
      // below 0x80 is copied as is.
      out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : static_cast<char>(c));
      ++i;
      continue;
    }
    // utf8_next advances i past the whole sequence, so the loop resumes at the next character.
    char32_t cp = utf8_next(s, i);
    if (utf8 != static_cast<locale_t>(0)) cp = static_cast<char32_t>(towupper_l(static_cast<wint_t>(cp), utf8));
    append_utf8(out, cp);
  }
  return out;
}

Json gemini_schema(const Json& v) {
  if (v.is_object()) {
    Json out = Json::object();
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (it.key() == "additionalProperties") continue;
      // Only a string "type" is upper-cased, e.g. "string" becomes "STRING"; an array of types is
      // recursed into and keeps its case.
      if (it.key() == "type" && it.value().is_string()) {
        out[it.key()] = upper_text(it.value().get_ref<const std::string&>());
      } else {
        out[it.key()] = gemini_schema(it.value());
      }
    }
    return out;
  }
  if (v.is_array()) {
    Json out = Json::array();
    for (const auto& e : v) out.push_back(gemini_schema(e));
    return out;
  }
  return v;
}

Json gemini_schema_list(const Json& list) { return gemini_schema(list); }

}  // namespace qv
