// What part of an editable area a named element is: the pure decision
// beneath the input action's choice to type over a part alone. What the
// page shows of the element and the area comes in as facts.
#pragma once

namespace qv {

// What the page shows of an element named inside an editable area, and of
// the area.
struct AreaPartFacts {
  // The element lies strictly inside the area (it is not the area itself),
  // in its document.
  bool inside = false;
  // It is editable with the area: no island the user cannot edit
  // (contenteditable=false) holds it.
  bool editable = false;
  // The area is a code editor (tree/code_editor.hpp): the root of one
  // editable area that the editor's library has the browser edit as plain
  // text.
  bool code_editor = false;
};

enum class AreaPart {
  Whole,  // the whole area is typed over
  Own,    // only what the element holds is typed over
};

// Any element strictly inside the area and editable with it is a part of
// its own, whatever its tag (a line drawn as a `div`, a link, a cell drawn
// as a span, a block editor's block); the area itself, an element of an
// island, and a line of a code editor (which stands for the editor's whole
// text) are the whole area. Only how the browser edits the area tells a
// code editor: neither a font nor kept white space does (notes drawn in a fixed-width
// font that keep their spaces are typed line by line).
AreaPart area_part(const AreaPartFacts& facts);

}  // namespace qv
