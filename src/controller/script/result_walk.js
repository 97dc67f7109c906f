// Reads a script's result (`this`) once and writes its JSON text, bounded;
// changes nothing in the page. Whatever the page did to its built-ins, the
// reading is done by the language itself: the walk's holders are objects
// without a prototype, an object's own members are taken by spreading it
// into one (so no prototype member passes for its own, and each getter runs
// once), texts are escaped character by character, and where the page's own
// checks decide a reading (Array.isArray, what an object's members say it
// is) the browser's kind of the object checks it: such an object's text is
// left as a mark, "@" and its number, with its readings beside it, and the
// object rides along one level below the serialization's depth, so that the
// browser names its kind. A list's reading (an array, a typed array, a list
// with an item function, an arguments object) is one text: 'a' / 't' / 'i' /
// 'g', the length, ",", the number of elements written, ",", the text; any
// other is [how, ...]:
//   'o', the text by its own members or its toJSON(), then pairs of a mark
//       and a text the browser's kind may ask for instead: 'N' the name it
//       gives itself as a node, 'E' its text as an error, 'S' its entries as
//       a set's, 'P' its entries as a map's.
// Writing stops once the text passes `budget` characters (cut); a text is
// written only until `shown` characters are, the length of the rest
// counted. Returns [text, readings, [objects], cut, characters of texts left
// out].

