#include "controller/input/area_part.hpp"

namespace qv {

bool code_editor(const AreaPartFacts& facts) { return facts.keeps_spaces && facts.fixed_width; }

AreaPart area_part(const AreaPartFacts& facts) {
  if (!facts.inside || !facts.editable || code_editor(facts)) return AreaPart::Whole;
  return AreaPart::Own;
}

}  // namespace qv
