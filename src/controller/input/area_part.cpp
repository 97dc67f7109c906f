#include "controller/input/area_part.hpp"

namespace qv {

AreaPart area_part(const AreaPartFacts& facts) {
  const bool code = facts.keeps_spaces && facts.spelling_off;
  if (!facts.inside || !facts.editable || code) return AreaPart::Whole;
  return AreaPart::Own;
}

}  // namespace qv
