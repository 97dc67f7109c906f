// The element `a` as the answers name it: {"what": its kind ("text
// field", "link", "frame", ...), "name": its label, placeholder, title or
// text, at most 80 characters}; null for none. Changes nothing.

function (a) {
  'use strict';
  if (!a) return null;
  const type = a.localName === 'input' ? String(a.type || 'text').toLowerCase() : '';
  const pressed = ['button', 'submit', 'reset', 'image'].includes(type);
  const name = String(a.getAttribute('aria-label') || (a.labels && a.labels.length ? a.labels[0].textContent : '') ||
                      a.getAttribute('placeholder') || a.getAttribute('title') || (pressed ? a.value : '') ||
                      (a.localName === 'button' || a.localName === 'a' ? a.textContent : '') || '')
      .replace(/\s+/g, ' ').trim().slice(0, 80);
  const what = a.localName === 'textarea' ? 'text area' : type === 'checkbox' ? 'checkbox'
      : type === 'radio' ? 'radio button' : pressed ? 'button' : a.localName === 'input' ? 'text field'
      : a.localName === 'select' ? 'select'
      : a.isContentEditable ? 'editable area' : a.localName === 'button' ? 'button' : a.localName === 'a' ? 'link'
      : a.localName === 'iframe' || a.localName === 'frame' ? 'frame' : 'element';
  return {what, name};
}
