/*
 * Turns the scan's flat record list into the indented element-tree text and the list of its
 * numbered lines. record_depths resolves each record's depth from parent links, reusing depths
 * already found. write_element_tree then writes one line per record in record order, choosing the
 * line's form by kind and number. It keeps each numbered line as written, with the element's own
 * role and name.
 */
#include "tree/tree_text.hpp"

#include "core/fmt.hpp"
#include "core/text.hpp"
#include "tree/occlusion.hpp"
#include "tree/text_clean.hpp"

namespace qv {

namespace {

constexpr size_t kMaxChain = 200;
constexpr uint32_t kUnset = UINT32_MAX;

// Writes ` name="value"`; a value a"b is written as a&quot;b, so it cannot close the attribute
// early.
void append_attr(std::string& head, std::string_view name, std::string_view value) {
  head.push_back(' ');
  head.append(name);
  head.append("=\"");
  append_markup_text(head, value);
  head.push_back('"');
}

}  // namespace

std::vector<uint32_t> record_depths(const std::vector<ScanElement>& records) {
  const size_t n = records.size();
  const std::vector<size_t> parent = parent_record_indices(records);

  std::vector<uint32_t> depth(n, kUnset);
  std::vector<size_t> path;
  // Each record is walked up until one whose depth is already known; the walked path then counts
  // on from it, so later records reuse earlier results.
  for (size_t r = 0; r < n; ++r) {
    if (depth[r] != kUnset) continue;
    path.clear();
    size_t cur = r;
    uint32_t base = 0;  // depth of the record that ends the walk from above, plus one
    while (true) {
      if (depth[cur] != kUnset) {
        base = depth[cur] + 1;
        break;
      }
      path.push_back(cur);
      const size_t up = parent[cur];
      // A record with no parent, that is its own parent, or 200 records up ends the walk with base
      // still 0.
      if (up == kNoRecord || up == cur || path.size() == kMaxChain) break;
      cur = up;
    }
    uint32_t d = base;
    // The top of the path comes first: with base 1 and path [5, 3], where 3 is 5's parent, record
    // 3 gets 1 and record 5 gets 2.
    for (auto it = path.rbegin(); it != path.rend(); ++it) depth[*it] = d++;
  }
  return depth;
}

ElementTree write_element_tree(const std::vector<ScanElement>& records) {
  ElementTree out;
  const std::vector<uint32_t> depth = record_depths(records);
  std::string& text = out.text;
  text.reserve(records.size() * 48 + 32);
  text.append("<element>");
  std::string content;
  std::string head;
  std::string tag;
  std::string shown;  // the record's text as written between tags
  for (size_t i = 0; i < records.size(); ++i) {
    const ScanElement& r = records[i];
    // Marks each change of frame between consecutive records, so a frame met twice with others
    // between gets two markers.
    if (i > 0 && r.frame != records[i - 1].frame) text.append("\n  <frame>");

    content.clear();
    bool numbered = false;
    // What the mapping records: the element's own role and name, which no
    // text inside the line can change.
    std::string_view own_role;
    std::string_view own_name = r.text;
    shown.clear();
    append_tag_content(shown, r.text);
    if (r.kind == ElementKind::Interactive || r.kind == ElementKind::Landmark) {
      tag.clear();
      append_markup_text(tag, r.tag);  // a script may choose any name
    }
    if (r.kind == ElementKind::Interactive && r.number) {
      head = tag;
      if (r.input_type) append_attr(head, "type", *r.input_type);
      if (!r.role.empty() && r.role != r.tag) {
        append_attr(head, "role", r.role);
        own_role = r.role;
      }
      if (r.href) append_attr(head, "href", *r.href);
      if (r.value) append_attr(head, "value", *r.value);
      if (r.filled) head.append(" filled");
      if (r.checked) head.append(" checked");
      if (r.selected) head.append(" selected");
      // A value of 2 writes neither word; 0 writes collapsed, any other value expanded.
      if (r.expanded == 0) head.append(" collapsed");
      else if (r.expanded != 2) head.append(" expanded");
      if (r.editable) head.append(" editable");
      if (r.disabled) head.append(" disabled");
      content = r.text.empty() ? format("[{}] <{} />", *r.number, head)
                               : format("[{}] <{}>{}</{}>", *r.number, head, shown, tag);
      numbered = true;
    } else if (r.kind == ElementKind::Landmark) {
      head = tag;
      if (!r.role.empty()) append_attr(head, "role", r.role);
      content = r.text.empty() ? format("<{}>", head) : format("<{}>{}</{}>", head, shown, tag);
    } else if (r.kind == ElementKind::Text && r.number) {
      content = format("[{}] <text>{}</text>", *r.number, shown);
      numbered = true;
    } else if (r.kind == ElementKind::Page && r.number) {
      content = format("[{}] <page scrollable>the whole page</page>", *r.number);
      own_name = "the whole page";
      numbered = true;
    } else {
      // Unnumbered interactive, text and page records, like other kinds, appear only as their
      // escaped text, and not at all when it is empty.
      if (r.text.empty()) continue;
      content = shown;
    }

    // Skips the newline about to be written, so the stored line starts at its indentation.
    const size_t line_start = text.size() + 1;
    text.push_back('\n');
    // Two spaces per level plus two: depth 0 indents 2 spaces, depth 2 indents 6.
    text.append(2 * (static_cast<size_t>(depth[i]) + 1), ' ');
    text.append(content);
    if (numbered)
      out.numbered.push_back({*r.number, text.substr(line_start), std::string(own_role),
                              std::string(trim_ws(own_name))});
  }
  text.append("\n</element>");
  return out;
}

}  // namespace qv
