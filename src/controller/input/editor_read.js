// On the editor `this`: its text read whole, as a user reads it. Its
// scroller goes up from where it is, a quarter of the way to the top at a
// time, only until the editor draws its first line (an editor draws lines
// around those in view, so the view seldom comes near the top, where a log
// or chat loads earlier lines), then down to its end (the editor's own stretch of the page when
// the page scrolls it), a step at a time; after each step the editor has a
// drawn frame (a few more while nothing new shows) to draw the lines now in
// view, and the lines drawn are kept by where they lie in the scrolled
// content.
// A step goes on from the last line kept, so each line is in view at some
// step. The view is put back where it was; nothing else changes. Resolves
// to {"whole": true, "value"}; or {"whole": false} when the editor's end
// was not reached within `budget` ms and `most` lines; null when the lines
// drawn do not read as `valueOf` (value_of.js) reads the editor, or do not
// meet up from its top to its end (a block marking lines left out that
// stays in view), or changed while read twice (an element this read does
// not follow).

function (budget, most) {
  'use strict';
  const valueOf = include('controller/input/value_of.js');

include('controller/input/editor_layout.js')

  const n = this, view = n.ownerDocument.defaultView || window;
  const clock = () => view.performance.now();
  const t0 = clock();
  // The text of a line of an editor that leaves its line numbers to
  // assistive technology, as `valueOf` reads it.
  const lineText = (c) => {
    const t = String(c.innerText);
    return c.lastChild && c.lastChild.nodeName === 'BR' ? t.replace(/\n$/, '') : t;
  };
  // The blocks `n` draws now, in order: {el, kind: "line", "gap" (an empty
  // block that marks lines left out) or "box" (a block without text), text};
  // null when its text does not lie in blocks.
  const units = () => {
    const out = [];
    let left = 20000, broken = false, over = false;
    const add = (c, text) => {
      out.push(text === null ? {el: c, kind: 'box', text: null} : {el: c, kind: 'line', text});
    };
    // An editor that draws the text typed into a hidden text area shows an
    // empty line as a zero-width space.
    const drawn = !n.isContentEditable;
    // The blocks inside `c` pushed (true), or false when `c` holds its
    // text in a row (a line itself, or a box when it holds none); `over`
    // then tells that what it holds lies only in parts laid over it.
    const blocks = (c) => {
      const kids = [];
      let text = false, laid = false, flow = false;
      for (let k = c.firstChild; k; k = k.nextSibling) {
        if (--left < 0) { broken = true; return true; }
        if (k.nodeType === 3) {
          if (/\S/.test(k.data)) text = true;
          if (k.data !== '') flow = true;
          continue;
        }
        if (k.nodeType !== 1) continue;
        const s = styleOf(k);
        if (s.display !== 'none' && !inFlow(s)) {
          laid = true;
          continue;
        }
        if (k.localName === 'br' || k.textContent !== '') flow = true;
        if (s.display === 'none') continue;
        if (isBlock(s)) kids.push(k);
        else if (k.localName === 'br' || k.textContent !== '') text = true;
      }
      over = laid && !flow;
      if (!kids.length) return false;
      if (text) { broken = true; return true; }
      for (const k of kids) {
        if (canMark(k)) {
          out.push({el: k, kind: 'gap', text: null});
        } else if (!k.firstChild) {
          add(k, null);
        } else if (!blocks(k)) {
          // A blank part laid over the lines (a drawn text cursor) is none.
          const has = (k.textContent !== '' || k.querySelector('br')) && !(over && !/\S/.test(k.textContent));
          const text = has ? valueOf(k) : null;
          add(k, drawn && text === '\u200b' ? '' : text);
        }
      }
      return true;
    };
    if (n.querySelector(hidden)) {
      // Read as `valueOf` reads it: the parts beside those hidden from
      // assistive technology, a line each.
      const walk = (el) => {
        for (const c of el.children) {
          if (--left < 0) { broken = true; return; }
          if (c.getAttribute('aria-hidden') === 'true' || c.textContent === '') continue;
          if (c.checkVisibility && !c.checkVisibility({visibilityProperty: true})) continue;
          if (c.querySelector(hidden)) { walk(c); continue; }
          // A text cursor drawn over the lines is none.
          const text = lineText(c);
          if (text === '\u00a0' || (!/\S/.test(text) && !inFlow(styleOf(c)))) continue;
          if (!blocks(c)) add(c, text.replace(/^\u200b$/, '').replace(/\u00a0/g, ' '));
        }
      };
      walk(n);
    } else if (!blocks(n)) {
      return null;
    }
    return broken ? null : out;
  };
  const textOf = (us) => us.filter((u) => u.kind === 'line').map((u) => u.text).join('\n');
  const start = units();
  if (!start || !start.some((u) => u.kind === 'line') || textOf(start) !== valueOf(n)) return null;
  // The box that scrolls the lines (not one the editor keeps beside them,
  // such as the box of its hidden text area).
  const s = scrollerOf(start.find((u) => u.kind === 'line').el);
  const page = isPage(s);
  const kept = [s.scrollTop, s.scrollLeft];
  const frame = () => new Promise((done) => { view.requestAnimationFrame(() => done()); view.setTimeout(done, 100); });
  // Where an element lies in the scroller's content.
  const place = (e) => {
    const o = page ? 0 : s.getBoundingClientRect().top + s.clientTop, r = e.getBoundingClientRect();
    return [r.top - o + s.scrollTop, r.bottom - o + s.scrollTop];
  };
  // The stretch to scroll through: all of the scroller's, or the editor's
  // own when the page scrolls it.
  const range = () => {
    const most = Math.max(0, s.scrollHeight - s.clientHeight);
    if (!page) return [0, most];
    const [top, bottom] = place(n);
    const lo = Math.min(most, Math.max(0, Math.floor(top)));
    return [lo, Math.min(most, Math.max(lo, Math.ceil(bottom) - s.clientHeight))];
  };
  // Where the view is now, within the stretch to scroll through.
  const here = () => { const [lo, hi] = range(); return Math.min(hi, Math.max(lo, s.scrollTop)); };
  const tol = 1.5;
  // What is drawn now, by place.
  const look = () => {
    const us = units();
    if (!us) return null;
    const out = [];
    for (const u of us) {
      const [top, bottom] = place(u.el);
      if (u.kind !== 'gap' && bottom - top < 0.5) continue;
      out.push(Object.assign({top, bottom}, u));
    }
    return out.sort((a, b) => a.top - b.top);
  };
  // The lines kept: one run from the editor's top down. What is drawn
  // again must be as kept; what starts where the run ends extends it.
  let run = [], changed = false;
  const merge = (drawn) => {
    let grew = false, end = run[run.length - 1].bottom;
    for (const u of drawn) {
      if (u.top < end - tol) {
        if (u.kind === 'gap') continue;
        let lo = 0, hi = run.length - 1;
        while (lo < hi) {
          const mid = (lo + hi) >> 1;
          if (run[mid].top < u.top - tol) lo = mid + 1; else hi = mid;
        }
        const k = run[lo];
        if (Math.abs(k.top - u.top) > tol || Math.abs(k.bottom - u.bottom) > tol || k.text !== u.text) changed = true;
        continue;
      }
      if (u.kind === 'gap' || u.top > end + tol) break;
      run.push(u);
      end = u.bottom;
      grew = true;
    }
    return grew;
  };
  const atTop = (drawn) => {
    const first = drawn.find((u) => u.kind !== 'gap');
    return !!first && drawn[0] === first && !leftOut(first.el, s, false);
  };
  const atEnd = (drawn) => {
    const end = run[run.length - 1], last = drawn.filter((u) => u.kind !== 'gap').pop();
    return !!last && !drawn.some((u) => u.bottom > end.bottom + tol) && Math.abs(last.bottom - end.bottom) <= tol &&
           !leftOut(last.el, s, true);
  };
  // Where the view starts: the line drawn across its top or first below
  // it, with the lines that follow it there. Reading the editor may have
  // it measure lines above that it had only guessed the height of (lines
  // it wraps): the view goes back to that line, not to the same number.
  const anchor = (() => {
    const drawn = (look() || []).filter((u) => u.kind !== 'gap');
    const at = drawn.findIndex((u) => u.bottom > s.scrollTop + tol);
    if (at < 0) return null;
    const texts = [drawn[at].text];
    for (let i = at + 1; i < drawn.length && texts.length < 16 && Math.abs(drawn[i].top - drawn[i - 1].bottom) <= tol; i++)
      texts.push(drawn[i].text);
    return {top: drawn[at].top, texts};
  })();
  const backTo = () => {
    let best = null;
    for (let i = 0; anchor && i + anchor.texts.length <= run.length; i++) {
      if (!anchor.texts.every((t, k) => run[i + k].text === t)) continue;
      const d = run[i].top - anchor.top;
      if (best === null || Math.abs(d) < Math.abs(best)) best = d;
    }
    return kept[0] + (best || 0);
  };
  let whole = false, bound = false, restarts = 0, back = kept[0];
  return (async () => {
    try {
      let pos = here(), stale = 0;
      for (;;) {
        if (clock() - t0 >= budget) {
          bound = true;
          break;
        }
        if (Math.abs(s.scrollTop - pos) > 0.5) s.scrollTop = pos;
        await frame();
        const drawn = look();
        if (!drawn) break;
        if (!run.length) {
          if (!atTop(drawn)) {
            // A quarter of the way up to the top, no nearer than a view from
            // it until that too leaves the first line undrawn: the editor
            // draws the lines around those in view, and the view stops soon
            // after they take in its first line, short of the top (where,
            // or near which, a page may load more).
            const lo = range()[0], gap = s.scrollTop - lo;
            const up = gap > s.clientHeight ? lo + Math.max(s.clientHeight, Math.floor(gap * 3 / 4)) : lo;
            if (up < s.scrollTop - 0.5) {
              pos = up;
              stale = 0;
            } else if (++stale > 8) {
              break;
            }
            continue;
          }
          run = [drawn.find((u) => u.kind !== 'gap')];
        }
        const grew = merge(drawn);
        if (changed) {
          if (restarts++ > 0) break;
          run = [];
          changed = false;
          pos = here();
          stale = 0;
          continue;
        }
        if (run.length > most) {
          bound = true;
          break;
        }
        const [lo, hi] = range();
        if (s.scrollTop >= hi - 1 && atEnd(drawn)) {
          whole = true;
          back = backTo();
          break;
        }
        const last = run[run.length - 1];
        let next = Math.min(hi, Math.max(lo, last.bottom - Math.max(4, last.bottom - last.top)));
        if (next <= s.scrollTop + 0.5) {
          if (!grew && ++stale > 8) {
            next = Math.min(hi, s.scrollTop + Math.max(8, s.clientHeight / 2));
            if (next <= s.scrollTop + 0.5) break;
            stale = 0;
          } else {
            next = s.scrollTop;
          }
        } else {
          stale = 0;
        }
        pos = next;
      }
    } finally {
      s.scrollTop = back;
      s.scrollLeft = kept[1];
    }
    await frame();
    return whole ? {whole: true, value: textOf(run)} : bound ? {whole: false} : null;
  })();
}
