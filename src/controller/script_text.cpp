/*
 * Builds the script action's texts and reads its replies. It normalises code, wraps it in
 * expression, statement, awaited and probe forms, and fills limits into two page functions. One
 * converts a result into bounded plain data; the other checks a result and notes what the
 * browser's serialization leaves out, keyed by a kind letter plus a path. SerializedReader turns
 * the browser's serialized [result, notes] back into plain data, rebuilding the same paths as it
 * descends, so the guard and the reader must write every path step alike. build_script_result then
 * applies kScriptResultLimit and chooses the message.
 */
#include "controller/script_text.hpp"

#include <map>
#include <vector>

#include "core/fmt.hpp"
#include "core/text.hpp"

namespace qv {
namespace {

// The "type" of a serialized node, or empty when it is missing or not a string;
// read_serialized_result requires "array" at the top.
std::string text_of_type(const Json& node) {
  const Json* t = json_get(node, "type");
  return t && t->is_string() ? t->get<std::string>() : std::string();
}

// The page function. `this` is the script's result; conv() gives plain data.
// Strict code, so that a primitive `this` (a symbol) is not wrapped in an object.
constexpr std::string_view kConversionFunction = R"JS(function () {
  'use strict';
  const MAX = __MAX__;
  const CAP = __CAP__;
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
})JS";

// The page function that hands a result to the browser's own serialization.
// It reads the result only by the language itself (no built-in a page can
// replace), to tell whether the browser can hand it over whole within the
// budget, and to note what the serialized form leaves out, by the path of
// each value: a function's name, a symbol's text, an error's name and
// message, a node's kind and id, and what an object's toJSON gives.
// Gives [result, notes] to serialize, or 0 when the result is too large or a
// member cannot be read (the conversion above then reads it).
constexpr std::string_view kGuardFunction = R"JS(function () {
  'use strict';
  let values = __VALUES__;
  let chars = __CHARS__;
  let failed = false;
  const notes = { __proto__: null };
  const stack = [];
  const onStack = (v) => {
    for (let i = 0; i < stack.length; i++) if (stack[i] === v) return true;
    return false;
  };
  const walk = (v, path, depth) => {
    if (failed || --values < 0) return;
    const t = typeof v;
    if (t === 'string') { chars -= v.length; return; }
    if (t === 'symbol') { try { notes['t' + path] = String(v); } catch (e) {} return; }
    if (t === 'function') {
      let name = '';
      try { name = v.name; } catch (e) {}
      notes['t' + path] = '<function ' + (name || 'anonymous') + '> is not data';
      return;
    }
    if (t !== 'object' || v === null) return;
    try {
      if (typeof v.document === 'object' && v.window === v) { notes['t' + path] = '<Window> is not data'; return; }
      if (typeof v.nodeType === 'number' && typeof v.nodeName === 'string') {
        let ctor = '';
        try { ctor = (v.constructor && v.constructor.name) || ''; } catch (x) {}
        const id = typeof v.id === 'string' && v.id !== '' ? '#' + v.id : '';
        notes['t' + path] = '<' + (ctor || v.nodeName) + id + '> is not data - map it to text/attributes first';
        return;
      }
    } catch (e) {
      return;
    }
    if (depth > 10 || onStack(v)) return;
    stack[stack.length] = v;
    try {
      if ('message' in v && 'name' in v) notes['e' + path] = v.name + ': ' + v.message;
      const n = v.length;
      if (typeof n === 'number') {
        values -= n;
        if (values < 0) return;
      }
      if (typeof v.toJSON === 'function') {
        const j = v.toJSON();
        notes['j' + path] = j;
        walk(j, path + '\u0004', depth + 1);
      }
      if (typeof v.size === 'number') {
        if (v.size > values) { values = -1; return; }
        let i = 0;
        try {
          for (const entry of v) walk(entry, path + '\u0002' + i++, depth + 1);
        } catch (e) {}
      }
      // Each key after its length, so that no key can pass for a path.
      for (const k in v) walk(v[k], path + '\u0001' + k.length + ':' + k, depth + 1);
    } catch (e) {
      failed = true;
    } finally {
      stack.length = stack.length - 1;
    }
  };
  walk(this, '', 0);
  return failed || values < 0 || chars < 0 ? 0 : [this, notes];
})JS";

}  // namespace

