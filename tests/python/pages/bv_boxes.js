// Rows of fields whose page moves the focus on as the text goes in: once a
// field holds as many characters as its row's data-at says, or at every
// character where data-at is 1 (boxes with no length limit); past the last
// field, the row's button; with data-later, that many milliseconds after
// the key. A place search
// that focuses its first suggestion once the text names a place, a page
// that keeps its keys from everyone else (a capture listener on its window
// that moves the focus on at the second key, carrying the text over), and
// date segments drawn as spin buttons. Frames tell their parent what their
// fields hold.
function moves(scope) {
  for (const row of scope.querySelectorAll('.moves')) {
    const fields = Array.from(row.querySelectorAll('input'));
    const at = row.dataset.at.split(',').map(Number);
    fields.forEach((f, i) => f.addEventListener('input', () => {
      const n = at[Math.min(i, at.length - 1)];
      const next = fields[i + 1] || row.querySelector('button');
      const later = Number(row.dataset.later || 0);
      if (f.value.length >= n && next) later ? setTimeout(() => next.focus(), later) : next.focus();
    }));
  }
}

// A search whose list shows the places that start with the text, and that
// focuses the first one once the text is a place's whole name: a link a
// moment later, a plain element of the list (data-item) at once.
function places(scope) {
  for (const box of scope.querySelectorAll('.places')) {
    const f = box.querySelector('input'), list = box.querySelector('ul');
    const names = ['Paris', 'Parma', 'Porto'];
    f.addEventListener('input', () => {
      list.replaceChildren();
      for (const n of names.filter((n) => f.value && n.toLowerCase().startsWith(f.value.toLowerCase()))) {
        const li = document.createElement('li'), a = document.createElement(box.dataset.item || 'a');
        if (a.localName === 'a') a.href = '#' + n;
        else a.tabIndex = -1;
        a.textContent = n;
        a.addEventListener('keydown', (e) => { if (e.key === 'Enter') window.chosen.push(n); });
        li.appendChild(a);
        list.appendChild(li);
      }
      const first = list.querySelector('a, span');
      if (!first || first.textContent.toLowerCase() !== f.value.toLowerCase()) return;
      if (box.dataset.item) first.focus();
      else setTimeout(() => first.focus(), 0);
    });
    f.addEventListener('keydown', (e) => { if (e.key === 'Enter') window.searched.push(f.value); });
  }
}

// A page that takes the keys of a field for itself: at the second key its
// capture listener on the window moves the focus to the field `data-to`
// names, carrying the text over, and no later listener sees the key; with
// data-back, it hands the focus back to the field after each key.
function stealer(scope, view) {
  for (const from of scope.querySelectorAll('[data-steal]')) {
    let keys = 0, on = false;
    from.addEventListener('focus', (e) => {
      if (e.relatedTarget !== to) keys = 0;
      on = true;
    });
    const to = scope.querySelector(from.dataset.steal);
    view.addEventListener('keydown', (e) => {
      if (!on) return;
      const a = scope.activeElement;
      // Counts the keys that type a character, as a page that carries the
      // text elsewhere does; a shortcut goes by.
      const types = e.key.length === 1 && !e.ctrlKey && !e.metaKey;
      if (a === from && types && ++keys >= 2) {
        if (keys === 2) {
          to.value = from.value;
          from.value = '';
        }
        to.focus();
        to.setSelectionRange(to.value.length, to.value.length);
      }
      if (a === from || a === to) e.stopImmediatePropagation();
    }, true);
    for (const k of ['keypress', 'beforeinput']) {
      view.addEventListener(k, (e) => {
        if (on && (scope.activeElement === from || scope.activeElement === to)) e.stopImmediatePropagation();
      }, true);
    }
    // With data-back, the focus goes back to the field after each key.
    if (from.dataset.back) {
      view.addEventListener('keyup', (e) => {
        if (on && scope.activeElement === to) { e.stopImmediatePropagation(); from.focus(); }
      }, true);
    }
    to.addEventListener('blur', (e) => { on = !!from.dataset.back && e.relatedTarget === from; });
  }
}

// Date segments drawn as spin buttons: digits fill the focused segment and
// move on once it is full; separators move on too. The page holds the date
// in a hidden field as year-month-day.
function segments(scope) {
  for (const g of scope.querySelectorAll('.segments')) {
    const parts = Array.from(g.querySelectorAll('[role="spinbutton"]'));
    const hidden = g.querySelector('input[type="hidden"]');
    const empty = parts.map((p) => p.textContent);
    const typed = parts.map(() => '');
    const sync = () => {
      parts.forEach((p, i) => { p.textContent = typed[i] || empty[i]; p.setAttribute('aria-valuetext', typed[i]); });
      hidden.value = typed.every((t, i) => t.length === empty[i].length) ? `${typed[2]}-${typed[0]}-${typed[1]}` : '';
    };
    parts.forEach((p, i) => p.addEventListener('keydown', (e) => {
      if (e.key === 'Tab') return;
      e.preventDefault();
      if (/^[0-9]$/.test(e.key)) {
        if (typed[i].length >= empty[i].length) typed[i] = '';
        typed[i] += e.key;
        sync();
        if (typed[i].length >= empty[i].length && parts[i + 1]) parts[i + 1].focus();
      } else if (e.key === 'Backspace') {
        typed[i] = typed[i].slice(0, -1);
        sync();
      } else if ((e.key === '/' || e.key === '-') && typed[i] && parts[i + 1]) {
        parts[i + 1].focus();
      }
    }));
    // Nothing edits a segment but its keys.
    for (const p of parts) p.addEventListener('beforeinput', (e) => e.preventDefault());
  }
}

window.values = (sel, root) => Array.from((root || document).querySelectorAll(sel)).map((f) => f.value);
window.chosen = [];
window.searched = [];
addEventListener('DOMContentLoaded', () => {
  moves(document);
  places(document);
  stealer(document, window);
  segments(document);
  if (window.parent !== window) {
    const tell = () => setTimeout(() => parent.postMessage({bv: location.origin, values: values('input'),
                                                           sent: searched.concat(chosen)}, '*'), 0);
    document.addEventListener('input', tell, true);
    document.addEventListener('focusin', tell, true);
    document.addEventListener('keyup', tell, true);
    addEventListener('message', (e) => {
      if (!e.data || !e.data.set) return;
      document.querySelectorAll('input').forEach((f, i) => { f.value = e.data.set[i] || ''; });
      if (document.activeElement) document.activeElement.blur();
      tell();
    });
    tell();
    return;
  }
  window.frames_state = {};
  window.frames_sent = {};
  addEventListener('message', (e) => {
    if (!e.data || !e.data.bv) return;
    frames_state[e.data.bv] = e.data.values;
    frames_sent[e.data.bv] = e.data.sent;
  });
  const q = new URLSearchParams(location.search);
  for (const [key, name] of [['site', 'Frame on another site'], ['same', 'Frame on the same origin']]) {
    if (!q.get(key)) continue;
    const f = document.createElement('iframe');
    f.src = q.get(key) + '/bv_boxes_frame.html';
    f.title = name;
    document.getElementById('frames').appendChild(f);
  }
});
