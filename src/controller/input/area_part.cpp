/*
 * Picks whether input types over an element alone or over its whole area.
 */
#include "controller/input/area_part.hpp"

namespace qv {

AreaPart area_part(const AreaPartFacts& facts) {
  if (!facts.inside || !facts.editable || facts.code_editor) return AreaPart::Whole;
  return AreaPart::Own;
}

}  // namespace qv
