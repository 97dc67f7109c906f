/*
 * Parses JSON text into Json values, using simdjson's DOM as the fast path and nlohmann's reader
 * as the fallback for input the fast path refuses. Both paths enforce kMaxJsonDepth and store
 * non-negative integers as unsigned. parse_json_saturating retries with overflowing numbers
 * clamped to the largest double. Writing uses its own number and string spelling, in compact form
 * or indented by two spaces per level. Each thread reuses one simdjson parser, which is replaced
 * once it grows past 16 MiB.
 */
#include "core/json.hpp"

#include <simdjson.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_set>

#include "core/fmt.hpp"
#include "core/text.hpp"

namespace qv {

namespace {

// ---------------------------------------------------------------- reading

// simdjson counts a scalar inside the innermost container as a level of
// its own, so it is given one level more and the containers are counted here.
constexpr size_t kReaderDepth = kMaxJsonDepth + 1;

// Builds a Json value from a simdjson DOM element; `depth` is the number of
// containers around it. False when containers nest too deep.
bool from_dom(simdjson::dom::element e, Json& out, int depth);

// `depth` already counts this object. The keys kept in `seen` are views into the parser's buffers
// and are only used during this call.
bool fill_object(Json& out, simdjson::dom::object obj, int depth) {
  out = Json::object();
  auto& members = out.get_ref<Json::object_t&>();
  const size_t n = obj.size();
  members.reserve(n);
  // Duplicate keys keep the first position and the last value. Small objects
  // search linearly; larger ones keep a set of the keys seen so far.
  std::unordered_set<std::string_view> seen;
  // Example: an object with 20 members uses the set, and a repeated key is searched linearly only
  // when the set has already seen it. An object with 16 or fewer members always scans `members`.
  const bool use_set = n > 16;
  for (auto field : obj) {
    std::string_view key = field.key;
    Json* existing = nullptr;
    if (use_set) {
      if (!seen.insert(key).second) {
        for (auto& m : members) {
          if (m.first == key) { existing = &m.second; break; }
        }
      }
    } else {
      for (auto& m : members) {
        if (m.first == key) { existing = &m.second; break; }
      }
    }
    if (existing) {
      // Example: {"a":1,"b":2,"a":3} becomes a:3, b:2, keeping the first position of "a" and its
      // last value.
      if (!from_dom(field.value, *existing, depth)) return false;
    } else {
      members.emplace_back(std::string(key), Json());
      if (!from_dom(field.value, members.back().second, depth)) return false;
    }
  }
  return true;
}

bool from_dom(simdjson::dom::element e, Json& out, int depth) {
  using simdjson::dom::element_type;
  switch (e.type()) {
    case element_type::NULL_VALUE: out = nullptr; return true;
    case element_type::BOOL: out = bool(e.get_bool().value_unsafe()); return true;
    // Non-negative values are stored unsigned so that equal numbers have the same kind whichever
    // reader produced them.
    case element_type::INT64: {
      int64_t v = e.get_int64().value_unsafe();
      if (v >= 0) out = static_cast<uint64_t>(v);
      else out = v;
      return true;
    }
    case element_type::UINT64: out = e.get_uint64().value_unsafe(); return true;
    case element_type::DOUBLE: out = e.get_double().value_unsafe(); return true;
    case element_type::STRING: out = std::string(e.get_string().value_unsafe()); return true;
    case element_type::ARRAY: {
      // Example: with a limit of N, the N-th nested container sits at depth N-1 and is accepted;
      // one more nested container fails.
      if (depth >= kMaxJsonDepth) return false;
      out = Json::array();
      auto& items = out.get_ref<Json::array_t&>();
      auto arr = e.get_array().value_unsafe();
      items.reserve(arr.size());
      for (auto item : arr) {
        items.emplace_back();
        if (!from_dom(item, items.back(), depth + 1)) return false;
      }
      return true;
    }
    case element_type::OBJECT:
      if (depth >= kMaxJsonDepth) return false;
      return fill_object(out, e.get_object().value_unsafe(), depth + 1);
  }
  // Fallback for any element type the switch does not name.
  out = nullptr;
  return true;
}

// nlohmann's reader gives non-negative integers the signed kind when written
// with a minus sign ("-0"); negative-only signed numbers is the rule here.
void normalise_integers(Json& v) {
  // Recurses through arrays and object members; every other kind is left as it is.
  switch (v.type()) {
    case Json::value_t::number_integer: {
      int64_t i = v.get_ref<const Json::number_integer_t&>();
      if (i >= 0) v = static_cast<uint64_t>(i);
      break;
    }
    case Json::value_t::array:
      for (auto& item : v.get_ref<Json::array_t&>()) normalise_integers(item);
      break;
    case Json::value_t::object:
      for (auto& m : v.get_ref<Json::object_t&>()) normalise_integers(m.second);
      break;
    default: break;
  }
}

// If allocation fails, max_depth() differs from kReaderDepth, and parse_json takes that as the
// signal to use the slow path.
simdjson::dom::parser make_parser() {
  simdjson::dom::parser p;
  if (p.allocate(4096, kReaderDepth) != simdjson::SUCCESS) {
    // Left unallocated; parse_json sees the wrong depth limit and takes
    // the slow path.
  }
  return p;
}

// One reader per thread, so its buffers are reused. A reader grown by a
// very large text gives its memory back afterwards.
constexpr size_t kKeepReaderCapacity = size_t{16} << 20;

simdjson::dom::parser& thread_parser() {
  // Created on first use in each thread, so threads never share parser buffers.
  thread_local simdjson::dom::parser parser = make_parser();
  return parser;
}

void release_large_parser(simdjson::dom::parser& parser) {
  // Example: after a 40 MiB text, capacity exceeds 16 MiB and the parser is swapped for a freshly
  // allocated small one.
  if (parser.capacity() > kKeepReaderCapacity) parser = make_parser();
}

std::string strip_nlohmann_prefix(std::string_view what) {
  // "[json.exception.parse_error.101] parse error at line 1, ..." -> "parse error at line 1, ..."
  if (!what.empty() && what.front() == '[') {
    size_t close = what.find("] ");
    if (close != std::string_view::npos) what.remove_prefix(close + 2);
  }
  return std::string(what);
}

// The slow path: integers beyond 64 bits (read as floats) and error texts
// with a position. nlohmann's parser is iterative, so depth is checked with
// its callback rather than by the stack.
Result<Json> parse_with_nlohmann(std::string_view text) {
  bool too_deep = false;
  // Returning true keeps every value, so parsing goes on; `too_deep` is checked after the parse or
  // in the catch.
  Json::parser_callback_t cb = [&too_deep](int depth, Json::parse_event_t ev, Json&) {
    if ((ev == Json::parse_event_t::object_start || ev == Json::parse_event_t::array_start) &&
        depth >= kMaxJsonDepth) {
      too_deep = true;
    }
    return true;
  };
  try {
    Json v = Json::parse(text.begin(), text.end(), cb, /*allow_exceptions=*/true,
                         /*ignore_comments=*/false);
    if (too_deep) return Error::msg(format("JSON nested deeper than {} levels", kMaxJsonDepth));
    normalise_integers(v);
    return v;
  } catch (const Json::exception& e) {
    // A depth overflow takes precedence over any parse error that followed it.
    if (too_deep) return Error::msg(format("JSON nested deeper than {} levels", kMaxJsonDepth));
    return Error::msg(strip_nlohmann_prefix(e.what()));
  } catch (const std::exception& e) {
    return Error::msg(std::string("invalid JSON: ") + e.what());
  }
}

// ---------------------------------------------------------------- writing

constexpr char kHex[] = "0123456789abcdef";

// Bytes a JSON string writes as they are (printable ASCII other than the
// quote and the backslash), escaped ones, and the start of UTF-8 sequences.
enum : uint8_t { kPlain, kEscaped, kMultiByte };
// Bytes from 0x80 up start or continue UTF-8 sequences; control bytes, the quote and the backslash
// need escapes.
constexpr std::array<uint8_t, 256> make_byte_class() {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    if (c >= 0x80) t[c] = kMultiByte;
    else if (c < 0x20 || c == '"' || c == '\\') t[c] = kEscaped;
    else t[c] = kPlain;
  }
  return t;
}
constexpr auto kByteClass = make_byte_class();

// Non-finite values become null. Finite values with a decimal exponent from -5 to 15 are written
// positionally, always with a '.'; all others use the form d.ddde±X with no exponent padding.
void append_float(std::string& out, double d) {
  if (!std::isfinite(d)) {
    out.append("null");
    return;
  }
  char buf[64];
  // Scientific format without a precision gives the shortest digits that round-trip.
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  // sci looks like "-1.2345e-07" or "1e+16".
  bool neg = false;
  if (!sci.empty() && sci.front() == '-') {
    neg = true;
    sci.remove_prefix(1);
  }
  size_t epos = sci.find('e');
  std::string_view mant = sci.substr(0, epos);
  int exp = 0;
  {
    std::string_view es = sci.substr(epos + 1);
    bool eneg = false;
    if (!es.empty() && (es.front() == '+' || es.front() == '-')) {
      eneg = es.front() == '-';
      es.remove_prefix(1);
    }
    // The sign was stripped above because from_chars does not accept a leading '+'.
    std::from_chars(es.data(), es.data() + es.size(), exp);
    if (eneg) exp = -exp;
  }
  char digits[32];
  size_t nd = 0;
  for (char c : mant) {
    if (c != '.' && nd < sizeof digits) digits[nd++] = c;
  }
  if (neg) out.push_back('-');
  // Zero, and negative zero with its sign, is written as "0.0" or "-0.0".
  if (nd == 1 && digits[0] == '0') {
    out.append("0.0");
    return;
  }
  if (exp >= -5 && exp <= 15) {
    if (exp >= 0) {
      // Example: 123.45 gives "1.2345e+02", digits 12345 and exp 2, so int_len is 3 and the output
      // is "123.45". 100.0 gives "1e+02", so the output is "1" plus "00" plus ".0".
      size_t int_len = static_cast<size_t>(exp) + 1;
      if (nd <= int_len) {
        out.append(digits, nd);
        out.append(int_len - nd, '0');
        out.append(".0");
      } else {
        out.append(digits, int_len);
        out.push_back('.');
        out.append(digits + int_len, nd - int_len);
      }
    } else {
      // Example: 0.00123 gives "1.23e-03", written as "0." + "00" + "123".
      out.append("0.");
      out.append(static_cast<size_t>(-exp - 1), '0');
      out.append(digits, nd);
    }
    return;
  }
  // Example: 1e-6 has exp -6, outside the positional range, and is written as "1e-6".
  out.push_back(digits[0]);
  if (nd > 1) {
    out.push_back('.');
    out.append(digits + 1, nd - 1);
  }
  out.push_back('e');
  out.push_back(exp < 0 ? '-' : '+');
  char eb[8];
  auto er = std::to_chars(eb, eb + sizeof eb, exp < 0 ? -exp : exp);
  out.append(eb, static_cast<size_t>(er.ptr - eb));
}

template <class Int>
void append_int(std::string& out, Int v) {
  // 24 bytes hold any 64-bit integer with its sign.
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, static_cast<size_t>(res.ptr - buf));
}

