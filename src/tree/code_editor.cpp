/*
 * Names an editable root a code editor when browser-edited as plain text and page-listened.
 */
#include "tree/code_editor.hpp"

#include "tree/text_clean.hpp"

namespace qv {

bool code_editor_root(const EditableRoot& root) {
  // A missing "contenteditable", or "false" in any case, means no editable root.
  if (!root.contenteditable || lowercase_owned(*root.contenteditable) == "false") return false;
  return root.editable == "plaintext" && root.handles_input;
}

}  // namespace qv
