/*
 * Turns the stored configuration and two DevTools replies into the settings one scan works from.
 * scan_settings takes the page url from the frame tree reply and derives its lower-cased host. It
 * merges each matching per-host entry into a copy of the configuration, then reads the element
 * sets, signal switches and limits from that merged copy. Only cross_process_frames is read from
 * the unmerged configuration. Missing or wrongly typed members take fixed fallbacks through the
 * local readers, and the layout helpers give the viewport size, pixel ratio and clip.
 */
#include "tree/scan_config.hpp"

#include "core/text.hpp"
#include "tree/element_config.hpp"

namespace qv {

namespace {

const Json* object_member(const Json& obj, std::string_view key) {
  const Json* v = json_get(obj, key);
  return (v != nullptr && v->is_object()) ? v : nullptr;
}

// A null section yields the fallback, so callers can pass object_member's result directly when the
// section is absent or not an object.
bool read_bool(const Json* section, std::string_view key, bool fallback) {
  if (section == nullptr) return fallback;
  const Json* v = json_get(*section, key);
  return (v != nullptr && v->is_boolean()) ? v->get<bool>() : fallback;
}

double read_number(const Json* section, std::string_view key, double fallback) {
  if (section == nullptr) return fallback;
  const Json* v = json_get(*section, key);
  return (v != nullptr && v->is_number()) ? v->get<double>() : fallback;
}

}  // namespace

std::string page_url_from_frame_tree(const Json* result) {
  if (result == nullptr) return {};
  const Json* tree = object_member(*result, "frameTree");
  if (tree == nullptr) return {};
  const Json* frame = object_member(*tree, "frame");
  if (frame == nullptr) return {};
  const Json* url = json_get(*frame, "url");
  return (url != nullptr && url->is_string()) ? url->get<std::string>() : std::string();
}

std::string page_host(std::string_view url) {
  std::string_view s = url;
  size_t p = s.find("://");
  if (p != std::string_view::npos) {
    s = s.substr(p + 3);
    size_t q = s.find("://");
    if (q != std::string_view::npos) s = s.substr(0, q);
  }
  if (size_t q = s.find('/'); q != std::string_view::npos) s = s.substr(0, q);
  if (size_t q = s.rfind('@'); q != std::string_view::npos) s = s.substr(q + 1);
  if (size_t q = s.find(':'); q != std::string_view::npos) s = s.substr(0, q);
  return to_lower_unicode(s);
}

Json effective_config(const Json& config, std::string_view host) {
  Json eff = config;
  // Dropping the host table keeps it out of the merged result that later readers and callers see.
  if (eff.is_object()) eff.erase("hosts");
  const Json* hosts = config.is_object() ? object_member(config, "hosts") : nullptr;
  if (hosts == nullptr) return eff;
  for (auto it = hosts->begin(); it != hosts->end(); ++it) {
    std::string key = to_lower_unicode(it.key());
    bool match = host == key;
    // The size guard keeps the subtraction from underflowing. Example: host "a.example.com" (13)
    // with key "example.com" (11) gives dot 1, which is '.', so it matches; "badexample.com" gives
    // dot 2, which is 'd', so it does not.
    if (!match && host.size() > key.size()) {
      size_t dot = host.size() - key.size() - 1;
      match = host[dot] == '.' && host.substr(dot + 1) == key;
    }
    // Every matching entry is merged in turn, so a bare domain and a subdomain key can both apply.
    if (match) merge_json(eff, *it);
  }
  return eff;
}

ElementSets read_element_sets(const Json& effective) {
  ElementSets sets;
  sets.interactive_roles = string_set(effective, "interactive_roles");
  sets.landmark_roles = string_set(effective, "landmark_roles");
  sets.interactive_tags = string_set(effective, "interactive_tags");
  sets.landmark_tags = string_set(effective, "landmark_tags");
  sets.skip_tags = string_set(effective, "skip_tags");
  return sets;
}

ScanSignals read_signals(const Json& effective) {
  const Json* s = object_member(effective, "signals");
  ScanSignals out;
  out.ax_role = read_bool(s, "ax_role", true);
  out.is_clickable = read_bool(s, "is_clickable", true);
  out.interactive_tag = read_bool(s, "interactive_tag", true);
  out.cursor_pointer = read_bool(s, "cursor_pointer", true);
  out.focusable = read_bool(s, "focusable", false);
  return out;
}

ScanLimits read_limits(const Json& effective) {
  const Json* l = object_member(effective, "limits");
  ScanLimits out;
  out.max_elements = sat_u64(read_number(l, "max_elements", 300.0));
  out.max_name_chars = sat_u64(read_number(l, "max_name_chars", 90.0));
  out.max_text_chars = sat_u64(read_number(l, "max_text_chars", 140.0));
  out.max_href_chars = sat_u64(read_number(l, "max_href_chars", 60.0));
  out.min_width = read_number(l, "min_width", 2.0);
  out.min_height = read_number(l, "min_height", 2.0);
  out.viewport_margin = read_number(l, "viewport_margin", 0.0);
  return out;
}

bool cross_process_frames_enabled(const Json& config) {
  const Json* v = json_get(config, "cross_process_frames");
  // Stays on unless the member is a boolean false; a string "false" or the number 0 leaves it on.
  return !(v != nullptr && v->is_boolean() && !v->get<bool>());
}

ScanSettings scan_settings(const Json& config, const Json* frame_tree_result) {
  ScanSettings s;
  s.url = page_url_from_frame_tree(frame_tree_result);
  s.host = page_host(s.url);
  s.effective = effective_config(config, s.host);
  s.sets = read_element_sets(s.effective);
  s.signals = read_signals(s.effective);
  s.limits = read_limits(s.effective);
  s.cross_process_frames = cross_process_frames_enabled(config);
  return s;
}

LayoutMetrics layout_metrics_from_reply(const Json& reply) {
  // The static empty object keeps viewport non-null, so the readers below fall back to 1280 by
  // 800.
  static const Json kEmpty = Json::object();
  const Json* viewport = json_get(reply, "layoutViewport");
  if (viewport == nullptr) viewport = json_get(reply, "cssLayoutViewport");
  if (viewport == nullptr) viewport = &kEmpty;
  LayoutMetrics m;
  const Json* view_obj = viewport->is_object() ? viewport : nullptr;
  m.width = read_number(view_obj, "clientWidth", 1280.0);
  m.height = read_number(view_obj, "clientHeight", 800.0);
  // The ratio is layoutViewport width over CSS layout width. Example: 2560 / 1280 gives 2. Without
  // a cssLayoutViewport object, the divisor is m.width itself and the ratio is 1; a non-positive
  // divisor also gives 1.
  double divisor = read_number(object_member(reply, "cssLayoutViewport"), "clientWidth", m.width);
  m.dpr = divisor > 0.0 ? m.width / divisor : 1.0;
  return m;
}

ScanRect page_clip(double width, double height, double margin) {
  // Example: width 1280, height 800 and margin 10 give {-10, -10, 1300, 820}.
  return {-margin, -margin, width + 2.0 * margin, height + 2.0 * margin};
}

}  // namespace qv
