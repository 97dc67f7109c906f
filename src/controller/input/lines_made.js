// Whether the lines `lines` typed into the part `part` of the editable area
// `this` went in as blocks the page made of them: the part holds the first
// line and the elements the page put right after it beside it hold the
// others, in order (lines left empty may make no block, or an empty one),
// while the area outside the part and those elements has the shape it had
// (`outside`, area_outside.js). Changes nothing.

function (part, outside, lines) {
  'use strict';
  const shape = include('controller/input/area_outside.js');
  if (!part || !this.contains(part) || part === this) return false;
  const clean = (t) => t.replace(/[\u200b\ufeff]/g, '').replace(/\u00a0/g, ' ');
  const want = lines.filter((l) => l !== '').join('\n');
  const blocks = [part];
  for (let c = part.nextElementSibling; c && blocks.length < lines.length; c = c.nextElementSibling) blocks.push(c);
  for (let k = 1; k < blocks.length; k++) {
    const held = blocks.slice(0, k + 1).map((b) => clean(b.textContent)).filter((t) => t !== '').join('\n');
    if (held === want && shape.call(this, part, k) === outside) return true;
  }
  return false;
}
