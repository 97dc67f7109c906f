// What tells a code editor among editable areas (area_part.hpp), read on
// the editable area `host`: {"keeps_spaces": its white space keeps spaces
// and line breaks, "fixed_width": it draws its text in a font whose every
// character is as wide as the next (measured, not named)}. Changes nothing.

function (host) {
  'use strict';
  const doc = host.ownerDocument;
  const st = (doc.defaultView || window).getComputedStyle(host);
  const keeps = ['pre', 'pre-wrap', 'break-spaces'].includes(st.whiteSpace) ||
      ['preserve', 'break-spaces'].includes(st.whiteSpaceCollapse);
  let fixed = false;
  try {
    const g = doc.createElement('canvas').getContext('2d');
    g.font = [st.fontStyle, st.fontWeight, st.fontSize, st.fontFamily].join(' ');
    const narrow = g.measureText('iiiiiiiiii').width, wide = g.measureText('MMMMMMMMMM').width;
    fixed = narrow > 0 && Math.abs(wide - narrow) <= narrow * 0.02;
  } catch (e) {}
  return {keeps_spaces: keeps, fixed_width: fixed};
}
