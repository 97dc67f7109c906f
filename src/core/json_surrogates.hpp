// JSON text whose \u escapes name half of a UTF-16 surrogate pair. Strings
// that scripts cut in the middle of a character carry such halves, and the
// browser writes them as they are; a reader that follows the standard
// refuses the whole text.
#pragma once
#include <cstddef>
#include <string_view>

#include "core/json.hpp"

namespace qv {

// Rewrites, in place, every \u escape of a lone surrogate (a high one not
// followed by the \u escape of a low one, or a low one not preceded by a
// high one) as \ufffd, which has the same length. Escapes are read as a
// JSON reader reads them ("\\" is one escape). True when anything changed.
bool mend_lone_surrogate_escapes(char* text, size_t size);

// parse_json_saturating, for the answers of outside services: a text it
// refuses is read again with its lone surrogate escapes as U+FFFD (nothing
// is copied while the text reads as it is).
Result<Json> parse_json_mending_surrogates(std::string_view text);

}  // namespace qv