// Binary and discarded values have no JSON spelling and are written as null.
void append_scalar(std::string& out, const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: out.append("null"); break;
    case Json::value_t::boolean: out.append(v.get_ref<const Json::boolean_t&>() ? "true" : "false"); break;
    case Json::value_t::number_unsigned: append_int(out, v.get_ref<const Json::number_unsigned_t&>()); break;
    case Json::value_t::number_integer: append_int(out, v.get_ref<const Json::number_integer_t&>()); break;
    case Json::value_t::number_float: append_float(out, v.get_ref<const Json::number_float_t&>()); break;
    case Json::value_t::string: append_json_string(out, v.get_ref<const Json::string_t&>()); break;
    case Json::value_t::binary:
    case Json::value_t::discarded:
    default: out.append("null"); break;
  }
}

void write_compact(std::string& out, const Json& v) {
  switch (v.type()) {
    case Json::value_t::array: {
      const auto& items = v.get_ref<const Json::array_t&>();
      out.push_back('[');
      bool first = true;
      for (const auto& item : items) {
        if (!first) out.push_back(',');
        first = false;
        write_compact(out, item);
      }
      out.push_back(']');
      break;
    }
    case Json::value_t::object: {
      const auto& members = v.get_ref<const Json::object_t&>();
      out.push_back('{');
      bool first = true;
      for (const auto& m : members) {
        if (!first) out.push_back(',');
        first = false;
        append_json_string(out, m.first);
        out.push_back(':');
        write_compact(out, m.second);
      }
      out.push_back('}');
      break;
    }
    default: append_scalar(out, v); break;
  }
}

