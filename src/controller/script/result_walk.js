// Reads a script's result (`this`) once into a bounded flat copy for the
// browser to serialize; changes nothing in the page. Whatever the page did to
// its built-ins, the copy is made by the language itself: its own holders
// are objects without a prototype, an object's own members are taken by
// spreading it into one (so no prototype member passes for its own, and each
// getter runs once), and the one page check it uses (Array.isArray) is
// checked again by the browser, which names each object's kind (the objects
// ride along one level below the serialization's depth).
// The copy holds one record per object met (met twice, recorded twice); each
// value in it is a token (see read_serialized_result). A record is
// [how, ...], after what the browser's kind may ask for besides ('N' and the
// name an object that looks like a node only by members every object shares
// gives itself; 'E' and the text of an object with a name and a message;
// 'M', a count and as many entry tokens: what an object with a size gives
// by its iterator):
//   'o' then key, token pairs: an object by its own members;
//   'j' then the token of its toJSON();
//   'a' / 't' / 'i' / 'g' length, then element tokens: a list (an array, a
//       typed array, a list with an item function, an arguments object);
//   'f' token: an object that could not be read.
// Reading stops once the JSON text met passes `budget` characters; texts are
// sent only until `shown` characters are met, each with the length of the
// rest.
// Returns [records, [objects], root token, cut], cut being true when values
// were left unread.

