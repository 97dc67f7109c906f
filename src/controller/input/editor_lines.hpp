// A code editor that draws only the lines near what it shows (the rest
// kept as space its scroller reserves, or as blocks that mark the lines
// left out) read whole, as a user reads it: its scroller scrolled through
// its height in the field's isolated world, the lines drawn at each place
// kept by where they lie in the scrolled content (so lines alike stay
// apart), and the scroll put back where it was. The page is told nothing a
// scroll does not tell it.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "controller/press/page_nodes.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace qv {

// Most lines, and most milliseconds, a whole read takes. Past either, the
// read cannot tell what the editor holds.
inline constexpr int kMostEditorLines = 20000;
inline constexpr int kEditorReadMs = 2500;

// Whether an element draws fewer lines than it holds is the page function
// undrawn_lines.js, which the read-back (held_text.js) takes in.

// After a read of a field's text whose answer tells which of the elements
// read draw fewer lines than they hold ("undrawn" for the element typed
// into, "host_undrawn" for the field it types through): each such text is
// read whole in its place (editor_read.js). An editor whose drawn lines
// read otherwise than the read-back's value_of.js reads them, or whose
// whole read failed, keeps the text read; one that cannot be read whole
// within the bounds above is the error (what it holds cannot be told).
Status read_undrawn_lines(NodeScope& scope, const Json& answer, const PageNode& taker, const PageNode* host,
                          std::string& value, std::optional<std::string>& host_value);

}  // namespace qv
