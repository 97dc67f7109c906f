/*
 * Turns records whose center is painted over by a large, later-painted record in the same frame
 * into text, or marks them removed, and then drops every record marked removed. Occluders are
 * picked first by area against a fraction of the viewport read from the config. Every other record
 * is then tested against them, skipping pairs where one sits above the other in the parent chain.
 * That chain comes from record indices looked up by frame, document and node.
 */
#include "tree/occlusion.hpp"

#include <algorithm>
#include <unordered_map>

namespace qv {
namespace {

// A record's node is looked up by frame, document and node together.
struct NodeKey {
  uint64_t frame;
  uint64_t document;
  uint64_t node;
  bool operator==(const NodeKey&) const = default;
};

struct NodeKeyHash {
  size_t operator()(const NodeKey& k) const noexcept {
    uint64_t h = k.node * 0x9E3779B97F4A7C15ULL;
    h ^= (k.document + 0x632BE59BD9B4E019ULL + (h << 6) + (h >> 2));
    h ^= (k.frame + 0x85EBCA77C2B2AE63ULL + (h << 6) + (h >> 2));
    return static_cast<size_t>(h);
  }
};

// Ancestor walks stop after this many links; the record reached by the
// last link is not compared. Also ends walks around a cycle.
constexpr int kAncestorLinks = 40;

// Whether `target` is among the first 39 parent records above `from`.
bool is_ancestor(const std::vector<size_t>& parent, size_t from, size_t target) {
  size_t cur = from;
  for (int link = 1; link < kAncestorLinks; ++link) {
    cur = parent[cur];
    // A record without a parent record ends the walk early.
    if (cur == kNoRecord) return false;
    if (cur == target) return true;
  }
  return false;
}

bool covers(const ScanElement& o, double cx, double cy) {
  // Edges count as inside, so a center exactly on the right or bottom edge is covered.
  return o.x <= cx && cx <= o.x + o.w && o.y <= cy && cy <= o.y + o.h;
}

}  // namespace

std::vector<size_t> parent_record_indices(const std::vector<ScanElement>& records) {
  std::unordered_map<NodeKey, size_t, NodeKeyHash> by_node;
  by_node.reserve(records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    const auto& r = records[i];
    // Where two records share a key, the later index wins, so children link to the last such
    // record.
    by_node[NodeKey{r.frame, r.document, r.node}] = i;
  }
  std::vector<size_t> parent(records.size(), kNoRecord);
  for (size_t i = 0; i < records.size(); ++i) {
    const auto& r = records[i];
    // The parent key takes the child's own frame and document, so a parent in another frame or
    // document is never linked.
    auto it = by_node.find(NodeKey{r.frame, r.document, static_cast<uint64_t>(r.parent_node)});
    if (it != by_node.end()) parent[i] = it->second;
  }
  return parent;
}

OcclusionSettings occlusion_settings(const Json& config) {
  OcclusionSettings s;
  const Json* section = json_get(config, "occlusion");
  // A missing section, or keys of the wrong type, leave the defaults; the config can only turn
  // occlusion off, not on.
  if (!section) return s;
  if (const Json* v = json_get(*section, "enabled"); v && v->is_boolean() && !v->get<bool>())
    s.enabled = false;
  if (const Json* v = json_get(*section, "min_occluder_viewport_fraction"); v && v->is_number())
    s.min_occluder_viewport_fraction = v->get<double>();
  return s;
}

uint64_t apply_occlusion(std::vector<ScanElement>& records, double width, double height,
                         const Json& config) {
  const OcclusionSettings settings = occlusion_settings(config);
  uint64_t occluded = 0;
  if (settings.enabled) {
    // A fraction of 0.25 on a 1000 by 800 viewport makes any record of 200000 square pixels or
    // more an occluder.
    const double threshold = settings.min_occluder_viewport_fraction * width * height;
    std::vector<size_t> occluders;
    // What its scroll boxes hide wholly covers nothing.
    for (size_t i = 0; i < records.size(); ++i)
      if (!records[i].scrolled_out && records[i].w * records[i].h >= threshold) occluders.push_back(i);
    if (!occluders.empty()) {
      const std::vector<size_t> parent = parent_record_indices(records);
      std::vector<size_t> covered;
      for (size_t e = 0; e < records.size(); ++e) {
        const ScanElement& el = records[e];
        const double cx = el.x + el.w * 0.5;
        const double cy = el.y + el.h * 0.5;
        for (size_t o : occluders) {
          const ScanElement& oc = records[o];
          // Only an occluder painted strictly later can cover; an equal paint order does not.
          if (o == e || oc.frame != el.frame || oc.paint_order <= el.paint_order) continue;
          if (!covers(oc, cx, cy)) continue;
          // A container over its own child's center, or a child over its parent's, does not count
          // as covering.
          if (is_ancestor(parent, e, o) || is_ancestor(parent, o, e)) continue;
          covered.push_back(e);
          // One occluder is enough, and the break keeps an element from being listed twice.
          break;
        }
      }
      for (size_t e : covered) {
        ScanElement& el = records[e];
        if (el.kind == ElementKind::Interactive)
          el.kind = el.text.empty() ? ElementKind::Removed : ElementKind::Text;
      }
      // The count takes in covered records of every kind, though only interactive ones change.
      occluded = covered.size();
    }
  }
  // This runs even when occlusion is off, so records already marked removed are dropped as well.
  std::erase_if(records, [](const ScanElement& r) { return r.kind == ElementKind::Removed; });
  return occluded;
}

}  // namespace qv