// Worked example: "a = 1; // note\n// end\n" loses the line "// end" in the loop, then " // note"
// (the text before it ends with ';'), then the ';', giving "a = 1".
std::string normalise_code(std::string_view code) {
  std::string_view t = trim_ws(code);
  // Each pass drops the last line when it starts with "//"; the loop stops once no newline is
  // left, so a first line that is itself a comment is kept.
  for (;;) {
    std::string_view u = trim_ws_end(t);
    size_t nl = u.rfind('\n');
    if (nl == std::string_view::npos) break;
    std::string_view last = trim_ws_start(u.substr(nl + 1));
    if (!starts_with(last, "//")) break;
    t = u.substr(0, nl);
  }
  // Only the last "//" counts, and it goes only after a ';' and when it holds no newline or quote,
  // so f('a;//b') keeps its "//b')", whose quote marks it as part of a string.
  size_t c = t.rfind("//");
  if (c != std::string_view::npos) {
    std::string_view before = trim_ws_end(t.substr(0, c));
    std::string_view comment = t.substr(c);
    if (!before.empty() && before.back() == ';' && comment.find_first_of("\n\"'`") == std::string_view::npos) {
      t = before;
    }
  }
  t = trim_ws(t);
  while (!t.empty() && t.back() == ';') t.remove_suffix(1);
  return std::string(trim_ws(t));
}

// The newlines keep a trailing line comment that was not removed (such as "x // c") from
// swallowing the closing parenthesis.
std::string expression_form(std::string_view normalised) { return format("(\n{}\n)", normalised); }
// An async arrow called at once, so the code may use await and return; the form evaluates to a
// promise.
std::string statement_form(std::string_view code) { return format("(async () => {\n{}\n})()", code); }
// The form is evaluated as the call's argument, outside the arrow; awaiting it inside follows a
// thenable as a promise.
std::string awaited_expression(std::string_view form) {
  return format("(async (value) => await value)({})", form);
}
// The Function constructor compiles the JSON-quoted text without calling it; the comma operator
// then gives true, and a syntax error throws instead.
std::string probe_expression(std::string_view expression) {
  return format("(new Function({}), true)", json_quote(expression));
}
// Used when the run's promise never settles within the wait.
std::string never_settles_text(int64_t tab) {
  return format("script error in tab [{}]: Error: stopped after {}s without finishing - work that never settles", tab,
                kScriptSeconds);
}

std::string endless_loop_text() {
  return format("stopped after {}s without finishing - an endless loop", kScriptSeconds);
}

// Fills the result limit and the array cap into the conversion function's placeholders.
std::string result_conversion_function() {
  return replace_all(replace_all(kConversionFunction, "__MAX__", std::to_string(kScriptResultLimit)), "__CAP__",
                     std::to_string(kScriptArrayCap));
}

// Fills the guard's budgets of values and characters; either going below zero makes the guard
// answer 0.
std::string result_guard_function() {
  return replace_all(replace_all(kGuardFunction, "__VALUES__", std::to_string(kScriptSerializedValues)), "__CHARS__",
                     std::to_string(kScriptSerializedChars));
}

namespace {

// Turns the browser's serialized form of [result, notes] into plain data.
class SerializedReader {
 public:
  // The notes arrive serialized as [key, value] pairs; only pairs with a string key are kept, as
  // pointers into notes_node, which must outlive the reader.
  explicit SerializedReader(const Json& notes_node) {
    if (const Json* v = json_get(notes_node, "value"); v && v->is_array()) {
      for (const Json& pair : *v) {
        if (pair.is_array() && pair.size() == 2 && pair[0].is_string()) notes_[pair[0].get<std::string>()] = &pair[1];
      }
    }
  }

  // Records each node carrying both a reference id and a value, descending into array values and
  // into each pair's parts, so that a later node that repeats only the reference can be read from
  // the first.
  void index(const Json& node) {
    if (!node.is_object()) return;
    const Json* value = json_get(node, "value");
    const Json* ref = json_get(node, "weakLocalObjectReference");
    // emplace keeps the first node seen for an id; later duplicates are ignored.
    if (ref && ref->is_number_integer() && value) refs_.emplace(ref->get<int64_t>(), &node);
    if (!value || !value->is_array()) return;
    for (const Json& el : *value) {
      if (el.is_array()) {
        for (const Json& part : el) index(part);
      } else {
        index(el);
      }
    }
  }