function (budget, shown) {
  'use strict';
  let spent = 0;
  let cut = false;
  let count = 0;
  const records = { __proto__: null };
  const objects = { __proto__: null };
  const active = { __proto__: null };
  let depthNow = 0;
  // Fresh values whose prototypes are the shared ones: a member found on
  // them is one the page put on every object.
  const plain = {};
  const list = [];
  const shared = (k) => k in plain || k in list;
  const everyones = { __proto__: null };
  for (const k in list) everyones[k] = true;
  // The page's own array check, used only when it answers rightly on known
  // values.
  let isArray = null;
  try {
    const is = Array.isArray;
    if (is([]) === true && is({ length: 0 }) === false) isArray = is;
  } catch (e) {}
  const onStack = (v) => {
    for (let i = 0; i < depthNow; i++) if (active[i] === v) return true;
    return false;
  };
  const text = (m) => {
    const t = typeof m;
    if (t === 'string') return m;
    if (t === 'number' || t === 'boolean' || t === 'bigint' || m === null || m === undefined) return '' + m;
    return '?';
  };
  const note = (t) => {
    spent += t.length + 2;
    return 'x' + t;
  };
  const unreadable = (e) => {
    let m = e;
    try {
      if (e !== null && typeof e === 'object' && e.message !== undefined && e.message !== '') m = e.message;
    } catch (x) {}
    return note('<unreadable: ' + text(m) + '>');
  };
  // A text as far as `shown` reaches, and how much of it was left; only
  // the part kept counts against the budget. A short text is sent whole
  // (a map's key, say, is named by it).
  const head = (s) => {
    const room = shown - spent;
    if (s.length <= room || s.length <= 64) {
      spent += s.length + 2;
      return 's' + s;
    }
    const keep = room > 0 ? room : 0;
    spent += keep + 2;
    let out = '';
    for (let i = 0; i < keep; i++) out += s[i];
    return 'z' + (s.length - keep) + ':' + out;
  };
  const tok = (v, depth) => {
    const t = typeof v;
    if (t === 'string') return head(v);
    if (t === 'number') {
      spent += ('' + v).length;
      return v;
    }
    if (t === 'boolean') {
      spent += v ? 4 : 5;
      return v;
    }
    if (v === null || t === 'undefined') {
      spent += 4;
      return v === null ? null : 'u';
    }
    if (t === 'bigint') return head('' + v);
    if (t === 'symbol') {
      let s = 'Symbol()';
      try { s = String(v); } catch (e) {}
      spent += s.length + 2;
      return 'y' + s;
    }
    if (t === 'function') {
      let name = '';
      try { name = v.name; } catch (e) {}
      return note('<function ' + (typeof name === 'string' && name !== '' ? name : 'anonymous') + '> is not data');
    }
    return record(v, depth);
  };
  const record = (v, depth) => {
    const cache = { __proto__: null };
    const get = (k) => (k in cache ? cache[k] : (cache[k] = v[k]));
    let own = null;
    // A member read from the copy of its own ones when it is there.
    const member = (k) => (own !== null && k in own ? own[k] : get(k));
    // What a node is called, when the object looks like one only by members
    // every object shares: the browser's kind decides.
    let label = null;
    try {
      if (v === window || (get('window') === v && !shared('window'))) return note('<Window> is not data');
      if (typeof get('nodeType') === 'number' && typeof get('nodeName') === 'string') {
        let ctor = '';
        try { const c = get('constructor').name; if (typeof c === 'string') ctor = c; } catch (x) {}
        const nid = get('id');
        label = '<' + (ctor || get('nodeName')) + (typeof nid === 'string' && nid !== '' ? '#' + nid : '') +
          '> is not data - map it to text/attributes first';
        if (!shared('nodeType') && !shared('nodeName')) return note(label);
      }
    } catch (e) {
      // Left to the browser's kind of it.
    }
    if (depth > 8) return note('<nested too deep>');
    if (onStack(v)) return note('<circular>');
    const rec = { __proto__: null };
    let n = 0;
    const id = count++;
    records[id] = rec;
    objects[id] = v;
    spent += 2;
    active[depthNow++] = v;
    try {
      let how = '';
      let len;
      try {
        if (isArray !== null && isArray(v) === true) {
          how = 'a';
          len = v.length;
        } else {
          len = get('length');
          if (typeof len === 'number' && len >= 0 && len % 1 === 0) {
            const item = get('item');
            if (typeof get('BYTES_PER_ELEMENT') === 'number' && !shared('BYTES_PER_ELEMENT')) how = 't';
            else if (typeof item === 'function' && item !== plain.item) how = 'i';
            else if ('callee' in v && !shared('callee')) how = 'g';
          }
        }
      } catch (e) {
        rec[0] = 'f';
        rec[1] = unreadable(e);
        return 'r' + id;
      }
      if (how === '') {
        // The object's own enumerable members, each read once (none when
        // one of them cannot be read).
        try { own = { __proto__: null, ...v }; } catch (e) {}
        // Without the page's array check: a length that is no member of its
        // own makes a list.
        if (isArray === null && typeof len === 'number' && len >= 0 && len % 1 === 0 && own !== null &&
            !('length' in own)) {
          how = 'a';
        }
      }
      if (how !== '') {
        rec[n++] = how;
        rec[n++] = len;
        for (let i = 0; i < len; i++) {
          if (spent > budget) { cut = true; break; }
          spent += 1;
          let x;
          try { x = v[i]; } catch (e) { rec[n++] = unreadable(e); continue; }
          rec[n++] = tok(x, depth + 1);
        }
        // A typed array's or a list's length comes from its prototype, which
        // the page may have replaced: read whole, it must end where it says.
        if (!cut && (how === 't' || how === 'i') && ((len > 0 && v[len - 1] === undefined) || v[len] !== undefined)) {
          rec[1] = -1;
        }
        return 'r' + id;
      }
      // What the browser's kind may ask for besides: the name the object
      // gives itself as a node, and its text as an error.
      if (label !== null) {
        rec[n++] = 'N';
        rec[n++] = label;
      }
      if (own === null || !('message' in own)) {
        try {
          if ('message' in v && 'name' in v) {
            const said = text(member('name')) + ': ' + text(get('message'));
            rec[n++] = 'E';
            rec[n++] = said;
          }
        } catch (e) {}
      }
      let size;
      try { size = member('size'); } catch (e) {}
      if (typeof size === 'number') {
        const at = n;
        rec[n++] = 'M';
        rec[n++] = 0;
        let entries = 0;
        try {
          for (const entry of v) {
            if (spent > budget) { cut = true; break; }
            spent += 1;
            rec[n++] = tok(entry, depth + 1);
            entries++;
          }
        } catch (e) {}
        rec[at + 1] = entries;
      }
      let json;
      try { json = member('toJSON'); } catch (e) {}
      // A toJSON every object shares is the page's, not the result's.
      if (typeof json === 'function' && json !== plain.toJSON && json !== list.toJSON) {
        rec[n++] = 'j';
        let t;
        try { t = tok(v.toJSON(), depth + 1); } catch (e) { t = unreadable(e); }
        rec[n++] = t;
        return 'r' + id;
      }
      rec[n++] = 'o';
      if (own === null) {
        // A member that cannot be read: each member on its own, leaving out
        // those every object shares.
        for (const k in v) {
          if (spent > budget) { cut = true; break; }
          if (k in everyones) continue;
          spent += k.length + 4;
          rec[n++] = k;
          let t;
          try { t = tok(v[k], depth + 1); } catch (e) { t = unreadable(e); }
          rec[n++] = t;
        }
        return 'r' + id;
      }
      for (const k in own) {
        if (spent > budget) { cut = true; break; }
        spent += k.length + 4;
        rec[n++] = k;
        rec[n++] = tok(own[k], depth + 1);
      }
      return 'r' + id;
    } catch (e) {
      rec[0] = 'f';
      rec[1] = unreadable(e);
      return 'r' + id;
    } finally {
      depthNow--;
    }
  };
  const root = tok(this, 0);
  return [records, [objects], root, cut];
}
