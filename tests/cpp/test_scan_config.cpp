// Element configuration, host rule, effective configuration, layout metrics.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tree/element_config.hpp"
#include "tree/scan_config.hpp"

namespace qv {
namespace {

namespace fs = std::filesystem;

// The built-in configuration text is parsed with `.value()` taken unchecked, so if that text fails
// to parse, every test that calls this helper fails.
Json builtin() { return parse_json(builtin_element_config_text()).value(); }

// Gives each test case its own temporary directory holding `tree/element.config.json`. Passing
// `write = false` leaves the file absent, which is the case of an overlay that does not exist. The
// destructor removes the whole directory when the block ends.
struct Overlay {
  fs::path dir;
  fs::path file;
  explicit Overlay(const std::string& text, bool write = true) {
    // The process id and the object's address together keep overlays that are alive at the same
    // time, in this process or in parallel test processes, out of each other's directories.
    dir = fs::temp_directory_path() / ("qv_scan_cfg_" + std::to_string(::getpid()) + "_" +
                                       std::to_string(reinterpret_cast<uintptr_t>(this)));
    fs::create_directories(dir / "tree");
    file = dir / "tree" / "element.config.json";
    // Binary mode writes the text byte for byte, so the invalid UTF-8 byte in a later case reaches
    // the file unchanged.
    if (write) std::ofstream(file, std::ios::binary) << text;
  }
  ~Overlay() { fs::remove_all(dir); }
};

struct Loaded {
  Json config;
  std::string err;
};

// Captures stderr around the load, so the tests can check the notice printed for an applied
// overlay or the "ignored" warning.
Loaded load(const Overlay& o) {
  testing::internal::CaptureStderr();
  Json c = load_element_config(o.file.string());
  return {std::move(c), testing::internal::GetCapturedStderr()};
}

TEST(ElementConfig, BuiltinDefaultShape) {
  Json c = builtin();
  std::vector<std::string> keys;
  // Iteration follows the built-in text's key order, so the comparison below also checks that
  // order.
  for (auto it = c.begin(); it != c.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"interactive_roles", "landmark_roles", "interactive_tags",
                                            "landmark_tags", "skip_tags", "signals", "limits", "occlusion",
                                            "noise", "cross_process_frames", "hosts"}));
  EXPECT_EQ(c["interactive_roles"].size(), 25u);
  EXPECT_EQ(c["landmark_roles"].size(), 28u);
  EXPECT_EQ(c["interactive_tags"].size(), 8u);
  EXPECT_EQ(c["landmark_tags"].size(), 24u);
  EXPECT_EQ(c["skip_tags"].size(), 25u);
  EXPECT_EQ(c["hosts"].size(), 2u);
  // The built-in noise section has no `drop_unnamed_generic` entry.
  EXPECT_FALSE(c["noise"].contains("drop_unnamed_generic"));
  ScanLimits l = read_limits(c);
  EXPECT_EQ(l.max_elements, 300u);
  EXPECT_EQ(l.max_name_chars, 90u);
  EXPECT_EQ(l.max_text_chars, 140u);
  EXPECT_EQ(l.max_href_chars, 60u);
}

