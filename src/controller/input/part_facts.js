// What the page shows of the element `this` named inside the editable area
// `area`, for area_part.hpp: {"inside", "editable"}; null when `area` is no
// editable area. Changes nothing.

function (area) {
  'use strict';
  if (this.nodeType !== 1 || !area.isContentEditable) return null;
  return {inside: this !== area && area.contains(this), editable: this.isContentEditable};
}
