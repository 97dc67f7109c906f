#include <gtest/gtest.h>

#include "controller/input/area_part.hpp"

namespace qv {
namespace {

struct Case {
  const char* what;
  AreaPartFacts facts;
  AreaPart want;
};

// Each rule beside the page it would harm.
TEST(InputAreaPart, AnyElementInsideTheAreaIsItsOwnPart) {
  using P = AreaPart;
  const Case cases[] = {
      // The area itself is typed over whole.
      {"the area named", {.inside = false, .editable = true}, P::Whole},
      // Parts whatever their tag.
      {"a paragraph", {.inside = true, .editable = true}, P::Own},
      {"a line drawn as a div by the browser's Enter", {.inside = true, .editable = true}, P::Own},
      {"a link in a line", {.inside = true, .editable = true}, P::Own},
      {"a cell drawn as a span", {.inside = true, .editable = true}, P::Own},
      {"a block editor's block", {.inside = true, .editable = true}, P::Own},
      // An island the user cannot edit (a checklist's box, a widget in the
      // text) is no part to type over.
      {"an element of an island", {.inside = true, .editable = false}, P::Whole},
      // A line of a code editor stands for the editor's whole text: only
      // the scan's naming tells one (a CodeMirror 6 line, its root).
      {"a line of a code editor", {.inside = true, .editable = true, .code_editor = true}, P::Whole},
      {"a code editor named by its root", {.inside = false, .editable = true, .code_editor = true}, P::Whole},
      // Harm cases of the code editor's rule: notes kept in a fixed-width
      // font with their spaces, and a rich-text editor that keeps spaces,
      // are no code editors to the scan.
      {"a line of notes in a fixed-width font that keep their spaces", {.inside = true, .editable = true}, P::Own},
      {"a paragraph of a rich-text editor keeping spaces", {.inside = true, .editable = true}, P::Own},
  };
  for (const Case& c : cases) EXPECT_EQ(area_part(c.facts), c.want) << c.what;
}

}  // namespace
}  // namespace qv
