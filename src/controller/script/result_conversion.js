// Turns a script's result (`this`) into plain data in one pass, reading the
// page's objects by the language itself and writing JSON text without the
// page's JSON.stringify; changes nothing in the page. Lists are read up to
// $ARRAY_CAP members (the rest counted as holes). Returns the data, or, when
// its JSON text passes $RESULT_LIMIT characters, {__cut: <length>, text:
// <the text's first $RESULT_LIMIT characters>}. Strict code, so that a
// primitive `this` (a symbol) is not wrapped in an object. The two limits are
// written in by the caller.

function () {
  'use strict';
  const MAX = $RESULT_LIMIT;
  const CAP = $ARRAY_CAP;
  // Objects whose conversion is in progress on the current branch (a plain
  // array: the page may have replaced Set).
  const active = [];
  const isActive = (v) => {
    for (let i = 0; i < active.length; i++) if (active[i] === v) return true;
    return false;
  };
  // Characters of JSON text left out of arrays longer than CAP, as if each
  // element left out were a hole (",null").
  let skipped = 0;
  const hasOwn = Object.prototype.hasOwnProperty;
  // The JSON text of converted data, written here rather than by the page's
  // JSON.stringify, which a page may have replaced (or taught toJSON tricks).
  const HEX = '0123456789abcdef';
  const SHORT = { __proto__: null, 8: '\\b', 9: '\\t', 10: '\\n', 12: '\\f', 13: '\\r', 34: '\\"', 92: '\\\\' };
  const quote = (s) => {
    let out = '"';
    let run = 0;
    for (let i = 0; i < s.length; i++) {
      const c = s.charCodeAt(i);
      if (c >= 0x20 && c !== 0x22 && c !== 0x5c && (c < 0xd800 || c > 0xdfff)) continue;
      if (c <= 0xdbff && c >= 0xd800 && i + 1 < s.length) {
        const d = s.charCodeAt(i + 1);
        if (d >= 0xdc00 && d <= 0xdfff) { i++; continue; }
      }
      const esc = SHORT[c] || '\\u' + HEX[c >> 12] + HEX[(c >> 8) & 15] + HEX[(c >> 4) & 15] + HEX[c & 15];
      out += s.slice(run, i) + esc;
      run = i + 1;
    }
    return out + s.slice(run) + '"';
  };
  const json = (d) => {
    if (d === null) return 'null';
    const t = typeof d;
    if (t === 'string') return quote(d);
    if (t === 'number') return d === d && d !== Infinity && d !== -Infinity ? '' + d : 'null';
    if (t === 'boolean') return d ? 'true' : 'false';
    if (Array.isArray(d)) {
      let out = '[';
      for (let i = 0; i < d.length; i++) out += (i ? ',' : '') + json(d[i]);
      return out + ']';
    }
    let out = '{';
    let first = true;
    for (const k in d) {
      out += (first ? '' : ',') + quote(k) + ':' + json(d[k]);
      first = false;
    }
    return out + '}';
  };
  const unreadable = (e) => {
    let m = e;
    try { if (e !== null && typeof e === 'object' && e.message !== undefined && e.message !== '') m = e.message; } catch (x) {}
    try { return '<unreadable: ' + String(m) + '>'; } catch (x) { return '<unreadable: ?>'; }
  };
  const conv = (v, depth) => {
    try {
      if (v === undefined || v === null) return null;
      const t = typeof v;
      if (t === 'string' || t === 'number' || t === 'boolean') return v;
      if (t === 'bigint' || t === 'symbol') return String(v);
      if (t === 'function') return '<function ' + (v.name || 'anonymous') + '> is not data';
      if (typeof v.document === 'object' && v.window === v) return '<Window> is not data';
      if (typeof v.nodeType === 'number' && typeof v.nodeName === 'string') {
        let ctor = '';
        try { ctor = (v.constructor && v.constructor.name) || ''; } catch (x) {}
        const id = typeof v.id === 'string' && v.id !== '' ? '#' + v.id : '';
        return '<' + (ctor || v.nodeName) + id + '> is not data - map it to text/attributes first';
      }
      if (depth > 8) return '<nested too deep>';
      if (isActive(v)) return '<circular>';
      active[active.length] = v;
      try {
        if (Array.isArray(v) || (typeof v.length === 'number' && typeof v.item === 'function')) {
          const out = [];
          const n = v.length;
          const upto = n > CAP ? CAP : n;
          for (let i = 0; i < upto; i++) out[i] = conv(v[i], depth + 1);
          if (n > upto) skipped += (n - upto) * 5 - (upto === 0 ? 1 : 0);
          return out;
        }
        if (v instanceof Map) {
          const o = { __proto__: null };
          v.forEach((x, k) => { o[String(k)] = conv(x, depth + 1); });
          return o;
        }
        if (v instanceof Set) {
          const out = [];
          v.forEach((x) => { out[out.length] = conv(x, depth + 1); });
          return out;
        }
        if (v instanceof Error) return v.name + ': ' + v.message;
        if (typeof v.toJSON === 'function') return conv(v.toJSON(), depth + 1);
        // Own enumerable keys in the page's order, read by the language
        // itself (the page may have replaced Object.keys).
        const o = { __proto__: null };
        for (const k in v) {
          let own = true;
          try { own = hasOwn.call(v, k); } catch (e) {}
          if (!own) continue;
          try { o[k] = conv(v[k], depth + 1); } catch (e) { o[k] = unreadable(e); }
        }
        return o;
      } finally {
        active.length = active.length - 1;
      }
    } catch (e) {
      return unreadable(e);
    }
  };
  const data = conv(this, 0);
  const text = typeof data === 'string' ? data : json(data);
  if (typeof text === 'string' && text.length + skipped > MAX) {
    return { __cut: text.length + skipped, text: text.slice(0, MAX) };
  }
  return data;
}
