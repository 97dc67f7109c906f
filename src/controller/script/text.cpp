/*
 * Builds the JavaScript texts that wrap user code for a page (an expression in parentheses, an
 * async or plain statement body, syntax probes through `new Function`, an await step) and turns
 * the page's answers back into a result and a message. The page's serialized answer goes through
 * read_serialized_result, where MarkWriter replaces each `@number` mark in the page's text with
 * the matching reading, checked against the browser's own kind of that object. The rebuilt text is
 * parsed as JSON unless it was cut. walked_reply packs the outcome into a reply, and
 * build_script_result turns any reply into ScriptData with a cut, null or plain message plus proxy
 * and unread notes.
 */
#include "controller/script/text.hpp"

#include <map>
#include <set>
#include <vector>

#include "controller/script/result_conversion_js.hpp"
#include "controller/script/result_walk_js.hpp"
#include "core/fmt.hpp"
#include "core/text.hpp"

namespace qv {
namespace {

// Gives an empty string when "type" is missing or not a string; callers treat that as no known
// form.
std::string text_of_type(const Json& node) {
  const Json* t = json_get(node, "type");
  return t && t->is_string() ? t->get<std::string>() : std::string();
}

}  // namespace

// Trims the code, drops trailing whole-line `//` comments and a final same-line comment after `;`,
// then removes every trailing `;`. For example "x = 1; // set\n// end" becomes "x = 1".
std::string normalise_code(std::string_view code) {
  std::string_view t = trim_ws(code);
  // Each pass removes one last line that starts with `//`. A first line is never removed this way,
  // since it has no newline before it.
  for (;;) {
    std::string_view u = trim_ws_end(t);
    size_t nl = u.rfind('\n');
    if (nl == std::string_view::npos) break;
    std::string_view last = trim_ws_start(u.substr(nl + 1));
    if (!starts_with(last, "//")) break;
    t = u.substr(0, nl);
  }
  size_t c = t.rfind("//");
  if (c != std::string_view::npos) {
    std::string_view before = trim_ws_end(t.substr(0, c));
    std::string_view comment = t.substr(c);
    // The comment is dropped only after a `;` and only if it holds no newline or quote. In "a =
    // 'x//y';" the found comment is "//y';", which holds a quote, so the text is kept.
    if (!before.empty() && before.back() == ';' && comment.find_first_of("\n\"'`") == std::string_view::npos) {
      t = before;
    }
  }
  t = trim_ws(t);
  while (!t.empty() && t.back() == ';') t.remove_suffix(1);
  return std::string(trim_ws(t));
}

// The newlines keep a trailing line comment in the code from swallowing the closing parenthesis.
std::string expression_form(std::string_view normalised) { return format("(\n{}\n)", normalised); }
// An async arrow called at once, so `await` is allowed in the body and the call yields a promise.
std::string statement_form(std::string_view code) { return format("(async () => {\n{}\n})()", code); }
// A plain arrow with a parameter named `await`: the body runs without suspending, and that word
// reads as a name.
std::string plain_statement_form(std::string_view code) { return format("((await) => {\n{}\n})()", code); }
// Without a holder, the form's value is awaited directly. With one, `window[holder]` is read as C
// (null if reading throws), and the value is awaited only when a data `then` is found within 100
// prototype steps. The result is always boxed in a prototype-less object at key 0, so the box has
// no `then` that resolving the outer promise would follow.
std::string awaited_expression(std::string_view form, std::string_view holder, std::string_view key) {
  if (holder.empty()) return format("(async (value) => await value)({})", form);
  // A proxy the holder keeps is given as it is, to be read through its
  // target: none of its traps runs, and none answers for `then`. An object
  // is awaited only for a `then` found as data on it or its prototypes: a
  // proxy of another window, whose traps say it has none, is not settled by
  // the one its `get` trap answers.
  return format(
      "((value, C, key) => {{ 'use strict'; const box = (v) => ({{__proto__: null, 0: v}}); if (C !== null && "
      "typeof C === 'object' && value !== null && (typeof value === 'object' || typeof value === 'function')) {{ try {{ "
      "if (C.keptTarget(value, key) !== undefined) return box(value); let then = false; for (let p "
      "= value, i = 0; p !== null && i < 100; p = C.protoOf(p), i++) {{ const d = C.own(p, 'then'); if (d !== "
      "undefined) {{ if (!C.hasOwn(d, 'value') || (p !== value && (p === C.objectProto || C.protoOf(p) === null))) "
      "return box(value); then = true; break; }} }} if (!then) return box(value); }} catch (e) {{ return box(value); "
      "}} }} "
      "return (async (v) => box(await v))(value); }})({}, (() => "
      "{{ try {{ return window[{}]; }} catch (e) {{ return null; }} }})(), {})",
      form, json_quote(holder), json_quote(key));
}
// `new Function` only compiles the text, so the comma expression yields true when it parses and
// throws a SyntaxError when it does not.
std::string probe_expression(std::string_view expression) {
  return format("(new Function({}), true)", json_quote(expression));
}
// The same probe, compiled with a parameter named `await` so the word parses as a name.
std::string plain_probe_expression(std::string_view code) {
  return format("(new Function(\"await\", {}), true)", json_quote(code));
}
std::string never_settles_text(int64_t tab) {
  return format("script error in tab [{}]: Error: stopped after {}s without finishing - work that never settles", tab,
                kScriptSeconds);
}

std::string endless_loop_text() {
  return format("stopped after {}s without finishing - an endless loop", kScriptSeconds);
}

// The limits of the conversion are written into its text.
static_assert(kResultConversionJs.find("$RESULT_LIMIT") != std::string_view::npos);
static_assert(kResultConversionJs.find("$ARRAY_CAP") != std::string_view::npos);

// The static_asserts above make sure both placeholders exist, so neither replacement can silently
// do nothing.
std::string result_conversion_function() {
  return replace_all(replace_all(kResultConversionJs, "$RESULT_LIMIT", std::to_string(kScriptResultLimit)),
                     "$ARRAY_CAP", std::to_string(kScriptArrayCap));
}

std::string result_walk_function() { return std::string(kResultWalkJs); }

// Each argument is wrapped as {"value": ...}, in this order: character bound, shown bound, holder
// name, asked key, reached flag. The walk function's parameters must follow the same order.
Json result_walk_arguments(std::string_view holder, std::string_view key, bool reached) {
  Json args = Json::array();
  for (int64_t bound : {kScriptWalkChars, kScriptWalkShown}) {
    Json a = Json::object();
    a["value"] = bound;
    args.push_back(std::move(a));
  }
  Json name = Json::object();
  name["value"] = std::string(holder);
  args.push_back(std::move(name));
  Json asked = Json::object();
  asked["value"] = std::string(key);
  args.push_back(std::move(asked));
  Json others = Json::object();
  others["value"] = reached;
  args.push_back(std::move(others));
  return args;
}

// Grows a set from `self` over opener links and answers whether any other window joined it. For
// example, with A as self, B opened by A and C opened by B, B and C join, giving true. A pair is
// taken only when exactly one side is already reached, and entries with no id or no opener are
// skipped.
bool opened_windows_reach(const Json& targets, std::string_view self) {
  const Json* infos = json_get(targets, "targetInfos");
  if (infos == nullptr || !infos->is_array()) return false;
  std::set<std::string> reached{std::string(self)};
  // Grown by each window joined to one reached by an opening, either way,
  // until none is added. A window that let go of its opener (or was opened
  // without it) may still have kept it or still be held by it.
  for (bool grew = true; grew;) {
    grew = false;
    for (const Json& info : *infos) {
      const std::string id = json_str_or(info, "targetId");
      const std::string opener = json_str_or(info, "openerId");
      if (id.empty() || opener.empty() || reached.count(id) + reached.count(opener) != 1) continue;
      reached.insert(id);
      reached.insert(opener);
      grew = true;
    }
  }
  return reached.size() > 1;
}

namespace {

const Json* array_value(const Json* node) {
  if (!node || text_of_type(*node) != "array") return nullptr;
  const Json* v = json_get(*node, "value");
  return v && v->is_array() ? v : nullptr;
}

// The values of an object the page made without a prototype, whose members
// are numbered from 0 in order; none for any other form.
std::optional<std::vector<const Json*>> numbered(const Json* node) {
  // Keys must read "0", "1", … in order: [["0",x],["1",y]] gives {x,y}, while [["1",x]] gives
  // none.
  if (!node || text_of_type(*node) != "object") return std::nullopt;
  const Json* v = json_get(*node, "value");
  if (!v || !v->is_array()) return std::nullopt;
  std::vector<const Json*> out;
  out.reserve(v->size());
  for (const Json& pair : *v) {
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() ||
        pair[0].get_ref<const std::string&>() != std::to_string(out.size())) {
      return std::nullopt;
    }
    out.push_back(&pair[1]);
  }
  return out;
}

std::optional<std::string> string_value(const Json* token) {
  if (!token || text_of_type(*token) != "string") return std::nullopt;
  const Json* v = json_get(*token, "value");
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<int64_t> integer_value(const Json* token) {
  if (!token || text_of_type(*token) != "number") return std::nullopt;
  const Json* v = json_get(*token, "value");
  if (!v || !v->is_number_integer()) return std::nullopt;
  // Unsigned values above INT64_MAX are refused so the signed read cannot wrap.
  if (v->is_number_unsigned() && v->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
  return v->get<int64_t>();
}

// The integer at the start of `s` up to a ",", which is taken off with it.
std::optional<int64_t> leading_integer(std::string_view& s) {
  // At most 18 digits are read, so n stays below 10^18, inside int64. "-12,3,x" gives -12 and
  // leaves "3,x". No digits, or anything but `,` after them (including a 19th digit), fails and
  // leaves `s` unchanged.
  size_t i = 0;
  const bool minus = !s.empty() && s[0] == '-';
  if (minus) ++i;
  int64_t n = 0;
  const size_t from = i;
  while (i < s.size() && i - from < 18 && s[i] >= '0' && s[i] <= '9') n = n * 10 + (s[i++] - '0');
  if (i == from || i >= s.size() || s[i] != ',') return std::nullopt;
  s.remove_prefix(i + 1);
  return minus ? -n : n;
}

// Writes the page's text with each mark replaced by the reading the
// browser's kind of its object asks for. Every reading is used at most once
// and every access is checked, so the work is bounded by the size of the
// answer, whatever it holds. Where the page's reading of an object is not
// what the browser sees (a list where the browser sees none, or the other
// way), nothing is written.
class MarkWriter {
 public:
  // Readings and kinds are indexed by the same mark number; used_ holds one flag per reading.
  MarkWriter(std::vector<const Json*> readings, std::vector<const Json*> kinds)
      : readings_(std::move(readings)), kinds_(std::move(kinds)), used_(readings_.size()) {}

  // Copies text through, skipping over JSON strings (and their escapes) so an `@` inside a string
  // stays as it is. Each other `@` followed by up to 19 digits (still within uint64) is replaced
  // by its reading; nested writes raise the depth until kMaxDepth.
  void write(std::string_view text, int depth) {
    if (failed()) return;
    if (depth > kMaxDepth) return fail("nested deeper than the page reads");
    bool in_text = false;
    size_t from = 0;
    for (size_t i = 0; i < text.size() && !failed(); ++i) {
      const char c = text[i];
      if (in_text) {
        if (c == '\\') {
          ++i;
        } else if (c == '"') {
          in_text = false;
        }
        continue;
      }
      if (c == '"') {
        in_text = true;
      } else if (c == '@') {
        out_.append(text.substr(from, i - from));
        size_t end = i + 1;
        uint64_t id = 0;
        while (end < text.size() && end - i <= 19 && text[end] >= '0' && text[end] <= '9') {
          id = id * 10 + static_cast<uint64_t>(text[end] - '0');
          ++end;
        }
        if (end == i + 1) return fail("a mark without its number");
        reading(id, depth);
        from = end;
        // Resumes the scan just after the digits once the loop adds one.
        i = end - 1;
      }
    }
    if (!failed()) out_.append(text.substr(from));
  }

  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }
  bool cut() const { return cut_; }
  std::string& text() { return out_; }

 private:
  static constexpr int kMaxDepth = 40;

  void fail(const std::string& why) {
    if (error_.empty()) error_ = why;
  }

  static std::string node_text(const Json& kind) {
    const Json* value = json_get(kind, "value");
    std::string name;
    std::string id;
    if (value) {
      if (const Json* n = json_get(*value, "localName"); n && n->is_string()) name = n->get<std::string>();
      if (const Json* attrs = json_get(*value, "attributes")) {
        if (const Json* i = json_get(*attrs, "id"); i && i->is_string()) id = i->get<std::string>();
      }
    }
    return format("<{}{}{}> is not data - map it to text/attributes first", name.empty() ? "node" : name,
                  id.empty() ? "" : "#", id);
  }

  // A packed reading is one string: a letter for how, then "length,read,text". For example,
  // "a3,3,[1,2,3]" is an array of 3 with all 3 read. The other form is a numbered object: [how,
  // length, read, text] for lists, or ["o", main, key, text, …] for objects.
  void reading(uint64_t id, int depth) {
    if (id >= readings_.size() || id >= kinds_.size()) return fail("a mark of no reading");
    if (used_[id]) return fail("a reading used twice");
    used_[id] = true;
    // A list's reading comes packed in one text: how, the length, ",", the
    // number written, ",", the text.
    auto packed = string_value(readings_[id]);
    auto items = packed ? std::nullopt : numbered(readings_[id]);
    const std::string kind = text_of_type(*kinds_[id]);
    auto how = packed && !packed->empty() ? std::optional<std::string>(packed->substr(0, 1))
               : items && !items->empty() ? string_value((*items)[0])
                                          : std::nullopt;
    if (!how || kind.empty()) return fail("a reading of no known form");
    // A proxy the page's reading could not tell by its identity answered it
    // by its handler's traps: not read.
    if (kind == "proxy") return out_.append(json_quote("<unreadable: a proxy>")), void();
    // Array, typed array and node lists must pair with a, t and i, and a and t only with those
    // kinds. `i` with another kind, or `g` with any unlisted kind, passes the check.
    const bool list = *how == "a" || *how == "t" || *how == "i" || *how == "g";
    if ((kind == "array" && *how != "a") || (kind == "typedarray" && *how != "t") ||
        ((kind == "nodelist" || kind == "htmlcollection") && *how != "i") ||
        (*how == "a" && kind != "array") || (*how == "t" && kind != "typedarray")) {
      return fail("the page's reading of an object is not what the browser sees");
    }
    if (list) {
      std::optional<int64_t> length, read;
      std::optional<std::string> text;
      if (packed) {
        std::string_view rest = std::string_view(*packed).substr(1);
        length = leading_integer(rest);
        read = length ? leading_integer(rest) : std::nullopt;
        if (read) text = std::string(rest);
      } else if (items->size() == 4) {
        length = integer_value((*items)[1]);
        read = integer_value((*items)[2]);
        text = string_value((*items)[3]);
      }
      // The number read must lie between 0 and the length.
      if (!length || !read || !text || *length < 0 || *read < 0 || *read > *length) {
        return fail("a list of no known form");
      }
      // A list read only in part marks the whole result as cut.
      if (*read < *length) cut_ = true;
      return write(*text, depth + 1);
    }
    if (packed) return fail("a reading of no known form");
    // Past "o" and the main text, the items must come in key/text pairs. With a duplicate key, the
    // later text wins.
    if (*how != "o" || items->size() < 2 || items->size() % 2 != 0) return fail("a reading of no known form");
    auto main = string_value((*items)[1]);
    if (!main) return fail("a reading of no known form");
    std::map<std::string, std::string> other;
    for (size_t i = 2; i + 1 < items->size(); i += 2) {
      auto k = string_value((*items)[i]);
      auto t = string_value((*items)[i + 1]);
      if (!k || !t) return fail("a reading of no known form");
      other[*k] = *t;
    }
    auto pick = [&](const char* k) -> const std::string* {
      auto it = other.find(k);
      return it == other.end() ? nullptr : &it->second;
    };
    if (kind == "window") return out_.append(json_quote("<Window> is not data")), void();
    if (kind == "node") {
      if (const std::string* label = pick("N")) return write(*label, depth + 1);
      return out_.append(json_quote(node_text(*kinds_[id]))), void();
    }
    if (kind == "error") {
      if (const std::string* said = pick("E")) return write(*said, depth + 1);
      return out_.append(json_quote("Error")), void();
    }
    // "Invalid Date" is written as null, matching what JSON.stringify gives for such a date.
    if (kind == "date") {
      // The browser's own text of the date, which no page replaces.
      if (const Json* d = json_get(*kinds_[id], "value"); d && d->is_string()) {
        return out_.append(d->get_ref<const std::string&>() == "Invalid Date" ? std::string("null")
                                                                                : json_quote(d->get_ref<const std::string&>())),
               void();
      }
      return write(*main, depth + 1);
    }
    if (kind == "set" || kind == "map") {
      const std::string* entries = pick(kind == "set" ? "S" : "P");
      if (!entries) return fail("a map or set not read by its entries");
      return write(*entries, depth + 1);
    }
    // Reaching here means a list kind came with a non-list reading.
    if (kind == "array" || kind == "typedarray" || kind == "nodelist" || kind == "htmlcollection") {
      return fail("the page's reading of an object is not what the browser sees");
    }
    // Written as `{}`, matching what JSON.stringify gives for a regular expression.
    if (kind == "regexp") return out_.append("{}"), void();
    write(*main, depth + 1);
  }

  std::vector<const Json*> readings_;
  std::vector<const Json*> kinds_;
  std::vector<bool> used_;
  std::string out_;
  std::string error_;
  bool cut_ = false;
};

}  // namespace

// The answer must be a 7-item array: text, readings, the kinds wrapped in a one-item array, a cut
// flag, and counts of skipped, unread and proxies. Any missing part or negative count is an error.
// A cut answer is kept as raw text, since a partial text does not parse as JSON.
SerializedRead read_serialized_result(const Json& serialized) {
  SerializedRead out;
  const Json* top = array_value(&serialized);
  if (!top || top->size() != 7) {
    out.error = "not the page's answer";
    return out;
  }
  auto text = string_value(&(*top)[0]);
  auto readings = numbered(&(*top)[1]);
  const Json* wrap = array_value(&(*top)[2]);
  auto kinds = wrap && wrap->size() == 1 ? numbered(&(*wrap)[0]) : std::nullopt;
  const Json* cut = json_get((*top)[3], "value");
  auto rest = integer_value(&(*top)[4]);
  auto unread = integer_value(&(*top)[5]);
  auto proxies = integer_value(&(*top)[6]);
  if (!text || !readings || !kinds || !cut || !cut->is_boolean() || !rest || *rest < 0 || !unread || *unread < 0 ||
      !proxies || *proxies < 0) {
    out.error = "not the page's answer";
    return out;
  }
  MarkWriter writer(std::move(*readings), std::move(*kinds));
  writer.write(*text, 0);
  if (writer.failed()) {
    out.error = writer.error();
    return out;
  }
  out.cut = cut->get<bool>() || writer.cut();
  out.skipped = static_cast<uint64_t>(*rest);
  out.unread = static_cast<uint64_t>(*unread);
  out.proxies = static_cast<uint64_t>(*proxies);
  if (out.cut) {
    // What was read, as text: the rest was never read.
    out.data = std::move(writer.text());
    return out;
  }
  auto data = parse_json(writer.text());
  if (!data.ok()) {
    out.error = "not JSON text";
    return out;
  }
  out.data = std::move(*data);
  return out;
}

// Only the first `[[Target]]` entry counts: its value is returned if it carries a string objectId,
// and null otherwise.
const Json* proxy_target(const Json& properties) {
  const Json* internal = json_get(properties, "internalProperties");
  if (!internal || !internal->is_array()) return nullptr;
  for (const Json& p : *internal) {
    const Json* name = json_get(p, "name");
    if (!name || !name->is_string() || name->get_ref<const std::string&>() != "[[Target]]") continue;
    const Json* v = json_get(p, "value");
    const Json* id = v ? json_get(*v, "objectId") : nullptr;
    return id && id->is_string() ? v : nullptr;
  }
  return nullptr;
}

// Takes the exception's description, then its value, then its unserializableValue, then the
// details text, and finally "script threw". Only the first line is kept: "TypeError: x\r\n at f"
// gives "TypeError: x". No answer comes only when exceptionDetails is absent.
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

namespace {
// What a message adds when the result was a proxy read through its target.
const char* proxy_note(const Json& reply) {
  // Only the key's presence matters, whatever its value.
  return json_get(reply, "proxy") ? " - the result is a proxy: read through its target" : "";
}
// What a message adds when proxies inside the result were read through their
// targets.
std::string proxies_note(const Json& reply) {
  const Json* n = json_get(reply, "proxies_inside");
  if (!n || !n->is_number_unsigned() || n->get<uint64_t>() == 0) return std::string();
  const uint64_t count = n->get<uint64_t>();
  return count == 1 ? std::string(" - 1 proxy inside it read through its target")
                    : format(" - {} proxies inside it read through their targets", count);
}
// What a message adds when members were left unread.
std::string unread_note(const Json& reply) {
  const Json* n = json_get(reply, "unread_members");
  if (!n || !n->is_number_unsigned() || n->get<uint64_t>() == 0) return std::string();
  const uint64_t count = n->get<uint64_t>();
  return format(" - {} member{} keyed by a symbol not read", count, count == 1 ? "" : "s");
}
}  // namespace

// build_script_result checks this key before anything else.
Json unread_result() {
  Json reply = Json::object();
  reply["unread"] = true;
  return reply;
}

// Counts are stored only when above zero, matching the notes, which stay silent on a missing or
// zero count.
Json walked_reply(SerializedRead read) {
  Json reply = Json::object();
  reply["result"]["value"] = std::move(read.data);
  // The page's reading counts what it left out itself: members of the
  // result named like the page's own cut note are only data.
  reply["walked"] = true;
  if (read.cut) reply["cut"] = true;
  if (read.skipped > 0) reply["skipped"] = read.skipped;
  if (read.unread > 0) reply["unread_members"] = read.unread;
  if (read.proxies > 0) reply["proxies_inside"] = read.proxies;
  return reply;
}

// Three paths. In an unwalked reply, a `__cut` count with `text` gives what lies past the limit:
// limit + 500 means 500 dropped. A cut reply returns early with its own message. Otherwise the
// text's length plus the skipped count is measured against the limit.
ScriptData build_script_result(const Json& reply, int64_t tab) {
  if (json_get(reply, "unread")) {
    return {nullptr, format("ran in tab [{}] - its result could not be read: return plain data (text, numbers, lists, "
                            "objects) or less of it",
                            tab)};
  }
  Json data;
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
  if (!json_get(reply, "walked") && cut && cut->is_number_integer() &&
      (cut->is_number_unsigned() || cut->get<int64_t>() >= 0) && cut_text && cut_text->is_string()) {
    // The checks above rule out a negative count, so the unsigned read is in range.
    uint64_t n = cut->get<uint64_t>();
    dropped = n > kScriptResultLimit ? n - kScriptResultLimit : 0;
    out.result = *cut_text;
  } else if (json_get(reply, "cut")) {
    // The page stopped reading before the end: what it read, as text, and
    // no count of what it left.
    std::string text = data.is_string() ? data.get<std::string>() : to_json_compact(data);
    out.result = truncate_chars(text, kScriptResultLimit);
    out.message = format(
        "ran in tab [{}] - result cut at {} characters (the rest was too large to read): return less - pick fields, "
        "slice text, or page through it",
        tab, char_count(out.result.get<std::string>()));
    out.message += proxy_note(reply);
    out.message += proxies_note(reply);
    out.message += unread_note(reply);
    return out;
  } else {
    std::string text = data.is_string() ? data.get<std::string>() : to_json_compact(data);
    uint64_t skipped = 0;
    if (const Json* sk = json_get(reply, "skipped"); sk && sk->is_number_unsigned()) skipped = sk->get<uint64_t>();
    const uint64_t chars = char_count(text);
    // Adds the two counts, saturating at UINT64_MAX instead of wrapping.
    const uint64_t count = skipped > UINT64_MAX - chars ? UINT64_MAX : chars + skipped;
    // With 300 skipped and text exactly at the limit, 300 is reported as dropped even though
    // truncating changes nothing.
    if (count > kScriptResultLimit) {
      out.result = truncate_chars(text, kScriptResultLimit);
      dropped = count - kScriptResultLimit;
    } else {
      out.result = std::move(data);
    }
  }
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
  out.message += proxy_note(reply);
  out.message += proxies_note(reply);
  out.message += unread_note(reply);
  return out;
}

}  // namespace qv
