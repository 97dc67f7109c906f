#include "tree/noise.hpp"

#include <string_view>

#include "tree/occlusion.hpp"

namespace qv {
namespace {

constexpr int kNestedLinks = 64;   // walk to the interactive ancestor
constexpr int kReparentLinks = 200;  // walk to the nearest record that stays

bool bool_setting(const Json* section, std::string_view key) {
  if (!section) return true;
  const Json* v = json_get(*section, key);
  return v && v->is_boolean() ? v->get<bool>() : true;
}

bool never_dropped_tag(std::string_view tag) {
  return tag == "input" || tag == "select" || tag == "textarea";
}

bool generic_role(std::string_view role) {
  return role.empty() || role == "none" || role == "generic" || role == "presentation";
}

// The nearest interactive record among the first 64 parent records of r.
size_t interactive_ancestor(const std::vector<ScanElement>& records,
                            const std::vector<size_t>& parent, size_t r) {
  size_t cur = r;
  for (int link = 0; link < kNestedLinks; ++link) {
    const size_t p = parent[cur];
    if (p == kNoRecord || p == cur) return kNoRecord;
    if (records[p].kind == ElementKind::Interactive) return p;
    cur = p;
  }
  return kNoRecord;
}

// `r`, with its parent record `up` (null: none), inside the interactive
// record `a`.
bool nested_noise(const ScanElement& r, const ScanElement* up, const ScanElement& a, const NoiseSettings& s) {
  if (r.href && !(a.href && *a.href == *r.href)) return false;
  // A nameless control pressed for itself that stands under a line of
  // words telling where it is (an icon in a header cell), inside a box that
  // passes its presses on (a table that hears its cells), is no part of
  // that box.
  const bool placed = up != nullptr && up->kind == ElementKind::Landmark && !up->text.empty();
  // One that holds a value (an empty paragraph of an editable area) is a
  // field of its own.
  if (r.text.empty()) return s.drop_nested_unnamed && !r.value && !(placed && r.pressable && !a.pressable);
  return s.drop_nested_same_name && r.text == a.text;
}

}  // namespace

NoiseSettings noise_settings(const Json& config) {
  const Json* section = json_get(config, "noise");
  NoiseSettings s;
  s.enabled = bool_setting(section, "enabled");
  s.drop_nested_unnamed = bool_setting(section, "drop_nested_unnamed");
  s.drop_nested_same_name = bool_setting(section, "drop_nested_same_name");
  s.drop_unnamed_generic = bool_setting(section, "drop_unnamed_generic");
  return s;
}

uint64_t apply_noise_rules(std::vector<ScanElement>& records, const Json& config) {
  const NoiseSettings s = noise_settings(config);
  if (!s.enabled || records.empty() ||
      !(s.drop_nested_unnamed || s.drop_nested_same_name || s.drop_unnamed_generic))
    return 0;

  const std::vector<size_t> parent = parent_record_indices(records);
  std::vector<bool> flagged(records.size(), false);
  uint64_t dropped = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    const ScanElement& r = records[i];
    if (r.kind != ElementKind::Interactive || never_dropped_tag(r.tag)) continue;
    if (s.drop_unnamed_generic && r.text.empty() && !r.href && !r.value && !r.pressable && generic_role(r.role)) {
      flagged[i] = true;
      ++dropped;
      continue;
    }
    const size_t a = interactive_ancestor(records, parent, i);
    const ScanElement* up = parent[i] == kNoRecord || parent[i] == i ? nullptr : &records[parent[i]];
    if (a != kNoRecord && nested_noise(r, up, records[a], s)) {
      flagged[i] = true;
      ++dropped;
    }
  }

  // Every walk reads the parents as collected; the new values are written
  // once all walks are done.
  std::vector<int64_t> new_parent(records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    new_parent[i] = records[i].parent_node;
    if (flagged[i]) continue;
    int64_t value = -1;
    size_t cur = i;
    for (int link = 0; link < kReparentLinks; ++link) {
      const size_t p = parent[cur];
      if (p == kNoRecord || p == cur) break;
      if (!flagged[p]) {
        value = static_cast<int64_t>(records[p].node);
        break;
      }
      cur = p;
    }
    new_parent[i] = value;
  }
  for (size_t i = 0; i < records.size(); ++i) records[i].parent_node = new_parent[i];

  size_t out = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    if (flagged[i]) continue;
    if (out != i) records[out] = std::move(records[i]);
    ++out;
  }
  records.resize(out);
  return dropped;
}

}  // namespace qv