// Two spaces per level.
void newline_indent(std::string& out, size_t level) {
  out.push_back('\n');
  out.append(level * 2, ' ');
}

// One indented block of items: "[]" / "{}" when empty, otherwise one item a
// line at level + 1 and the closing bracket on its own line at `level`.
template <class Items, class WriteItem>
void write_pretty_block(std::string& out, const Items& items, char open, char close, size_t level,
                        WriteItem write_item) {
  out.push_back(open);
  if (items.empty()) {
    out.push_back(close);
    return;
  }
  bool first = true;
  for (const auto& item : items) {
    if (!first) out.push_back(',');
    first = false;
    newline_indent(out, level + 1);
    write_item(item);
  }
  newline_indent(out, level);
  out.push_back(close);
}

// Example: {"a":[1]} becomes "{\n  \"a\": [\n    1\n  ]\n}"; a nested value is written one level
// deeper so its closing bracket lines up with its own line.
void write_pretty(std::string& out, const Json& v, size_t level) {
  switch (v.type()) {
    case Json::value_t::array:
      write_pretty_block(out, v.get_ref<const Json::array_t&>(), '[', ']', level,
                         [&](const Json& item) { write_pretty(out, item, level + 1); });
      break;
    case Json::value_t::object:
      write_pretty_block(out, v.get_ref<const Json::object_t&>(), '{', '}', level, [&](const auto& m) {
        append_json_string(out, m.first);
        out.append(": ");
        write_pretty(out, m.second, level + 1);
      });
      break;
    default: append_scalar(out, v); break;
  }
}

}  // namespace