TEST(ElementConfig, OverlayCases) {
  {
    // With no overlay file, the result equals the built-in config and nothing is printed.
    Overlay o("", false);
    Loaded r = load(o);
    EXPECT_EQ(r.config, builtin());
    EXPECT_EQ(r.err, "");
  }
  {
    Overlay o(R"({"limits": {"max_elements": 50}})");
    Loaded r = load(o);
    // Keys the overlay does not name keep their built-in values: max_name_chars stays 90 and
    // min_width stays 2.0.
    ScanLimits l = read_limits(r.config);
    EXPECT_EQ(l.max_elements, 50u);
    EXPECT_EQ(l.max_name_chars, 90u);
    EXPECT_EQ(l.min_width, 2.0);
    // An overlay that is read prints one line: two spaces, the path, then a newline.
    EXPECT_EQ(r.err, "  config overlay: " + o.file.string() + "\n");
  }
  {
    Overlay o(R"({"skip_tags": ["svg"]})");
    // Arrays replace the built-in array instead of extending it, so skip_tags becomes only `svg`.
    EXPECT_EQ(string_set(load(o).config, "skip_tags"), (TextSet{"svg"}));
  }
  {
    Overlay o(R"({"signals": {"focusable": "true"}})");
    // The string "true" is not read as a boolean, and focusable stays false.
    EXPECT_FALSE(read_signals(load(o).config).focusable);
  }
  {
    Overlay o(R"({"hosts": {"example.org": {"limits": {"max_elements": 7}}, "youtube.com": null}})");
    Json c = load(o).config;
    std::vector<std::string> hosts;
    for (auto it = c["hosts"].begin(); it != c["hosts"].end(); ++it) hosts.push_back(it.key());
    // The merged host object keeps the built-in keys first and adds the overlay's new key last.
    // The null overlay value replaces the youtube.com entry but keeps its key.
    EXPECT_EQ(hosts, (std::vector<std::string>{"youtube.com", "mail.google.com", "example.org"}));
    // The nulled built-in entry no longer changes anything.
    EXPECT_EQ(read_limits(effective_config(c, "www.youtube.com")).max_elements, 300u);
    EXPECT_EQ(read_limits(effective_config(c, "example.org")).max_elements, 7u);
  }
  {
    // A top-level array parses as valid JSON, so the overlay notice still prints, but nothing is
    // merged into the built-in config.
    Overlay o("[1, 2]");
    Loaded r = load(o);
    EXPECT_EQ(r.config, builtin());
    EXPECT_EQ(r.err, "  config overlay: " + o.file.string() + "\n");
  }
  // A trailing comma or trailing text makes the parse fail. The built-in config is kept, and a `!`
  // warning naming the file is printed, ending in a newline.
  for (const char* bad : {R"({"limits": {"max_elements": 5},})", R"({"a": 1} trailing)"}) {
    Overlay o(bad);
    Loaded r = load(o);
    EXPECT_EQ(r.config, builtin());
    std::string prefix = "  ! " + o.file.string() + " ignored: ";
    EXPECT_EQ(r.err.substr(0, prefix.size()), prefix) << bad;
    EXPECT_EQ(r.err.back(), '\n');
  }
  {
    Overlay o(std::string("{\"a\": \"\xff\"}"));  // not UTF-8: silently the default
    Loaded r = load(o);
    // Text that is not UTF-8 gives the default config with no message at all.
    EXPECT_EQ(r.config, builtin());
    EXPECT_EQ(r.err, "");
  }
}

TEST(ElementConfig, MergeRules) {
  Json target = parse_json(R"({"a": {"x": 1, "y": [1, 2]}, "b": 2, "c": {"k": 1}})").value();
  merge_json(target, parse_json(R"({"a": {"y": [3], "z": null}, "d": 4, "b": {"n": 1}, "c": 5})").value());
  // Traced: a.x stays, a.y is replaced by [3], and a.z is stored as null. The scalar b becomes an
  // object, the object c becomes the scalar 5, and the new key d is appended last.
  EXPECT_EQ(to_json_compact(target), R"({"a":{"x":1,"y":[3],"z":null},"b":{"n":1},"c":5,"d":4})");
  Json arr = Json::array({1});
  // Merging an object into a target that is not an object leaves the target unchanged.
  merge_json(arr, parse_json(R"({"a": 1})").value());
  EXPECT_EQ(arr, Json::array({1}));
}

