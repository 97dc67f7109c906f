// The text the host's compressor reads for steps 0..k, and the synthetic
// entry pair that replaces them after a handoff. Pure: the snapshot of the
// Python lists and the host's handoff functions are supplied by the caller.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace qv {

// The note that stands in the slot of the synthetic handoff step.
extern const std::string_view kHistoryCompressedNote;

// The host's extract_handoff: a handoff document found in a text, or none.
using HandoffLookup = std::function<Result<std::optional<std::string>>(std::string_view text)>;

// The handoff carried by stored step 0, if any (lookup errors propagate).
Result<std::optional<std::string>> previous_handoff(std::string_view raw, const HandoffLookup& lookup);

// steps/slots: the snapshot (an empty slot text means "no slot"); slots may
// be shorter than steps. With no step, the lookup is not called.
Result<std::string> build_compression_dump(const std::vector<std::string>& steps,
                                           const std::vector<std::string>& slots,
                                           std::string_view task, const HandoffLookup& lookup);

// (entry, tool_slot) for a wrapped handoff text.
std::pair<std::string, std::string> compression_entry_pair(std::string_view wrapped);

}  // namespace qv