Result<Json> parse_json(std::string_view text) {
  auto& parser = thread_parser();
  // An unallocated parser sends every text to the slow path.
  if (parser.max_depth() != kReaderDepth) return parse_with_nlohmann(text);
  simdjson::dom::element root;
  // realloc_if_needed copies the text into a buffer with the padding simdjson needs, so `text`
  // itself needs none.
  auto err = parser.parse(text.data(), text.size(), /*realloc_if_needed=*/true).get(root);
  if (!err) {
    Json out;
    bool deep = false;
    std::string failure;
    // Errors from building the Json are caught so the large parser is still released before
    // returning.
    try {
      deep = !from_dom(root, out, 0);
    } catch (const std::exception& e) {
      failure = std::string("invalid JSON: ") + e.what();
    }
    // Released only after from_dom, because `root` refers into the parser's buffers.
    release_large_parser(parser);
    if (deep) return Error::msg(format("JSON nested deeper than {} levels", kMaxJsonDepth));
    if (!failure.empty()) return Error::msg(std::move(failure));
    return out;
  }
  release_large_parser(parser);
  if (err == simdjson::DEPTH_ERROR) {
    return Error::msg(format("JSON nested deeper than {} levels", kMaxJsonDepth));
  }
  if (err == simdjson::UTF8_ERROR) return Error::msg("invalid JSON: the text is not valid UTF-8");
  // Allocation and capacity failures are reported directly, not retried through the slow path.
  if (err == simdjson::MEMALLOC || err == simdjson::CAPACITY) {
    return Error::msg(std::string("invalid JSON: ") + simdjson::error_message(err));
  }
  // Numbers beyond 64 bits are floats here, which the fast reader refuses;
  // every other refusal gets its error text (with a position) from here too.
  return parse_with_nlohmann(text);
}

