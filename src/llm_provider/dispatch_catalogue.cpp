/*
 * Reads per-model options from a catalogue table or a single record, matching records by their
 * api_name text; records that are not objects or lack a matching name are skipped.
 */
#include "llm_provider/dispatch_catalogue.hpp"

namespace qv {

namespace {
bool api_name_is(const Json& rec, std::string_view api_name) {
  const Json* n = json_get(rec, "api_name");
  return n && n->is_string() && n->get_ref<const std::string&>() == api_name;
}
}  // namespace

std::optional<std::string> record_text(const Json& record, std::string_view option) {
  const Json* v = json_get(record, option);
  if (v && v->is_string()) return v->get<std::string>();
  return std::nullopt;
}

bool record_async_tools(const Json& record) {
  const Json* v = json_get(record, "async_tools");
  return v && v->is_boolean() && v->get<bool>();
}

std::optional<std::string> catalogue_text_option(const Json& table, std::string_view api_name,
                                                 std::string_view option) {
  // Tables of any other kind, such as null, yield no option; iterating an object walks its values.
  if (!table.is_object() && !table.is_array()) return std::nullopt;
  for (const Json& rec : table) {
    if (!rec.is_object() || !api_name_is(rec, api_name)) continue;
    if (auto t = record_text(rec, option)) return t;
  }
  return std::nullopt;
}

bool catalogue_flag(const Json& table, std::string_view api_name, std::string_view option) {
  if (!table.is_object() && !table.is_array()) return false;
  for (const Json& rec : table) {
    if (!rec.is_object() || !api_name_is(rec, api_name)) continue;
    const Json* v = json_get(rec, option);
    // A matching record whose option is not true does not end the scan; a later true one still
    // counts.
    if (v && v->is_boolean() && v->get<bool>()) return true;
  }
  return false;
}

Json effort_reasoning_option(const Json& table, const std::string& model, const Json& record) {
  std::optional<std::string> e = record_text(record, "effort");
  // The record's own effort wins; only without it is the first table record with that api_name
  // consulted, and with neither an empty object is returned.
  if (!e) e = catalogue_text_option(table, model, "effort");
  Json out = Json::object();
  if (e) {
    out["reasoning"] = Json::object();
    out["reasoning"]["effort"] = *e;
  }
  return out;
}

}  // namespace qv
