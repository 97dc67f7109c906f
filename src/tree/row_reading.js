// Not a function: the helpers the row reading function (row_texts.js)
// includes, written at the indent they stand at there. They
// define squash, tagOf, rowOf (the box some levels above an element, or
// null), textOf (the text an item reads: its text and the alt text of its
// images, white space runs kept as one space and the texts of different
// elements kept apart by one, uncut; the fields under the item, as
// holdsValue tells them, left out: an item reads no value a user sets, as
// it reads no input's) and shownOf (the same read for a person: white space
// runs kept as one space, its fields read). They read only.

  const squash = (s) => String(s == null ? '' : s).replace(/\s+/g, ' ').trim().toLowerCase();
  const tagOf = (el) => String(el.localName || '').toLowerCase();
  // The box `levels` boxes above an element (its item, as the scan found
  // it: tree/rows.hpp), inside its document or shadow root and below its
  // body; null where there is none.
  const rowOf = (start, levels) => {
    let el = start;
    for (let i = 0; i < levels; i++) {
      el = el.parentNode;
      if (!el || el.nodeType !== 1) return null;
      const tag = tagOf(el);
      if (tag === 'body' || tag === 'html') return null;
    }
    return levels > 0 ? el : null;
  };
  // A text area, a select, an editable area or an element whose role is a
  // field's and that is not read-only: its text is a value a user sets (as
  // tree/rows.cpp's holds_value tells it).
  const holdsValue = (el) => {
    const tag = tagOf(el);
    if (tag === 'textarea' || tag === 'select') return true;
    const editable = el.getAttribute('contenteditable');
    if (editable !== null && ['', 'true', 'plaintext-only'].indexOf(squash(editable)) >= 0) return true;
    if (['textbox', 'searchbox', 'spinbutton', 'combobox', 'slider'].indexOf(squash(el.getAttribute('role'))) < 0) return false;
    return squash(el.getAttribute('aria-readonly')) !== 'true';  // a read-only one shows the page's text
  };
  const readRow = (row, spaced) => {
    const bare = (s) => String(s || '').replace(/[ \t\n\r\f]+/g, ' ');
    // A text apart from what comes before it: not right after another text
    // node of its element (comments between them aside).
    const apart = (n) => {
      let p = n.previousSibling;
      while (p && p.nodeType === 8) p = p.previousSibling;
      return !p || p.nodeType !== 3;
    };
    // Elements and text; a field's text only as a person reads the row.
    const skip = {acceptNode: (n) => (!spaced && n.nodeType === 1 && holdsValue(n) ? 2 : 1)};
    const walk = row.ownerDocument.createTreeWalker(row, 5, skip);
    let out = '';
    const add = (s) => { out += out.endsWith(' ') && s.startsWith(' ') ? s.slice(1) : s; };
    for (let n = walk.nextNode(); n; n = walk.nextNode()) {
      if (n.nodeType === 3) add(bare((!spaced && apart(n) ? ' ' : '') + n.data));
      else if (tagOf(n) === 'img') add(bare(' ' + (n.getAttribute('alt') || '') + ' '));
      else if (spaced) add(' ');
    }
    return spaced ? out.trim() : out;
  };
  const textOf = (row) => readRow(row, false);
  const shownOf = (row) => readRow(row, true);
