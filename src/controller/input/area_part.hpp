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
  // The area shows its text as typed: its white space keeps spaces and
  // line breaks (pre, pre-wrap, break-spaces).
  bool keeps_spaces = false;
  // It draws its text in a font whose every character is as wide as the
  // next.
  bool fixed_width = false;
};

enum class AreaPart {
  Whole,  // the whole area is typed over
  Own,    // only what the element holds is typed over
};

// Any element strictly inside the area and editable with it is a part of
// its own, whatever its tag (a line drawn as a `div`, a link, a cell drawn
// as a span, a block editor's block); the area itself, an element of an
// island, and a line of a code editor (which stands for the editor's whole
// text) are the whole area. A code editor is an area that shows its text as
// typed in a font of fixed width: a rich-text editor keeps spaces too (in a
// font of its page's), a note may be drawn in a fixed-width font (and folds
// spaces); spell checking tells nothing (a ProseMirror editor turns it off).
AreaPart area_part(const AreaPartFacts& facts);

// Whether an editable area is a code editor, which takes lines as their
// exact text, or a rich-text editor, which takes them as a paste of them
// gives them (its own paragraphs), as area_part tells a code editor.
bool code_editor(const AreaPartFacts& facts);

}  // namespace qv
