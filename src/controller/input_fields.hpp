// The page's side of the input action: what the field under the press point
// takes before any key goes to it (a select box gets its option chosen as a
// user chooses it; a read-only or disabled field is refused), and the date
// and time fields that ignore typed text.
#pragma once
#include <string>
#include <string_view>

#include "controller/action_args.hpp"
#include "core/result.hpp"

namespace qv {

struct CdpSession;

// Looks at the field at the rectangle's centre. A select box: the option
// whose shown text or value matches `text` (exact, then trimmed and
// case-insensitive) is chosen with the input and change events, giving true,
// or an error text naming what went wrong. A read-only or disabled field:
// the refusal text, nothing changed. Anything else gives false: the text is
// to be typed. `who` names the element for the model ("[n] (label)").
Result<bool> choose_option_or_refuse(CdpSession& s, const std::string& sid, const Rect& rect,
                                     const std::string& text, std::string_view who);

// After the text went in: a date or time field that did not take it is set
// in its own format, or the action fails saying so. Anything the check
// cannot tell (another field, a script failure) keeps the typing as it is.
Status settle_date_field(CdpSession& s, const std::string& sid, const std::string& text, std::string_view who);

}  // namespace qv
