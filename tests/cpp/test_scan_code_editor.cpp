#include <gtest/gtest.h>

#include "tree/code_editor.hpp"

namespace qv {
namespace {

struct Case {
  const char* what;
  EditableRoot root;
  bool want;
};

// What the browser reports of the editable roots of real pages, each rule
// beside the page it would harm.
TEST(ScanCodeEditor, ARootTheBrowserEditsAsPlainTextIsACodeEditor) {
  const Case cases[] = {
      // CodeMirror 6 (and JupyterLab's cells, built on it): contenteditable
      // "true", edited as plain text by its style, its own "beforeinput"
      // listener on the root.
      {"a CodeMirror 6 editor's root", {"true", "plaintext", true}, true},
      {"a code block of its own in a document", {"plaintext-only", "plaintext", true}, true},
      // Harm cases: notes the browser edits as plain text with no page
      // behind them, or with a page that only saves or keys shortcuts.
      {"notes made plaintext-only", {"plaintext-only", "plaintext"}, false},
      {"notes made plaintext-only by their style", {"true", "plaintext"}, false},
      {"a plain area whose listeners went unreported", {"true", "plaintext", false}, false},
      // Harm cases: rich-text areas, whatever their font or white space.
      {"notes kept in a fixed-width font with their spaces", {"true", "richtext"}, false},
      {"a ProseMirror editor keeping spaces", {"true", "richtext", true}, false},
      {"a plain editable area", {"", "richtext"}, false},
      // An island in an editor, an element in no area, and a root whose
      // editing the browser did not report are none.
      {"an island the user cannot edit", {"false", ""}, false},
      {"an island in a code editor", {"FALSE", "plaintext", true}, false},
      {"no editable area", {std::nullopt, "plaintext"}, false},
      {"an area whose editing went unreported", {"true", ""}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(code_editor_root(c.root), c.want) << c.what;
}

}  // namespace
}  // namespace qv