TEST(ElementConfig, TypeRules) {
  struct Case {
    const char* limits;
    uint64_t max_name;
  } cases[] = {
      {R"({"max_name_chars": 12.9})", 12},
      {R"({"max_name_chars": -5})", 0},
      {R"({"max_name_chars": "300"})", 90},
      {R"({"max_name_chars": 1e30})", UINT64_MAX},
      {R"({"max_name_chars": null})", 90},
  };
  // Numbers are truncated (12.9 gives 12) and clamped at both ends (-5 gives 0, 1e30 gives
  // UINT64_MAX). A string or null falls back to the default of 90.
  for (const auto& c : cases) {
    Json cfg = Json::object();
    cfg["limits"] = parse_json(c.limits).value();
    EXPECT_EQ(read_limits(cfg).max_name_chars, c.max_name) << c.limits;
  }
  Json cfg = parse_json(R"({"limits": {"min_width": -1}, "signals": 3,
                            "interactive_roles": ["Button", "link", 7]})").value();
  // min_width is taken as given, with no clamp, so -1 stays -1.
  EXPECT_EQ(read_limits(cfg).min_width, -1.0);
  // A signals value that is not an object gives the defaults: every signal on except focusable.
  ScanSignals s = read_signals(cfg);
  EXPECT_TRUE(s.ax_role && s.is_clickable && s.interactive_tag && s.cursor_pointer && !s.focusable);
  ElementSets sets = read_element_sets(cfg);
  // Entries that are not strings are dropped, and case is kept as written. A set whose key is
  // missing comes back empty rather than falling back to the built-in list.
  EXPECT_EQ(sets.interactive_roles, (TextSet{"Button", "link"}));
  EXPECT_TRUE(sets.interactive_tags.empty());
}

TEST(ScanConfig, PageHost) {
  struct Case {
    const char* url;
    const char* host;
  } cases[] = {
      {"https://User@Docs.Example.COM:8443/path?q=1", "docs.example.com"},
      {"about:blank", "about"},
      {"data:text/html,<p>hi</p>", "data"},
      {"chrome://newtab/", "newtab"},
      {"file:///tmp/a.html", ""},
      {"https://a.example/r?next=https://b.example/x", "a.example"},
      {"http://[::1]:8080/", "["},
      {"", ""},
  };
  // The host is lowercased, and the user info and port are stripped. A scheme without `//` yields
  // the scheme itself, and a file URL yields an empty host. A URL inside the query is ignored. For
  // the IPv6 literal, the cut at the first colon leaves `[`.
  for (const auto& c : cases) EXPECT_EQ(page_host(c.url), c.host) << c.url;
}

TEST(ScanConfig, HostEntriesMatch) {
  // Keys match case-insensitively, either the whole host or a suffix after a dot. So `lpha.beta`
  // and the key with a trailing dot do not match, and the string entry is skipped.
  Json cfg = parse_json(R"({"limits": {"max_elements": 1}, "hosts": {
      "docs.alpha.beta": {"limits": {"max_text_chars": 2}},
      "Alpha.Beta": {"limits": {"max_href_chars": 3}},
      "BETA": {"limits": {"max_name_chars": 4}},
      "lpha.beta": {"limits": {"max_elements": 99}},
      "docs.alpha.beta.": {"limits": {"max_elements": 98}},
      "beta.": "not an object",
      "alpha.beta": {"limits": {"max_text_chars": 5}, "cross_process_frames": false}}})").value();
  Json eff = effective_config(cfg, "docs.alpha.beta");
  EXPECT_FALSE(eff.contains("hosts"));
  ScanLimits l = read_limits(eff);
  EXPECT_EQ(l.max_elements, 1u);
  EXPECT_EQ(l.max_text_chars, 5u);  // the later match wins
  EXPECT_EQ(l.max_href_chars, 3u);
  EXPECT_EQ(l.max_name_chars, 4u);
  // The flag is read from the top level, not from host entries. Only a boolean false turns it off;
  // the number 0 leaves it on.
  EXPECT_TRUE(cross_process_frames_enabled(cfg));
  EXPECT_FALSE(cross_process_frames_enabled(parse_json(R"({"cross_process_frames": false})").value()));
  EXPECT_TRUE(cross_process_frames_enabled(parse_json(R"({"cross_process_frames": 0})").value()));

  Json empty_key = parse_json(R"({"hosts": {"": {"limits": {"max_elements": 5}}}})").value();
  // An empty key matches the empty host and `host.`, whose part after the last dot is empty, but
  // not `host`. In that case read_limits falls back to the default of 300.
  EXPECT_EQ(read_limits(effective_config(empty_key, "")).max_elements, 5u);
  EXPECT_EQ(read_limits(effective_config(empty_key, "host.")).max_elements, 5u);
  EXPECT_EQ(read_limits(effective_config(empty_key, "host")).max_elements, 300u);

  Json builtin_cfg = builtin();
  ScanSettings yt = scan_settings(
      builtin_cfg, &(const Json&)parse_json(R"({"frameTree": {"frame": {"url": "https://www.youtube.com/watch"}}})")
                         .value());
  EXPECT_EQ(yt.host, "www.youtube.com");
  EXPECT_FALSE(yt.signals.cursor_pointer);
  EXPECT_EQ(yt.limits.max_elements, 200u);
  EXPECT_EQ(builtin_cfg["hosts"].size(), 2u);  // the stored configuration is untouched
}

