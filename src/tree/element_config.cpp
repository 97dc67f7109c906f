/*
 * Builds the element configuration as JSON: the embedded default text is parsed, then an overlay
 * file, if it reads, is valid UTF-8 and parses, is merged over it with merge_json. Objects merge
 * member by member, recursively; any other value, arrays included, replaces the old one. A broken
 * embedded default throws logic_error, while every overlay problem just leaves the default in
 * place. string_set then reads one array member of the merged config as a set of its string items.
 */
#include "tree/element_config.hpp"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "core/fmt.hpp"
#include "core/text.hpp"

namespace qv {

namespace {

// Host entries are merged like any other member, so an overlay of {"hosts": {"youtube.com":
// {"limits": {"max_elements": 100}}}} changes only that cap and keeps signals.cursor_pointer
// false.
constexpr std::string_view kBuiltinConfig = R"json({
  "interactive_roles": ["button", "link", "checkbox", "radio", "tab", "menuitem",
    "menuitemcheckbox", "menuitemradio", "option", "switch", "textbox", "combobox",
    "searchbox", "slider", "spinbutton", "treeitem", "listbox", "scrollbar",
    "disclosuretriangle", "colorwell", "date", "datetime", "inputtime", "radiogroup",
    "togglebutton"],
  "landmark_roles": ["list", "listitem", "table", "row", "grid", "gridcell", "navigation",
    "main", "dialog", "alertdialog", "form", "banner", "contentinfo", "tablist", "menu",
    "menubar", "tree", "article", "heading", "alert", "status", "rowgroup", "columnheader",
    "rowheader", "toolbar", "region", "search", "complementary"],
  "interactive_tags": ["a", "button", "input", "select", "textarea", "summary", "video", "audio"],
  "landmark_tags": ["ul", "ol", "li", "table", "tr", "td", "th", "nav", "main", "form",
    "dialog", "header", "footer", "section", "article", "aside", "fieldset", "h1", "h2",
    "h3", "h4", "h5", "h6", "iframe"],
  "skip_tags": ["script", "style", "noscript", "meta", "link", "head", "title", "template",
    "br", "hr", "path", "defs", "g", "circle", "rect", "polygon", "use", "symbol", "clippath",
    "lineargradient", "stop", "mask", "filter", "ellipse", "line"],
  "signals": {
    "ax_role": true,
    "is_clickable": true,
    "interactive_tag": true,
    "cursor_pointer": true,
    "focusable": false
  },
  "limits": {
    "max_elements": 300,
    "max_name_chars": 90,
    "max_text_chars": 140,
    "max_href_chars": 60,
    "min_width": 2,
    "min_height": 2,
    "viewport_margin": 0
  },
  "occlusion": {
    "enabled": true,
    "min_occluder_viewport_fraction": 0.12
  },
  "noise": {
    "enabled": true,
    "drop_nested_unnamed": true,
    "drop_nested_same_name": true
  },
  "cross_process_frames": true,
  "hosts": {
    "youtube.com": {
      "signals": {"cursor_pointer": false},
      "limits": {"max_elements": 200}
    },
    "mail.google.com": {
      "signals": {"cursor_pointer": true}
    }
  }
})json";

void write_stderr_line(const std::string& line) {
  // The flush pushes the line out at once, whatever buffering stderr has.
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

bool read_file(const std::string& path, std::string& out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  // Binary mode reads the bytes unchanged, with no newline translation.
  out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  // Reaching the end of the file is the normal way out here; only a stream error counts as a
  // failed read.
  return !f.bad();
}

}  // namespace

std::string_view builtin_element_config_text() { return kBuiltinConfig; }

void merge_json(Json& target, const Json& source) {
  // An overlay whose top level is not an object therefore leaves the config unchanged.
  if (!target.is_object() || !source.is_object()) return;
  for (auto it = source.begin(); it != source.end(); ++it) {
    auto found = target.find(it.key());
    // Both sides are objects, so they merge: limits {max_elements: 300, min_width: 2} with
    // {max_elements: 200} gives {max_elements: 200, min_width: 2}.
    if (found != target.end() && found->is_object() && it->is_object()) {
      merge_json(*found, *it);
    } else if (found != target.end()) {
      *found = *it;
    } else {
      target[it.key()] = *it;
    }
  }
}

TextSet string_set(const Json& config, std::string_view name) {
  TextSet out;
  const Json* arr = json_get(config, name);
  if (arr == nullptr || !arr->is_array()) return out;
  // Items that are not strings are skipped.
  for (const auto& v : *arr)
    if (v.is_string()) out.insert(v.get_ref<const std::string&>());
  return out;
}

Json load_element_config(const std::string& path) {
  auto builtin = parse_json(kBuiltinConfig);
  // The embedded text is fixed at build time, so a parse failure here is a program error, thrown
  // rather than returned.
  if (!builtin.ok()) throw std::logic_error("bad embedded config: " + builtin.error().message);
  Json config = std::move(builtin).value();

  std::string text;
  // UTF-8 is checked before parsing, so the parser only ever sees well-formed text.
  if (!read_file(path, text) || !is_valid_utf8(text)) return config;
  auto overlay = parse_json(text);
  if (!overlay.ok()) {
    write_stderr_line(format("  ! {} ignored: {}\n", path, overlay.error().message));
    return config;
  }
  // The merge runs only after a full parse, so a broken overlay never applies in part.
  merge_json(config, overlay.value());
  write_stderr_line(format("  config overlay: {}\n", path));
  return config;
}

}  // namespace qv