namespace {

// Characters that can continue a number token: digits, signs, the decimal point and exponent
// letters.
bool is_number_char(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }

// Copies text with every number outside strings that overflows a double
// replaced by the largest double of its sign; false when there was none.
bool saturate_huge_numbers(std::string_view text, std::string& out) {
  bool changed = false, in_string = false;
  size_t copied = 0, i = 0;
  const size_t n = text.size();
  while (i < n) {
    char c = text[i];
    if (in_string) {
      // Skips the byte after a backslash, so an escaped quote does not end the string.
      i += c == '\\' ? 2 : 1;
      if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
      ++i;
      continue;
    }
    if (c != '-' && (c < '0' || c > '9')) {
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < n && is_number_char(text[j])) ++j;
    // Example: "1e400" parses to +inf and is replaced by the largest double; "-1e400" is replaced
    // by its negative. Finite numbers are copied unchanged.
    const std::optional<double> d = parse_float_strict(text.substr(i, j - i));
    if (d && std::isinf(*d)) {
      out.append(text.substr(copied, i - copied));
      out.append(*d < 0 ? "-1.7976931348623157e308" : "1.7976931348623157e308");
      copied = j;
      changed = true;
    }
    i = j;
  }
  // `out` receives text only when something was replaced; otherwise it stays untouched.
  if (changed) out.append(text.substr(copied));
  return changed;
}

}  // namespace

// The retry runs only when saturation changed the text. If the retry also fails, the error from
// the original text is reported.
Result<Json> parse_json_saturating(std::string_view text) {
  auto r = parse_json(text);
  if (r.ok()) return r;
  std::string saturated;
  if (!saturate_huge_numbers(text, saturated)) return r;
  auto again = parse_json(saturated);
  return again.ok() ? again : r;
}

// `run` marks where the pending run of bytes that need no change begins, so each run is copied
// with one append.
void append_json_string(std::string& out, std::string_view s) {
  out.push_back('"');
  size_t run = 0;  // start of the pending unescaped run
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (kByteClass[c] == kPlain) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      size_t j = i;
      char32_t cp = utf8_next(s, j);
      // A decoded 0xFFFD counts as real only when it came from exactly the bytes EF BF BD; any
      // other 0xFFFD result is treated as an invalid sequence.
      bool real = cp != 0xFFFD || (j - i == 3 && static_cast<unsigned char>(s[i]) == 0xEF &&
                                   static_cast<unsigned char>(s[i + 1]) == 0xBF &&
                                   static_cast<unsigned char>(s[i + 2]) == 0xBD);
      if (real) {
        i = j;
        continue;
      }
      // Invalid bytes: the writers only ever produce valid UTF-8.
      out.append(s.data() + run, i - run);
      // The invalid bytes consumed by utf8_next are replaced by one three-byte sequence, and the
      // pending run restarts after them.
      out.append("\xEF\xBF\xBD");
      i = j;
      run = i;
      continue;
    }
    out.append(s.data() + run, i - run);
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\t': out.append("\\t"); break;
      case '\n': out.append("\\n"); break;
      case '\f': out.append("\\f"); break;
      case '\r': out.append("\\r"); break;
      default: {
        char e[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(e, 6);
      }
    }
    ++i;
    run = i;
  }
  out.append(s.data() + run, n - run);
  out.push_back('"');
}

