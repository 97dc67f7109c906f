// Reads a script's result (`this`) once, by the language itself (no built-in
// a page can replace decides what is read), into a bounded copy for the
// browser to serialize; changes nothing in the page. Every member and getter
// is read once, here, and the browser serializes only arrays this function
// made. The copy is flat: one record per object met (met twice, recorded
// twice), each value in it a token (see read_serialized_result); the objects
// themselves ride along one level below the serialization's depth, so that
// the browser names each one's kind without reading its members.
// It reads at most `valueLimit` values, `listCap` members of one list and
// `charLimit` characters of text (and as many of keys).
// Returns [records, [objects], root token, cut], cut being true when the
// budget ran out before everything was read.

function (valueLimit, listCap, charLimit) {
  'use strict';
  let values = valueLimit;
  const CAP = listCap;
  let chars = charLimit;
  let keyChars = charLimit;
  let cut = false;
  const records = [];
  const objects = [];
  const active = [];
  // The page's own checks, used only when they answer rightly on known
  // values (a page may have replaced them): without them every key met is
  // taken as the object's own, and only the browser tells arrays.
  let isOwn = null;
  let isArray = null;
  try {
    const has = Object.prototype.hasOwnProperty;
    const own = (o, k) => has.call(o, k);
    if (own({ a: 1 }, 'a') === true && own({ __proto__: { a: 1 } }, 'a') === false) isOwn = own;
  } catch (e) {}
  try {
    const is = Array.isArray;
    if (is([]) === true && is({ length: 0 }) === false) isArray = is;
  } catch (e) {}
  const onStack = (v) => {
    for (let i = 0; i < active.length; i++) if (active[i] === v) return true;
    return false;
  };
  const unreadable = (e) => {
    let m = e;
    try { if (e !== null && typeof e === 'object' && e.message !== undefined && e.message !== '') m = e.message; } catch (x) {}
    try { return 'x<unreadable: ' + String(m) + '>'; } catch (x) { return 'x<unreadable: ?>'; }
  };
  const tok = (v, depth) => {
    if (cut) return 'c';
    if (--values < 0) { cut = true; return 'c'; }
    const t = typeof v;
    if (t === 'string') {
      if (v.length <= chars) { chars -= v.length; return 's' + v; }
      const keep = chars > 0 ? chars : 0;
      chars = 0;
      return 'z' + (v.length - keep) + ':' + v.slice(0, keep);
    }
    if (t === 'number') return v !== v || v === Infinity || v === -Infinity ? null : v === 0 ? 0 : v;
    if (t === 'boolean') return v;
    if (v === null) return null;
    if (t === 'undefined') return 'u';
    if (t === 'bigint') return 's' + v;
    if (t === 'symbol') {
      try { return 'y' + String(v); } catch (e) { return 'ySymbol()'; }
    }
    if (t === 'function') {
      let name = '';
      try { name = v.name; } catch (e) {}
      try { return 'x<function ' + (name || 'anonymous') + '> is not data'; } catch (e) { return 'x<function anonymous> is not data'; }
    }
    return record(v, depth);
  };
  const record = (v, depth) => {
    const cache = { __proto__: null };
    const get = (k) => (k in cache ? cache[k] : (cache[k] = v[k]));
    // [length, elements read, entries read, error text, has toJSON, toJSON
    //  token, failure token, is an array] then the tokens of the elements,
    //  of the entries, and the members as key, token.
    const rec = [null, 0, -1, null, false, null, null, false];
    const own = () => {
      const id = records.length;
      records[id] = rec;
      objects[id] = v;
      return 'r' + id;
    };
    try {
      if (typeof get('document') === 'object' && get('window') === v) return 'x<Window> is not data';
      if (typeof get('nodeType') === 'number' && typeof get('nodeName') === 'string') {
        let ctor = '';
        try { const c = get('constructor'); ctor = (c && c.name) || ''; } catch (x) {}
        const nid = get('id');
        return 'x<' + (ctor || get('nodeName')) + (typeof nid === 'string' && nid !== '' ? '#' + nid : '') +
          '> is not data - map it to text/attributes first';
      }
    } catch (e) {
      rec[6] = unreadable(e);
      return own();
    }
    if (depth > 8) return 'x<nested too deep>';
    if (onStack(v)) return 'x<circular>';
    const ref = own();
    active[active.length] = v;
    try {
      let arr = false;
      try { arr = isArray !== null && isArray(v) === true; } catch (e) {}
      rec[7] = arr;
      const n = get('length');
      let read = 0;
      if (typeof n === 'number' && n >= 0 && n % 1 === 0) {
        rec[0] = n;
        for (let i = 0; i < n && !cut; i++) {
          if (i >= CAP) break;
          let x;
          try { x = v[i]; } catch (e) { rec[rec.length] = unreadable(e); read++; continue; }
          const t = tok(x, depth + 1);
          if (t === 'c') break;
          rec[rec.length] = t;
          read++;
        }
        rec[1] = read;
      }
      if (typeof get('size') === 'number' && !cut) {
        let count = 0;
        try {
          for (const entry of v) {
            const t = tok(entry, depth + 1);
            if (t === 'c') break;
            rec[rec.length] = t;
            count++;
          }
        } catch (e) {}
        rec[2] = count;
      }
      if ('message' in v && 'name' in v) {
        try { rec[3] = '' + get('name') + ': ' + get('message'); } catch (e) {}
      }
      if (!arr && typeof get('toJSON') === 'function') {
        rec[4] = true;
        let j;
        try { j = v.toJSON(); } catch (e) { rec[5] = unreadable(e); return ref; }
        rec[5] = tok(j, depth + 1);
        return ref;
      }
      // Own enumerable keys in the page's order, read by the language itself
      // (the page may have replaced Object.keys). Those of a list too long to
      // read whole are left unread, and an array's are not data.
      if (arr || (rec[0] !== null && read < rec[0])) return ref;
      for (const k in v) {
        if (cut) break;
        let mine = true;
        try { if (isOwn !== null) mine = isOwn(v, k); } catch (e) {}
        if (!mine) continue;
        // Keys are kept whole, within a budget of their own: a key beyond it
        // ends the reading.
        if (k.length > keyChars) { cut = true; break; }
        keyChars -= k.length;
        chars -= k.length;
        let t;
        const i = +k;
        if (i >= 0 && i < read && '' + i === k) {
          t = 'e' + i;  // the element read above
        } else {
          try { t = tok(get(k), depth + 1); } catch (e) { t = unreadable(e); }
        }
        if (t === 'c') break;
        rec[rec.length] = k;
        rec[rec.length] = t;
      }
      return ref;
    } catch (e) {
      rec[6] = unreadable(e);
      return ref;
    } finally {
      active.length = active.length - 1;
    }
  };
  const root = tok(this, 0);
  return [records, [objects], root, cut];
}