  // Order matters: primitives first, then a 't' note (which overrides the serialized kind), then
  // the depth bound, errors, kinds without members, and last the containers.
  Json read(const Json& node, const std::string& path, int depth) {
    const std::string type = text_of(json_get(node, "type"));
    const Json* value = json_get(node, "value");
    if (type == "undefined" || type == "null") return nullptr;
    if (type == "string" || type == "boolean") return value ? *value : Json();
    if (type == "number") return number(value);
    if (type == "bigint") return value ? *value : Json();
    if (type == "symbol") return note_text('t', path, "Symbol()");
    if (type == "function") return note_text('t', path, "<function anonymous> is not data");
    if (type == "window") return "<Window> is not data";
    if (type == "node") return note_text('t', path, node_text(value));
    // The guard notes values that look like a node or a window even when they serialize as a plain
    // object; the note's text stands for them.
    if (note('t', path)) return note_text('t', path, "");  // reads like a node or a window
    // The same nesting bound of 8 the conversion function uses.
    if (depth > 8) return "<nested too deep>";
    // Kinds the serialized form gives no members for.
    if (type == "error") return note_text('e', path, "Error");
    const bool with_members = type == "array" || type == "nodelist" || type == "htmlcollection" || type == "set" ||
                              type == "map" || type == "object" || type == "date" || type == "regexp";
    if (!with_members) {
      // A toJSON result is noted at the path and read one step further, with "\x04" as the guard's
      // walk steps into it.
      if (const Json* j = note('j', path)) return read(*j, path + "\x04", depth + 1);
      // A proxy's or a typed array's members are what the page lists for
      // it, which the serialized form leaves out: the page reads it.
      if (type == "proxy" || type == "typedarray") page_needed_ = true;
      return Json::object();
    }
    const Json* ref = json_get(node, "weakLocalObjectReference");
    // -1 marks a node without a reference id; such nodes skip cycle checks.
    int64_t id = ref && ref->is_number_integer() ? ref->get<int64_t>() : -1;
    if (id >= 0) {
      // active_ holds the ids on the current branch only, so a cycle reads "<circular>", while an
      // object shared by two branches is read again for each.
      for (int64_t a : active_)
        if (a == id) return "<circular>";
      // A node that repeats only its reference borrows the value indexed for that id.
      if (!value) {
        auto it = refs_.find(id);
        if (it != refs_.end()) value = json_get(*it->second, "value");
      }
    }
    // No value of its own and none indexed: the serialization's depth cut it off.
    if (!value) return "<nested too deep>";
    if (id >= 0) active_.push_back(id);
    Json out = container(type, *value, path, depth);
    if (id >= 0) active_.pop_back();
    return out;
  }

 private:
  static std::string text_of(const Json* v) { return v && v->is_string() ? v->get<std::string>() : std::string(); }

  // The path step of a member: its key after the key's length in UTF-16
  // units, as the page function writes it.
  static std::string step(const std::string& key) {
    // Counts UTF-16 units from UTF-8: one per non-continuation byte and one more for a four-byte
    // lead. "é" counts 1 and "😀" counts 2, matching the page's k.length.
    size_t units = 0;
    for (unsigned char c : key) {
      if ((c & 0xC0) != 0x80) ++units;
      if (c >= 0xF0) ++units;
    }
    return "\x01" + std::to_string(units) + ":" + key;
  }

  // Notes are keyed by the kind letter followed by the path, e.g. 'j' plus the path for a toJSON
  // result.
  const Json* note(char kind, const std::string& path) const {
    auto it = notes_.find(kind + path);
    return it == notes_.end() ? nullptr : it->second;
  }

  Json note_text(char kind, const std::string& path, std::string fallback) const {
    const Json* n = note(kind, path);
    if (n) {
      // A note is itself a serialized node; only a string value is taken, else the fallback.
      if (const Json* v = json_get(*n, "value"); v && v->is_string()) return *v;
    }
    return fallback;
  }

  // Special numbers come as strings; "-0" reads as 0, and NaN and the infinities as null, as JSON
  // has no form for them.
  static Json number(const Json* value) {
    if (!value) return nullptr;
    if (value->is_number()) return *value;
    // NaN and the infinities have no JSON form; minus zero reads as zero.
    if (value->is_string() && value->get<std::string>() == "-0") return 0;
    return nullptr;
  }

