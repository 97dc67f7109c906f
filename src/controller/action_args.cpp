/*
 * Reads action arguments out of JSON and turns the element mapping of the latest scan into element
 * numbers, rectangles and labels for the handlers and their messages. The argument readers copy or
 * coerce single values. full_float_text rewrites a double's shortest scientific form as plain
 * decimal digits. strict_equal and json_equal_numbers compare values under two different number
 * rules. The element functions look entries up by the decimal text of an element number, and
 * resolve_element_id turns a raw id into that number or into an error text that shows the range of
 * ids available.
 */
#include "controller/action_args.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "core/fmt.hpp"
#include "llm_provider/tools_calls.hpp"
#include "core/text.hpp"

namespace qv {

Json get_field_cloned(const Json& action, std::string_view key) {
  const Json* v = json_get(action, key);
  // The member is returned as a copy, so the caller owns it; when no member is found the result is
  // a null Json.
  return v ? *v : Json();
}

std::string text_if_truthy(const Json& v) { return json_truthy(v) ? json_value_to_text(v) : std::string(); }

// The same reading as a tool call's integer arguments.
std::optional<int64_t> json_to_i64(const Json& v) { return coerce_integer(v); }

std::string full_float_text(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  char buf[64];
  // With a format but no precision, to_chars writes the shortest digits that round-trip. 64 bytes
  // holds any double written this way.
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string sci(buf, r.ptr);
  // sci: [-]D[.DDD]e[+-]XX
  bool neg = false;
  size_t i = 0;
  if (sci[0] == '-') {
    neg = true;
    i = 1;
  }
  size_t e = sci.find('e');
  std::string digits;
  for (size_t k = i; k < e; ++k) {
    if (sci[k] != '.') digits.push_back(sci[k]);
  }
  // For example, 1234.5 is written "1.2345e+03", which gives digits "12345", exp 3 and point 4, so
  // the output is "1234.5".
  int exp = std::stoi(sci.substr(e + 1));
  // value = 0.digits * 10^(exp+1)
  int point = exp + 1;  // digits before the decimal point
  std::string out;
  if (neg) out.push_back('-');
  // For example, 0.0012 is written "1.2e-03", so point is -2 and the output is "0." then "00" then
  // "12", which is "0.0012".
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-point), '0');
    out += digits;
  } else if (static_cast<size_t>(point) >= digits.size()) {
    out += digits;
    out.append(static_cast<size_t>(point) - digits.size(), '0');
    out += ".0";
  } else {
    out += digits.substr(0, static_cast<size_t>(point));
    out.push_back('.');
    out += digits.substr(static_cast<size_t>(point));
  }
  return out;
}

namespace {
// Strict JSON equality: an integer never equals a float; object members
// compare by name, whatever their order.
bool strict_equal(const Json& a, const Json& b) {
  const bool ai = a.is_number_integer();
  const bool bi = b.is_number_integer();
  // An integer never equals a float here, so 1 and 1.0 differ. A negative signed value never
  // equals an unsigned one.
  if (ai || bi) {
    if (!(ai && bi)) return false;
    if (a.is_number_unsigned() && b.is_number_unsigned()) return a.get<uint64_t>() == b.get<uint64_t>();
    if (a.is_number_unsigned() || b.is_number_unsigned()) {
      const Json& u = a.is_number_unsigned() ? a : b;
      const Json& s = a.is_number_unsigned() ? b : a;
      int64_t sv = s.get<int64_t>();
      return sv >= 0 && static_cast<uint64_t>(sv) == u.get<uint64_t>();
    }
    return a.get<int64_t>() == b.get<int64_t>();
  }
  // Past this point neither value is an integer, and both must be of the same type.
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (!strict_equal(a[i], b[i])) return false;
    }
    return true;
  }
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    // Each key of a is looked up in b. Because the sizes are equal, b has no members beyond these.
    for (const auto& [k, v] : a.items()) {
      const Json* w = json_get(b, k);
      if (!w || !strict_equal(v, *w)) return false;
    }
    return true;
  }
  // Floats compare with ==, so a NaN never equals anything, itself included.
  if (a.is_number_float()) return a.get<double>() == b.get<double>();
  return a == b;
}
}  // namespace

