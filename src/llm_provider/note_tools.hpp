// The two note tools: `reasoning` (quality mode) and `memory` (fast mode).
// The model calls one first in every turn; its call carries the step's notes.
#pragma once
#include <string_view>

#include "core/json.hpp"
#include "llm_provider/tools.hpp"

namespace qv {

const DescribedArgs& reasoning_fields();  // thinking, memory, next_goal
const DescribedArgs& memory_fields();     // next_goal
const Json& reasoning_tool();
const Json& memory_tool();

// The note fields of a speed mode: exactly "fast" -> memory_fields().
const DescribedArgs& note_fields_for(std::string_view speed);

}  // namespace qv