  static std::string node_text(const Json* value) {
    // E.g. localName "div" with id "main" gives "<div#main> is not data…"; without a name the text
    // says "node".
    std::string name = value ? text_of(json_get(*value, "localName")) : std::string();
    std::string id;
    if (const Json* attrs = value ? json_get(*value, "attributes") : nullptr) id = text_of(json_get(*attrs, "id"));
    return format("<{}{}{}> is not data - map it to text/attributes first", name.empty() ? "node" : name,
                  id.empty() ? "" : "#", id);
  }

  // The text a key reads as when it names an object's member.
  static std::optional<std::string> key_text(const Json& key) {
    // Non-integer numbers and objects give none, which turns the whole map into [key, value]
    // pairs.
    if (key.is_string()) return key.get<std::string>();
    const std::string type = text_of(json_get(key, "type"));
    const Json* v = json_get(key, "value");
    if (type == "string" || type == "bigint") return v && v->is_string() ? std::optional(v->get<std::string>()) : std::nullopt;
    if (type == "number" && v) {
      // "-0" reads as "0", as a key made from minus zero does in the page.
      if (v->is_string()) return v->get<std::string>() == "-0" ? std::string("0") : v->get<std::string>();
      if (v->is_number_integer()) return to_json_compact(*v);
      return std::nullopt;
    }
    if (type == "boolean" && v) return v->get<bool>() ? "true" : "false";
    // undefined and null read as their own names.
    if (type == "undefined" || type == "null") return type;
    return std::nullopt;
  }

  Json container(const std::string& type, const Json& value, const std::string& path, int depth) {
    // Array-like members step by their index as a key ("\x011:0" for member 0), as the guard's
    // for-in walks them; set entries step by "\x02" and their count, as its iteration does.
    if (type == "array" || type == "nodelist" || type == "htmlcollection" || type == "set") {
      const bool set = type == "set";
      Json out = Json::array();
      size_t i = 0;
      for (const Json& el : value) {
        out.push_back(read(el, path + (set ? "\x02" + std::to_string(i) : step(std::to_string(i))), depth + 1));
        ++i;
      }
      return out;
    }
    if (type == "map") {
      // Members named by each key's text, unless a key is no plain value or
      // two keys read alike: then the entries as [key, value] pairs, so that
      // none is lost.
      Json obj = Json::object();
      bool as_members = true;
      for (const Json& pair : value) {
        if (!pair.is_array() || pair.size() != 2) continue;
        auto k = key_text(pair[0]);
        if (!k || obj.contains(*k)) {
          as_members = false;
          break;
        }
        obj[*k] = nullptr;
      }
      Json out = as_members ? Json::object() : Json::array();
      size_t i = 0;
      for (const Json& pair : value) {
        if (!pair.is_array() || pair.size() != 2) continue;
        // The guard walks each entry as a [key, value] array at "\x02" plus its count, so the
        // value sits under member "1" and the key under member "0".
        const std::string entry = path + "\x02" + std::to_string(i++);
        Json v = read(pair[1], entry + step("1"), depth + 1);
        if (as_members) {
          out[*key_text(pair[0])] = std::move(v);
        } else {
          // A string key is used as it stands; any other key is read like a value.
          Json k = pair[0].is_string() ? pair[0] : read(pair[0], entry + step("0"), depth + 1);
          out.push_back(Json::array({std::move(k), std::move(v)}));
        }
      }
      return out;
    }
    // A valid date arrives as its text; "Invalid Date" reads as null.
    if (type == "date") {
      if (value.is_string() && value.get<std::string>() != "Invalid Date") return value;
      return nullptr;
    }
    // For other kinds, such as an object or a regexp, a toJSON note replaces the members.
    if (const Json* j = note('j', path)) return read(*j, path + "\x04", depth + 1);
    Json out = Json::object();
    // Only plain objects give members, and only those with string keys; a regexp without a toJSON
    // note reads as an empty object.
    if (type == "object") {
      for (const Json& pair : value) {
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string()) continue;
        const std::string key = pair[0].get<std::string>();
        out[key] = read(pair[1], path + step(key), depth + 1);
      }
    }
    return out;
  }

  // Set when the read meets a proxy or a typed array.
  bool page_needed_ = false;

 public:
  bool page_needed() const { return page_needed_; }

 private:
  // Notes by kind letter plus path, indexed nodes by reference id, and the ids on the current
  // branch.
  std::map<std::string, const Json*> notes_;
  std::map<int64_t, const Json*> refs_;
  std::vector<int64_t> active_;
};

}  // namespace