bool json_equal_numbers(const Json& a, const Json& b) {
  // Any two numbers compare as doubles, so 1 and 1.0 are equal here. Integers above 2^53 can also
  // compare equal after rounding.
  if (a.is_number() && b.is_number()) return a.get<double>() == b.get<double>();
  if (a.is_array() && b.is_array()) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (!json_equal_numbers(a[i], b[i])) return false;
    }
    return true;
  }
  // Objects and scalars fall back to the strict rules, so numbers inside an object still keep
  // integers and floats apart.
  return strict_equal(a, b);
}

Result<int64_t> resolve_element_id(const Json& mapping, const Json& id) {
  auto n = json_to_i64(id);
  if (!n) return Error::msg(format("'{}' is not a valid element id", json_value_to_text(id)));
  // Without a mapping (not an object, or empty), any integer id is accepted unchecked.
  if (!mapping.is_object() || mapping.empty()) return *n;
  const std::string key = std::to_string(*n);
  if (mapping.contains(key)) return *n;
  std::optional<int64_t> lo;
  std::optional<int64_t> hi;
  for (const auto& [k, _] : mapping.items()) {
    auto v = parse_int_strict(k);
    // Only keys written as plain decimal integers count.
    if (!v || k.empty() || k[0] == '+' || std::to_string(*v) != k) continue;
    if (!lo || *v < *lo) lo = *v;
    if (!hi || *v > *hi) hi = *v;
  }
  // Only the smallest and largest keys are shown, not the gaps: keys "2", "5" and "9" give "2-9".
  std::string span = lo ? format("{}-{}", *lo, *hi) : std::string("none");
  return Error::msg(format(
      "no element [{}] in the current element_tree (available ids: {}). Ids are re-assigned on every scan — "
      "re-read the latest tree and use an id from it.",
      *n, span));
}

Result<Rect> element_rect(const Json& mapping, int64_t number) {
  auto fail = [&] {
    return Error::msg(format("element [{}] has no geometry in the current scan — rescan before acting on it", number));
  };
  const Json* entry = json_get(mapping, std::to_string(number));
  if (!entry || !entry->is_object()) return fail();
  const Json* rect = json_get(*entry, "rect");
  // The rect must hold exactly four numbers, x, y, width and height, or the element counts as
  // having no geometry.
  if (!rect || !rect->is_array() || rect->size() != 4) return fail();
  Rect r{};
  for (size_t i = 0; i < 4; ++i) {
    if (!(*rect)[i].is_number()) return fail();
    r[i] = (*rect)[i].get<double>();
  }
  return r;
}

std::string element_label(const Json& mapping, int64_t number) {
  const Json* entry = json_get(mapping, std::to_string(number));
  if (!entry || !entry->is_object()) return {};
  // The first truthy value of name, then role, then tag is used.
  for (const char* key : {"name", "role", "tag"}) {
    const Json* v = json_get(*entry, key);
    if (v && json_truthy(*v)) return format("({})", json_value_to_text(*v));
  }
  return {};
}

std::string element_who(const Json& mapping, int64_t number) {
  // Trimming drops the trailing space left by an empty label, giving "[n]".
  return std::string(trim_ws(format("[{}] {}", number, element_label(mapping, number))));
}

std::string page_id_refusal(std::string_view type) {
  return format(
      "[1] is the page itself, not an element — `{}` needs a real [id] from <element_tree>. Use [1] with `scroll` "
      "only.",
      type);
}

// A non-finite coordinate would have no valid JSON number, so it becomes null.
Json json_coord(double d) { return std::isfinite(d) ? Json(d) : Json(); }
// The centre is the corner plus half the size: the rect {10, 20, 100, 40} gives (60, 40).
double rect_centre_x(const Rect& r) { return r[0] + r[2] * 0.5; }
double rect_centre_y(const Rect& r) { return r[1] + r[3] * 0.5; }

}  // namespace qv
