// Not a function: the helpers the row reading function (row_texts.js)
// includes, written at the indent they stand at there. They
// define squash, tagOf, isRow (whether an element is a row, as the snapshot's
// reading tells it), rowOf (the nearest row around an element, up to
// `rows.levels` levels, or null), textOf (the text a row reads: its text
// and the alt text of its images, white space runs kept as one space and
// the texts of different elements kept apart by one, at most `rows.bytes`
// characters; the fields under the row, as holdsValue tells them, left out:
// a row reads no value a user sets, as it reads no input's) and shownOf (the
// same read for a person: white space runs kept as one space, its fields
// read), reading their limits from `rows`, an argument of the function that
// includes them. They read only.

  const squash = (s) => String(s == null ? '' : s).replace(/\s+/g, ' ').trim().toLowerCase();
  const tagOf = (el) => String(el.localName || '').toLowerCase();
  const isRow = (el) => {
    const tag = tagOf(el);
    if (tag === 'li' || tag === 'tr' || tag === 'article') return true;
    if (tag === 'td' || tag === 'th') return false;
    const role = squash(el.getAttribute('role'));
    if (role === 'listitem' || role === 'row' || role === 'article') return true;
    if (role === 'cell' || role === 'gridcell') return false;
    const parent = el.parentNode;
    if (!parent || !parent.children) return false;
    const cls = el.getAttribute('class') || '';
    for (const c of parent.children)
      if (c !== el && tagOf(c) === tag && (c.getAttribute('class') || '') === cls) return true;
    return false;
  };
  const rowOf = (start) => {
    let el = start.parentNode;
    for (let i = 0; i < rows.levels && el && el.nodeType === 1; i++, el = el.parentNode) {
      const tag = tagOf(el);
      if (tag === 'body' || tag === 'html') break;
      if (isRow(el)) return el;
    }
    return null;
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
    const most = rows.bytes;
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
    for (let n = walk.nextNode(); n && out.length < most; n = walk.nextNode()) {
      if (n.nodeType === 3) add(bare((!spaced && apart(n) ? ' ' : '') + n.data));
      else if (tagOf(n) === 'img') add(bare(' ' + (n.getAttribute('alt') || '') + ' '));
      else if (spaced) add(' ');
    }
    return (spaced ? out.trim() : out).slice(0, most);
  };
  const textOf = (row) => readRow(row, false);
  const shownOf = (row) => readRow(row, true);
