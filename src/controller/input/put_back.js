// The text field or text area `e` made to hold `old` again, set as a user's
// edit sets it (the value's own setter, then input and change events), where
// it is in its page and holds something else.

function (e, old) {
  'use strict';
  const valueOf = include('controller/input/value_of.js');
  if (!e.isConnected || valueOf(e) === old) return;
  const view = e.ownerDocument.defaultView || window;
  const proto = e.localName === 'textarea' ? view.HTMLTextAreaElement.prototype
      : e.localName === 'input' ? view.HTMLInputElement.prototype : null;
  if (!proto) return;
  Object.getOwnPropertyDescriptor(proto, 'value').set.call(e, old);
  e.dispatchEvent(new view.Event('input', {bubbles: true, composed: true}));
  e.dispatchEvent(new view.Event('change', {bubbles: true}));
}
