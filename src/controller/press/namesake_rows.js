// The items of the elements shown in the root `this` sits in (its document
// or shadow root) that have the tag or role and the name a scan line names
// (`tag`, `role`, `name`, told as scan_line_named.js tells them), an element
// holding another one counted once, each the box `levels` boxes above it
// read as tree/row_texts.js reads it. `limits`: {"named": the limits of
// scan_line_named.js, "rows": those of tree/row_texts.js, "most": the
// namesakes looked at most}. Reads only; returns {"rows": each item's text,
// white space runs as one space, "self": which of them holds `this` (-1:
// none), "own": the item of `this` itself, "shown": that item as a person
// reads it, "shared": for each of "rows", whether it is read from the box
// the item of `this` is read from (another element of that name in the same
// item), "held": the same for each node of `held`}; null when there are
// more than `limits.most` of them.

function (tag, role, name, limits, levels) {
  'use strict';
  const held = [];
  for (let i = 5; i < arguments.length; i++) held.push(arguments[i]);
  const named = (include('controller/press/scan_line_named.js'));
  const row = (include('tree/row_texts.js'));
  const boxOf = (() => {
include('tree/row_reading.js')
    return rowOf;
  })();
  const depth = Math.min(Number(levels) || 0, limits.rows.levels);
  const mine = boxOf(this, depth);
  const shares = (el) => mine !== null && el != null && el.nodeType === 1 && boxOf(el, depth) === mine;
  const squash = (s) => String(s == null ? '' : s).replace(/\s+/g, ' ').trim();
  const spaced = (s) => String(s).replace(/[ \t\n\r\f]+/g, ' ');
  const root = this.getRootNode ? this.getRootNode() : this.ownerDocument;
  const found = [];
  for (const el of root.querySelectorAll('*')) {
    if (el.localName !== tag && (role === '' || squash(el.getAttribute('role')) !== role)) continue;
    if (named.call(el, tag, role, name, limits.named) !== el || el.getClientRects().length === 0) continue;
    found.push(el);
    if (found.length > limits.most) return null;
  }
  const kept = found.filter((el) => !found.some((other) => other !== el && el.contains(other)));
  const self = this;
  return {rows: kept.map((el) => spaced(row.call(el, limits.rows, false, false, levels))),
          self: kept.findIndex((el) => el === self || el.contains(self) || self.contains(el)),
          own: spaced(row.call(self, limits.rows, false, false, levels)),
          shown: row.call(self, limits.rows, true, false, levels),
          shared: kept.map(shares),
          held: held.map(shares)};
}
