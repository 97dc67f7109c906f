/*
 * Turns the tree writer's text into the element mapping. Indentation gives nesting at two spaces
 * per level, and prune_empty_landmarks drops bare landmark opening lines with no numbered line
 * beneath them. parse_tree_line matches a numbered line by hand, with no regex.
 * build_element_mapping keys each entry by its number text and takes role and name from the record
 * instead of the line. apply_element_boxes later finds entries by number and adds rect and point,
 * scaled by dpr.
 */
#include "tree/element_mapping.hpp"

#include <cmath>
#include <string>

#include "core/text.hpp"

namespace qv {

namespace {

bool is_tag_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

// Two spaces make one level, and an odd count rounds down: five spaces give level 2.
size_t indent_level(std::string_view line) {
  size_t n = 0;
  while (n < line.size() && line[n] == ' ') ++n;
  return n / 2;
}

bool is_landmark_line(std::string_view t) {
  if (t.empty() || t.front() != '<') return false;
  // Closing tags, self-closing tags, and the frame and element markers are never pruned.
  if (t.find("</") != std::string_view::npos || ends_with(t, "/>")) return false;
  return !(t == "<frame>" || t == "<element>" || t == "</element>");
}

// Whether a numbered line sits inside landmark line `k`.
bool landmark_has_numbered_line(const std::vector<std::string_view>& lines, size_t k) {
  // Example: "  <nav>" is level 1; if the next non-frame line is "    [3] <a ...>" at level 2, it
  // stays, but if it is "  <main>" at level 1, it is dropped.
  const size_t level = indent_level(lines[k]);
  for (size_t j = k + 1; j < lines.size(); ++j) {
    std::string_view tn = trim_ws(lines[j]);
    if (tn == "<element>" || tn == "</element>") return false;
    // Frame markers are passed over whatever their indentation, so a landmark can see numbered
    // lines across them.
    if (tn == "<frame>") continue;
    if (indent_level(lines[j]) <= level) return false;
    if (!tn.empty() && tn.front() == '[') return true;
  }
  return false;
}

// The number text parsed as a signed 64-bit decimal; 0 when it does not fit.
int64_t parse_index(std::string_view digits) {
  int64_t v = 0;
  for (char c : digits) {
    int d = c - '0';
    // v*10+d fits exactly when v <= (INT64_MAX-d)/10; a twenty-digit number fails that test and
    // gives 0.
    if (v > (INT64_MAX - d) / 10) return 0;
    v = v * 10 + d;
  }
  return v;
}

// JSON numbers cannot hold NaN or infinity, so those become null.
Json finite_or_null(double d) { return std::isfinite(d) ? Json(d) : Json(nullptr); }

}  // namespace

std::vector<std::string_view> split_tree_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    // Only a "\r" directly before "\n" is dropped; an empty text gives no lines at all.
    size_t end = (nl > start && text[nl - 1] == '\r') ? nl - 1 : nl;
    lines.push_back(text.substr(start, end - start));
    start = nl + 1;
  }
  return lines;
}

std::string prune_empty_landmarks(std::string_view tree_text) {
  // Lines are rejoined with "\n" and no trailing newline, so any "\r\n" endings come out as "\n".
  const std::vector<std::string_view> lines = split_tree_lines(trim_ws(tree_text));
  std::string out;
  out.reserve(tree_text.size());
  bool first = true;
  for (size_t k = 0; k < lines.size(); ++k) {
    // The test sees the trimmed line, but the nesting walk gets the raw lines, because it needs
    // their indentation.
    if (is_landmark_line(trim_ws(lines[k])) && !landmark_has_numbered_line(lines, k)) continue;
    if (!first) out.push_back('\n');
    out.append(lines[k]);
    first = false;
  }
  return out;
}

std::optional<std::pair<std::string, Json>> parse_tree_line(std::string_view line) {
  // The numbers come from the tree writer, so \d is read as ASCII digits.
  std::string_view s = trim_ws_start(line);
  if (s.empty() || s.front() != '[') return std::nullopt;
  size_t i = 1;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  // At least one digit and a closing "]" are required.
  if (i == 1 || i >= s.size() || s[i] != ']') return std::nullopt;
  std::string_view number = s.substr(1, i - 1);
  s = trim_ws_start(s.substr(i + 1));
  if (s.empty() || s.front() != '<') return std::nullopt;
  size_t t = 1;
  while (t < s.size() && is_tag_char(s[t])) ++t;
  if (t == 1) return std::nullopt;
  std::string_view tag = s.substr(1, t - 1);
  std::string_view rest = s.substr(t);

  std::string_view name;
  // Every ">" before the same "<" fails alike, so the search moves past it.
  for (size_t gt = rest.find('>'); gt != std::string_view::npos;) {
    size_t lt = rest.find('<', gt + 1);
    if (lt == std::string_view::npos) break;
    if (lt + 1 < rest.size() && rest[lt + 1] == '/') {
      name = trim_ws(rest.substr(gt + 1, lt - gt - 1));
      break;
    }
    gt = rest.find('>', lt);
  }
  std::string_view role;
  // Only the first role=" in the rest of the line is used, even if it sits in text; a missing
  // closing quote leaves role empty.
  if (size_t r = rest.find("role=\""); r != std::string_view::npos) {
    size_t q = rest.find('"', r + 6);
    if (q != std::string_view::npos) role = rest.substr(r + 6, q - r - 6);
  }

  Json entry = Json::object();
  // The key keeps the number text while index is numeric: "007" is keyed "007" with index 7.
  entry["index"] = parse_index(number);
  entry["tag"] = std::string(tag);
  entry["role"] = std::string(role);
  entry["name"] = std::string(name);
  entry["line"] = std::string(trim_ws(line));
  return std::make_pair(std::string(number), std::move(entry));
}

Json build_element_mapping(const std::vector<NumberedLine>& lines) {
  Json mapping = Json::object();
  for (const auto& l : lines) {
    auto parsed = parse_tree_line(l.line);
    if (!parsed) continue;
    // Read from the record, not the line: a field's value or an element's
    // text may hold what looks like markup.
    parsed->second["role"] = l.role;
    parsed->second["name"] = l.name;
    mapping[parsed->first] = std::move(parsed->second);
  }
  return mapping;
}

void apply_element_boxes(Json& mapping, const std::vector<ElementBox>& boxes, double dpr) {
  if (!mapping.is_object()) return;
  // Example: with dpr 2, a box x=100, w=50 gives rect x 50, w 25 and point x 62.5.
  const double d = dpr == 0.0 ? 1.0 : dpr;
  for (const auto& b : boxes) {
    // The lookup uses the plain decimal form of b.number, and boxes whose number has no object
    // entry are skipped.
    auto it = mapping.find(std::to_string(b.number));
    if (it == mapping.end() || !it->is_object()) continue;
    const double x = b.x / d, y = b.y / d, w = b.w / d, h = b.h / d;
    (*it)["rect"] = Json::array({finite_or_null(x), finite_or_null(y), finite_or_null(w), finite_or_null(h)});
    (*it)["point"] = Json::array({finite_or_null(x + w * 0.5), finite_or_null(y + h * 0.5)});
  }
}

}  // namespace qv