// The form must be an array of exactly two: the result, then the notes. Both are indexed before
// reading, so a reference made in either half resolves; nothing is returned on a wrong shape or
// when the page must read the result.
std::optional<Json> read_serialized_result(const Json& serialized) {
  const Json* value = json_get(serialized, "value");
  if (text_of_type(serialized) != "array" || !value || !value->is_array() || value->size() != 2) return std::nullopt;
  SerializedReader reader((*value)[1]);
  reader.index((*value)[0]);
  reader.index((*value)[1]);
  Json data = reader.read((*value)[0], "", 0);
  if (reader.page_needed()) return std::nullopt;
  return data;
}

// Prefers the exception's description, then its value, then its unserializable text, then the
// details' text, then "script threw"; only the first line is kept, so "TypeError: x\n    at …"
// gives "TypeError: x".
std::optional<std::string> exception_details_text(const Json& reply) {
  const Json* details = json_get(reply, "exceptionDetails");
  if (!details) return std::nullopt;
  std::string picked;
  bool found = false;
  const Json* exc = json_get(*details, "exception");
  if (exc && exc->is_object()) {
    const Json* d = json_get(*exc, "description");
    const Json* v = json_get(*exc, "value");
    const Json* u = json_get(*exc, "unserializableValue");
    if (d && d->is_string()) {
      picked = d->get<std::string>();
      found = true;
    } else if (v) {
      picked = json_value_to_text(*v);
      found = true;
    } else if (u && u->is_string()) {
      picked = u->get<std::string>();
      found = true;
    }
  }
  if (!found) {
    const Json* t = json_get(*details, "text");
    picked = (t && t->is_string()) ? t->get<std::string>() : std::string("script threw");
  }
  size_t nl = picked.find('\n');
  if (nl == std::string::npos) return picked;
  std::string line = picked.substr(0, nl);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// build_script_result checks only that "unread" is present, not its value.
Json unread_result() {
  Json reply = Json::object();
  reply["unread"] = true;
  return reply;
}

// A reply with "unread" gets a null result; otherwise the result is cut to kScriptResultLimit
// characters and the message tells how much was dropped, or that the result is null.
ScriptData build_script_result(const Json& reply, int64_t tab) {
  if (json_get(reply, "unread")) {
    return {nullptr, format("ran in tab [{}] - its result could not be read: return plain data (text, numbers, lists, "
                            "objects) or less of it",
                            tab)};
  }
  Json data;
  // The value, else the unserializable text (such as a bigint's); otherwise data stays null.
  if (const Json* result = json_get(reply, "result")) {
    if (const Json* v = json_get(*result, "value")) {
      data = *v;
    } else if (const Json* u = json_get(*result, "unserializableValue"); u && u->is_string()) {
      data = *u;
    }
  }
  ScriptData out;
  uint64_t dropped = 0;
  const Json* cut = json_get(data, "__cut");
  const Json* cut_text = json_get(data, "text");
  // The conversion function's cut marker: __cut is the full length including skipped holes, and
  // text is its first part. A 40000-unit text gives __cut 40000, so 10000 are dropped.
  if (cut && cut->is_number_integer() && (cut->is_number_unsigned() || cut->get<int64_t>() >= 0) && cut_text &&
      cut_text->is_string()) {
    uint64_t n = cut->get<uint64_t>();
    dropped = n > kScriptResultLimit ? n - kScriptResultLimit : 0;
    out.result = *cut_text;
  } else {
    // Strings are measured as they are, other data by compact JSON; a 30005-character result keeps
    // 30000 as text and drops 5, so a cut object comes back as a string.
    std::string text = data.is_string() ? data.get<std::string>() : to_json_compact(data);
    size_t count = char_count(text);
    if (count > kScriptResultLimit) {
      out.result = truncate_chars(text, kScriptResultLimit);
      dropped = count - kScriptResultLimit;
    } else {
      out.result = std::move(data);
    }
  }
  // A cut outranks a null result in the message.
  if (dropped > 0) {
    out.message = format(
        "ran in tab [{}] - result cut at {} characters ({} more dropped): return less - pick fields, slice text, or "
        "page through it",
        tab, kScriptResultLimit, dropped);
  } else if (out.result.is_null()) {
    out.message = format(
        "ran in tab [{}] - result is null: nothing matched, or, in code with statements, nothing was returned "
        "(`return` hands a value back)",
        tab);
  } else {
    out.message = format("ran in tab [{}]", tab);
  }
  return out;
}

}  // namespace qv
