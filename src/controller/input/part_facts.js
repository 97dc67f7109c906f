// What the page shows of the element `this` named inside the editable area
// `area`, for area_part.hpp: {"inside", "editable", "keeps_spaces",
// "fixed_width"}; null when `area` is no editable area. Changes nothing.

function (area) {
  'use strict';
  const codeFacts = include('controller/input/code_facts.js');
  if (this.nodeType !== 1 || !area.isContentEditable) return null;
  const code = codeFacts(area);
  return {inside: this !== area && area.contains(this), editable: this.isContentEditable,
          keeps_spaces: code.keeps_spaces, fixed_width: code.fixed_width};
}