TEST(ScanConfig, FrameTreeUrl) {
  struct Case {
    const char* reply;
    const char* url;
  } cases[] = {
      {R"({"frameTree": {"frame": {"url": "https://a.b/"}}})", "https://a.b/"},
      {R"({"frameTree": {"frame": {"url": 5}}})", ""},
      {R"({"frameTree": []})", ""},
      {R"([])", ""},
  };
  for (const auto& c : cases) {
    // A url that is not a string, a frameTree that is not an object, and a reply that is not an
    // object all yield an empty string, as does a null reply pointer.
    Json r = parse_json(c.reply).value();
    EXPECT_EQ(page_url_from_frame_tree(&r), c.url) << c.reply;
  }
  EXPECT_EQ(page_url_from_frame_tree(nullptr), "");
}

// The dpr is layoutViewport.clientWidth divided by cssLayoutViewport.clientWidth (2560 / 1280 =
// 2). Without layoutViewport, the CSS sizes are used with a dpr of 1. With no usable width at all,
// the size is 1280 x 800. A CSS width of 0 gives a dpr of 1, and a layout width of 0 gives 0 / 800
// = 0.
TEST(ScanConfig, LayoutMetrics) {
  struct Case {
    const char* reply;
    double w, h, dpr;
  } cases[] = {
      {R"({"layoutViewport": {"clientWidth": 2560, "clientHeight": 1440}, "cssLayoutViewport": {"clientWidth": 1280}})",
       2560, 1440, 2.0},
      {R"({"cssLayoutViewport": {"clientWidth": 1280, "clientHeight": 720}})", 1280, 720, 1.0},
      {R"({})", 1280, 800, 1.0},
      {R"({"layoutViewport": {"clientWidth": 1280, "clientHeight": 800}, "cssLayoutViewport": {"clientWidth": 0}})",
       1280, 800, 1.0},
      {R"({"layoutViewport": null, "cssLayoutViewport": {"clientWidth": 640}})", 1280, 800, 2.0},
      {R"({"layoutViewport": {"clientWidth": 0, "clientHeight": 10}, "cssLayoutViewport": {"clientWidth": 800}})",
       0, 10, 0.0},
      {R"({"layoutViewport": {"clientWidth": 1920, "clientHeight": 1080}, "cssLayoutViewport": {"clientWidth": 1536}})",
       1920, 1080, 1.25},
  };
  for (const auto& c : cases) {
    LayoutMetrics m = layout_metrics_from_reply(parse_json(c.reply).value());
    EXPECT_EQ(m.width, c.w) << c.reply;
    EXPECT_EQ(m.height, c.h) << c.reply;
    EXPECT_EQ(m.dpr, c.dpr) << c.reply;
  }
  LayoutMetrics odd = layout_metrics_from_reply(parse_json(
      R"({"layoutViewport": {"clientWidth": 1366, "clientHeight": 1}, "cssLayoutViewport": {"clientWidth": 1093}})").value());
  // The quotient is not rounded; 1366 / 1093 is kept exactly as computed.
  EXPECT_EQ(odd.dpr, 1366.0 / 1093.0);
}

TEST(ScanConfig, PageClip) {
  ScanRect grown = page_clip(1280, 800, 20);
  // A margin of 20 widens each side: the clip starts at -20 and the width grows by 40 to 1320. A
  // negative margin shrinks the clip the same way.
  EXPECT_EQ((std::vector<double>{grown.x, grown.y, grown.w, grown.h}), (std::vector<double>{-20, -20, 1320, 840}));
  ScanRect shrunk = page_clip(1280, 800, -10);
  EXPECT_EQ((std::vector<double>{shrunk.x, shrunk.y, shrunk.w, shrunk.h}), (std::vector<double>{10, 10, 1260, 780}));
}

}  // namespace
}  // namespace qv
