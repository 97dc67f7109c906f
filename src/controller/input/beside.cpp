// What the page shows around a field besides its text, for the verdict.
#include "controller/input/parts.hpp"

#include "controller/input/same_value.hpp"
#include "controller/input/shown_beside_js.hpp"

namespace qv {

std::string shown_beside(NodeScope& scope, const PageNode& field, std::string_view text) {
  if (!country_code_matters(text)) return {};
  auto v = call_on(scope, field, kShownBesideJs);
  if (!v.ok() || !v->is_string()) return {};
  return v->get<std::string>();
}

}  // namespace qv
