// Run in the scan's own world, on its document: the elements that a rule of
// the page's style sheets gives a pointer cursor on hover, with ":hover" taken
// out of the selector; a box holding another such element, or a control, is
// left out. Style sheets of another origin cannot be read and are passed
// over. Argument: `cap`, the most elements returned (those in view first).
// Returns the elements, as an array; changes nothing.

function (cap) {
  // More are looked at than are kept, so that those in view can go first.
  const most = cap * 4;
  const found = new Set();
  const visit = (rules) => {
    for (const rule of rules) {
      if (found.size >= most) return;
      const text = rule.selectorText;
      if (text && text.includes(':hover') && rule.style && rule.style.cursor === 'pointer') {
        for (const one of text.split(',')) {
          if (!one.includes(':hover')) continue;
          // A rule for whatever is hovered ("*:hover", written ":hover")
          // says nothing of one element.
          if (/(^|[\s>+~(,])\*?:hover/.test(one.trim())) continue;
          const plain = one.replace(/:hover/g, '').trim();
          let nodes;
          try { nodes = document.querySelectorAll(plain); } catch (e) { continue; }
          for (const n of nodes) {
            found.add(n);
            if (found.size >= most) return;
          }
        }
      }
      if (rule.cssRules) visit(rule.cssRules);
    }
  };
  for (const sheet of document.styleSheets) {
    let rules = null;
    try { rules = sheet.cssRules; } catch (e) { continue; }
    if (rules) visit(rules);
  }
  // A box is left out when what it holds points or takes presses of its own.
  const holders = new Set();
  for (const n of found)
    for (let a = n.parentElement; a; a = a.parentElement)
      if (found.has(a)) holders.add(a);
  const controls = 'a[href], button, input, select, textarea, [tabindex], [role="button"], [role="link"]';
  const kept = [...found].filter((n) => !holders.has(n) && !n.querySelector(controls));
  if (kept.length <= cap) return kept;
  const inView = (n) => {
    const r = n.getBoundingClientRect();
    return r.width > 0 && r.height > 0 && r.bottom > 0 && r.right > 0 &&
           r.top < innerHeight && r.left < innerWidth;
  };
  const seen = kept.map(inView);
  const first = kept.filter((n, k) => seen[k]);
  return first.concat(kept.filter((n, k) => !seen[k])).slice(0, cap);
}