// Reserves room for the text and its two quotes; escapes may grow the string further.
std::string json_quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  append_json_string(out, s);
  return out;
}

void append_json_compact(std::string& out, const Json& v) { write_compact(out, v); }

std::string to_json_compact(const Json& v) {
  std::string out;
  write_compact(out, v);
  return out;
}

std::string to_json_pretty(const Json& v) {
  std::string out;
  write_pretty(out, v, 0);
  return out;
}

std::string float_text(double d) {
  std::string out;
  append_float(out, d);
  return out;
}

// null and booleans get the spellings None, True and False; strings come back raw, and everything
// else as compact JSON.
std::string json_value_to_text(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "None";
    case Json::value_t::boolean: return v.get_ref<const Json::boolean_t&>() ? "True" : "False";
    case Json::value_t::string: return v.get_ref<const Json::string_t&>();
    default: return to_json_compact(v);
  }
}

std::string json_array_text(const std::vector<Json>& items) {
  std::string out;
  out.push_back('[');
  bool first = true;
  for (const auto& item : items) {
    if (!first) out.push_back(',');
    first = false;
    write_compact(out, item);
  }
  out.push_back(']');
  return out;
}

// NaN counts as true because it compares unequal to 0.0.
bool json_truthy(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return false;
    case Json::value_t::boolean: return v.get_ref<const Json::boolean_t&>();
    case Json::value_t::number_unsigned: return v.get_ref<const Json::number_unsigned_t&>() != 0;
    case Json::value_t::number_integer: return v.get_ref<const Json::number_integer_t&>() != 0;
    case Json::value_t::number_float: {
      double d = v.get_ref<const Json::number_float_t&>();
      return d != 0.0 || std::isnan(d);
    }
    case Json::value_t::string: return !v.get_ref<const Json::string_t&>().empty();
    case Json::value_t::array: return !v.get_ref<const Json::array_t&>().empty();
    case Json::value_t::object: return !v.get_ref<const Json::object_t&>().empty();
    default: return false;
  }
}

// The first object item whose "type" is "text" decides the result: its string "text", or empty
// when that is not a string. Example: [{"type":"image"},{"type":"text","text":"hi"}] gives "hi".
// With no such item, the whole array is returned as compact JSON.
std::string content_text(const Json& content) {
  if (content.is_null()) return {};
  if (content.is_string()) return content.get_ref<const Json::string_t&>();
  if (content.is_array()) {
    const auto& items = content.get_ref<const Json::array_t&>();
    if (items.empty()) return "[]";
    for (const auto& item : items) {
      if (!item.is_object()) continue;
      const Json* type = json_get(item, "type");
      if (!type || !type->is_string() || type->get_ref<const Json::string_t&>() != "text") continue;
      const Json* text = json_get(item, "text");
      if (text && text->is_string()) return text->get_ref<const Json::string_t&>();
      return {};
    }
    return to_json_compact(content);
  }
  return json_value_to_text(content);
}

// Linear scan that returns the first member with that key; objects read by fill_object have unique
// keys.
const Json* json_get(const Json& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  const auto& members = obj.get_ref<const Json::object_t&>();
  for (const auto& m : members) {
    if (m.first == key) return &m.second;
  }
  return nullptr;
}

std::string json_str_or(const Json& obj, std::string_view key, std::string_view dflt) {
  const Json* v = json_get(obj, key);
  if (v && v->is_string()) return v->get_ref<const Json::string_t&>();
  return std::string(dflt);
}

}  // namespace qv
