// Whether an editable area is a code editor: the pure decision beneath the
// scan's naming of a code editor by its root, on what the browser reports
// of the root.
#pragma once
#include <optional>
#include <string_view>

namespace qv {

// The editable area an element is the root of or lies in, as the browser
// reports it: the root's own "contenteditable" (nullopt: the element lies
// in no editable area), and how the browser edits it, the root's
// accessibility "editable" ("richtext", "plaintext"; "" when it reports
// none), and whether the root listens for "beforeinput" of its own (the
// browser's list of the root's event listeners: the page takes the
// browser's editing in hand and keeps the text itself).
struct EditableRoot {
  std::optional<std::string_view> contenteditable;
  std::string_view editable;
  bool handles_input = false;
};

// A code editor is an editable root that its library has the browser edit
// as plain text and whose input the page hears before the browser edits
// (CodeMirror 6 and the editors built on it): the lines drawn in it are the
// editor's drawing of one text it keeps, so no line of it stands apart from
// the whole. An area the browser edits as plain text with no page of its
// own behind it (notes made "plaintext-only") is a plain editable area,
// each line a part of its own, and so is one whose listeners went
// unreported. An area the browser edits as rich text is none, whatever its
// font or white space (notes kept in a fixed-width font, a rich-text editor
// that keeps spaces), and so is an island the user cannot edit. An editor that takes its text through a
// hidden text area (CodeMirror 5) is told by that text area taking the
// focus, not here.
bool code_editor_root(const EditableRoot& root);

}  // namespace qv
