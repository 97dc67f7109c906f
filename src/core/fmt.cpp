/*
 * Spells doubles for format: NaN and infinities by name, everything else through float_text.
 */
#include "core/fmt.hpp"

#include <cmath>

#include "core/json.hpp"

namespace qv {

std::string shortest_double(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  return float_text(d);
}

}  // namespace qv