function (budget, shown) {
  'use strict';
  let written = 0;
  let cut = false;
  let rest = 0;
  let count = 0;
  const readings = { __proto__: null };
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
  const isList = (v) => {
    try { return isArray !== null && isArray(v) === true; } catch (e) { return false; }
  };
  // A list of two, a map's entry: by the page's check, or without it by a
  // length that is no member of its own.
  const pairOf = (e) => {
    try {
      if (isArray !== null) return isArray(e) === true && e.length === 2;
      return e.length === 2 && !('length' in { __proto__: null, ...e });
    } catch (x) {
      return false;
    }
  };
  const onStack = (v) => {
    for (let i = 0; i < depthNow; i++) if (active[i] === v) return true;
    return false;
  };
  // JSON escapes of the characters that need one.
  const ESC = { __proto__: null, '"': '\\"', '\\': '\\\\', '\b': '\\b', '\t': '\\t', '\n': '\\n', '\f': '\\f',
    '\r': '\\r' };
  const CONTROL = '\u0000\u0001\u0002\u0003\u0004\u0005\u0006\u0007\u0008\u0009\u000a\u000b\u000c\u000d\u000e' +
    '\u000f\u0010\u0011\u0012\u0013\u0014\u0015\u0016\u0017\u0018\u0019\u001a\u001b\u001c\u001d\u001e\u001f';
  const HEX = '0123456789abcdef';
  for (let i = 0; i < 32; i++) {
    const c = CONTROL[i];
    if (!(c in ESC)) ESC[c] = '\\u00' + HEX[i >> 4] + HEX[i & 15];
  }
  const high = (c) => c >= '\uD800' && c <= '\uDBFF';
  const low = (c) => c >= '\uDC00' && c <= '\uDFFF';
  // How many characters a text holds from `from` on (a pair of code units
  // is one), or -1 once the texts left out are too long to count.
  let countable = 1 << 23;
  const characters = (s, from) => {
    countable -= s.length - from;
    if (countable < 0) return -1;
    let n = s.length - from;
    for (let i = from + 1; i < s.length; i++) if (low(s[i]) && high(s[i - 1])) n--;
    return n;
  };
  // A text as JSON, kept whole (a member's name) or, when longer than a
  // short one, only as far as `shown` reaches.
  const quote = (s, whole) => {
    let keep = s.length;
    if (!whole && keep > 64) {
      const room = shown - written;
      if (keep > room) {
        keep = room > 0 ? room : 0;
        // A character of two code units is kept whole or left out whole.
        if (keep > 0 && low(s[keep]) && high(s[keep - 1])) keep--;
        const left = characters(s, keep);
        if (left < 0) cut = true;
        else rest += left;
      }
    }
    let plainText = keep === s.length;
    for (let i = 0; i < keep && plainText; i++) {
      const c = s[i];
      if (c < ' ' || c === '"' || c === '\\') plainText = false;
    }
    let out;
    if (plainText) {
      out = '"' + s + '"';
    } else {
      out = '"';
      for (let i = 0; i < keep; i++) {
        const c = s[i];
        out += c < ' ' || c === '"' || c === '\\' ? ESC[c] : c;
      }
      out += '"';
    }
    written += out.length;
    return out;
  };
  const text = (m) => {
    const t = typeof m;
    if (t === 'string') return m;
    if (t === 'number' || t === 'boolean' || t === 'bigint' || m === null || m === undefined) return '' + m;
    return '?';
  };
  const unreadable = (e) => {
    let m = e;
    try {
      if (e !== null && typeof e === 'object' && e.message !== undefined && e.message !== '') m = e.message;
    } catch (x) {}
    return quote('<unreadable: ' + text(m) + '>', false);
  };
  const full = () => {
    if (written > budget) cut = true;
    return cut;
  };
  const value = (v, depth) => {
    const t = typeof v;
    if (t === 'string') return quote(v, false);
    let out;
    if (t === 'number') out = v !== v || v === Infinity || v === -Infinity ? 'null' : '' + v;
    else if (t === 'boolean') out = v ? 'true' : 'false';
    else if (v === null || t === 'undefined') out = 'null';
    else if (t === 'bigint') return quote('' + v, false);
    else if (t === 'symbol') {
      let s = 'Symbol()';
      try { s = String(v); } catch (e) {}
      return quote(s, false);
    } else if (t === 'function') {
      let name = '';
      try { name = v.name; } catch (e) {}
      return quote('<function ' + (typeof name === 'string' && name !== '' ? name : 'anonymous') + '> is not data',
        false);
    } else {
      return object(v, depth);
    }
    written += out.length;
    return out;
  };
  // The mark of an object whose text waits for the browser's kind of it.
  const mark = (v, reading) => {
    const id = count++;
    readings[id] = reading;
    objects[id] = v;
    const m = '@' + id;
    written += m.length;
    return m;
  };
  const object = (v, depth) => {
    const cache = { __proto__: null };
    const get = (k) => (k in cache ? cache[k] : (cache[k] = v[k]));
    let own = null;
    // A member read from the copy of its own ones when it is there.
    const member = (k) => (own !== null && k in own ? own[k] : get(k));
    // What a node is called, when the object looks like one only by members
    // every object shares: the browser's kind decides.
    let label = null;
    try {
      if (v === window || (get('window') === v && !shared('window'))) return quote('<Window> is not data', true);
      if (typeof get('nodeType') === 'number' && typeof get('nodeName') === 'string') {
        let ctor = '';
        try { const c = get('constructor').name; if (typeof c === 'string') ctor = c; } catch (x) {}
        const nid = get('id');
        label = '<' + (ctor || get('nodeName')) + (typeof nid === 'string' && nid !== '' ? '#' + nid : '') +
          '> is not data - map it to text/attributes first';
        if (!shared('nodeType') && !shared('nodeName')) return quote(label, false);
      }
    } catch (e) {
      // Left to the browser's kind of it.
    }
    if (depth > 8) return quote('<nested too deep>', true);
    if (onStack(v)) return quote('<circular>', true);
    active[depthNow++] = v;
    try {
      let how = '';
      let len;
      try {
        if (isList(v)) {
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
        return unreadable(e);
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
        let out = '[';
        written += 2;
        let read = 0;
        for (; read < len; read++) {
          if (full()) break;
          if (read > 0) {
            out += ',';
            written += 1;
          }
          let x;
          try { x = v[read]; } catch (e) { out += unreadable(e); continue; }
          out += value(x, depth + 1);
        }
        // A typed array's or a list's length comes from its prototype, which
        // the page may have replaced: read whole, it must end where it says.
        if (read === len && (how === 't' || how === 'i') && ((len > 0 && v[len - 1] === undefined) ||
            v[len] !== undefined)) {
          len = -1;
        }
        return mark(v, how + len + ',' + read + ',' + out + ']');
      }
      const reading = { __proto__: null, 0: 'o', 1: '' };
      let n = 2;
      let kinded = label !== null;
      if (label !== null) {
        reading[n++] = 'N';
        reading[n++] = quote(label, false);
      }
      if (own === null || !('message' in own)) {
        try {
          if ('message' in v && 'name' in v) {
            const said = quote(text(member('name')) + ': ' + text(get('message')), false);
            reading[n++] = 'E';
            reading[n++] = said;
            kinded = true;
          }
        } catch (e) {}
      }
      let size;
      try { size = member('size'); } catch (e) {}
      if (typeof size === 'number') {
        kinded = true;
        // Its entries as a set's, and as a map's when each is a pair: by
        // the keys' names when they are plain values named alike by none,
        // else as [key, value] pairs.
        let set = '[';
        let byName = '{';
        let byPair = '[';
        let pairs = true;
        let named = true;
        const names = { __proto__: null };
        let i = 0;
        try {
          for (const entry of v) {
            if (full()) break;
            const sep = i++ > 0 ? ',' : '';
            if (entry !== null && typeof entry === 'object' && pairOf(entry)) {
              const k = entry[0];
              const kt = typeof k;
              const kText = value(k, depth + 1);
              const vText = value(entry[1], depth + 1);
              const pair = '[' + kText + ',' + vText + ']';
              set += sep + pair;
              byPair += sep + pair;
              if (named) {
                const name = kt === 'string' ? k : kt === 'number' || kt === 'boolean' || kt === 'bigint' ||
                  k === null || k === undefined ? '' + k : null;
                if (name === null || name in names) {
                  named = false;
                } else {
                  names[name] = true;
                  byName += sep + quote(name, true) + ':' + vText;
                }
              }
            } else {
              pairs = false;
              set += sep + value(entry, depth + 1);
            }
          }
        } catch (e) {}
        reading[n++] = 'S';
        reading[n++] = set + ']';
        if (pairs) {
          reading[n++] = 'P';
          reading[n++] = named ? byName + '}' : byPair + ']';
        }
      }
      let json;
      try { json = member('toJSON'); } catch (e) {}
      // A toJSON every object shares is the page's, not the result's: one
      // the shared prototypes hold (however they give it) counts only as
      // an own member, and the object is told by its kind (a date by the
      // browser's text of it).
      if (typeof json === 'function' && json !== plain.toJSON && json !== list.toJSON) {
        if ((own !== null && 'toJSON' in own) || !shared('toJSON')) {
          let t;
          try { t = value(v.toJSON(), depth + 1); } catch (e) { t = unreadable(e); }
          reading[1] = t;
          return mark(v, reading);
        }
        kinded = true;
      }
      let out = '{';
      written += 2;
      let first = true;
      const put = (k, t) => {
        out += (first ? '' : ',') + k + ':' + t;
        written += first ? 1 : 2;
        first = false;
      };
      if (own === null) {
        // A member that cannot be read: each member on its own, leaving out
        // those every object shares.
        for (const k in v) {
          if (full()) break;
          if (k in everyones) continue;
          const key = quote(k, true);
          let t;
          try { t = value(v[k], depth + 1); } catch (e) { t = unreadable(e); }
          put(key, t);
        }
      } else {
        for (const k in own) {
          if (full()) break;
          const key = quote(k, true);
          put(key, value(own[k], depth + 1));
        }
      }
      out += '}';
      if (!kinded) return out;
      reading[1] = out;
      return mark(v, reading);
    } catch (e) {
      return unreadable(e);
    } finally {
      depthNow--;
    }
  };
  const root = value(this, 0);
  return [root, readings, [objects], cut, rest];
}
