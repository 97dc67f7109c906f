// Label cleaning, CSS numbers, inline tags and node texts.
#include <gtest/gtest.h>

#include <string>

#include "core/text.hpp"
#include "tree/collect.hpp"
#include "tree/snapshot_tables.hpp"
#include "tree/text_clean.hpp"

namespace qv {
namespace {

// Each case gives an input, the most characters to keep (n) and the expected result. White space
// folds to single spaces and the ends are trimmed. A cut ends in a mark that counts toward n, so
// "abcdef" at 5 keeps the four letters a to d plus the mark. Only an input that is blank or empty
// gives an empty result; "abc" at 0 still gives the mark.
TEST(ScanText, CleanText) {
  struct Case {
    std::string in;
    // The most characters, not bytes, that the result may hold, the mark of a cut included.
    uint64_t n;
    std::string out;
  } cases[] = {
      {"  Sign \n in  ", 90, "Sign in"},
      {"abcde", 5, "abcde"},
      {"abcdef", 5, "abcd\xE2\x80\xA6"},
      {"abc", 1, "\xE2\x80\xA6"},
      {"abc", 0, "\xE2\x80\xA6"},
      {"   ", 0, ""},
      {"", 3, ""},
      {"a\xC2\xA0\xE3\x80\x80" "b", 10, "a b"},  // NBSP and ideographic space are white space
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 4, "\xC3\xA9\xC3\xA9\xC3\xA9\xE2\x80\xA6"},
      {"ab cd", 3, "ab\xE2\x80\xA6"},  // the cut never keeps a trailing blank
      // Control characters show as U+FFFD; white-space ones fold as before.
      {std::string("a\x1c" "b\0c\x7f" "d", 7), 90, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c\xEF\xBF\xBD" "d"},
      {"a\xC2\x80" "b\xC2\x9F" "c\xC2\xA0" "d", 90, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c d"},
      {"a\xC2\x85\x0b\x0c" "b\x1f", 90, "a b\xEF\xBF\xBD"},
      {"\x01\x02\x03", 2, "\xEF\xBF\xBD\xE2\x80\xA6"},
  };
  // The message shows the input and its limit, so a failing case can be told from the others.
  for (const auto& c : cases) EXPECT_EQ(clean_text(c.in, c.n), c.out) << c.in << " @" << c.n;
  // One hundred letters cut at 90 hold exactly 90 characters, the mark among them, so the mark
  // takes the place of a letter rather than adding one.
  std::string cut = clean_text(std::string(100, 'x'), 90);
  EXPECT_EQ(char_count(cut), 90u);
}

// Counts characters that are not white space, so a character of several bytes counts once and a
// no-break space counts as none.
TEST(ScanText, VisibleChars) {
  EXPECT_EQ(visible_chars(""), 0u);
  EXPECT_EQ(visible_chars(" \n\t\xC2\xA0"), 0u);
  EXPECT_EQ(visible_chars(" \xE2\x86\x94 "), 1u);  // one fold mark, a character of three bytes
  EXPECT_EQ(visible_chars("a b\xE3\x80\x80" "c"), 3u);
}

// Only <, > and the double quote are escaped; & and the single quote pass as they are. Control
// characters, a newline among them, become U+FFFD, as the sixth case shows.
TEST(ScanText, MarkupText) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain text & more", "plain text & more"},
      {"q>FORGED</x", "q&gt;FORGED&lt;/x"},
      {"x\"role=\"link\"", "x&quot;role=&quot;link&quot;"},
      {"<b>Delete account</b>", "&lt;b&gt;Delete account&lt;/b&gt;"},
      {std::string("a\0b\x1c" "c\n\xC2\x9F" "d", 9), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c\xEF\xBF\xBD\xEF\xBF\xBD" "d"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80 'x'", "caf\xC3\xA9 \xF0\x9F\x98\x80 'x'"},
      {"", ""},
  };
  for (const auto& c : cases) {
    // The output starts non-empty, which shows the call appends to what is already there.
    std::string out = "=";
    append_markup_text(out, c.in);
    EXPECT_EQ(out, "=" + c.out) << c.in;
  }
}

// A leading number is read, with or without a px unit after it. An empty, unreadable or flagged
// value falls back to 1.0, while "12pxpx" still reads its leading 12.
TEST(ScanText, ParsePx) {
  struct Case {
    const char* in;
    double out;
  } cases[] = {{"1.5px", 1.5}, {" 2 px", 2.0}, {"0.04", 0.04}, {"", 1.0}, {"0.5 !important", 1.0},
               {"12pxpx", 12.0}, {"0px", 0.0}, {"auto", 1.0}};
  for (const auto& c : cases) EXPECT_EQ(parse_px(c.in), c.out) << c.in;
  // An infinite value is returned as it is rather than falling back to 1.0.
  EXPECT_TRUE(std::isinf(parse_px("INF")));
}

// Tags are matched in lower case only, and a link's tag is not an inline text tag. The lowering
// reaches letters beyond ASCII too.
TEST(ScanText, InlineTagsAndLowercase) {
  EXPECT_TRUE(is_inline_text_tag("span"));
  EXPECT_FALSE(is_inline_text_tag("SPAN"));
  EXPECT_FALSE(is_inline_text_tag("a"));
  EXPECT_EQ(lowercase_owned("Checkbox"), "checkbox");
  EXPECT_EQ(lowercase_owned("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");
}

// A snapshot of one document built from (parent, type, name, text) rows;
// every node gets a layout row whose text is its text (-1: none).
std::string tiny_snapshot(const std::vector<std::tuple<int, int, std::string, std::string>>& nodes) {
  // Each call appends a new string, even one already in the table, and returns its index.
  Json strings = Json::array();
  auto idx = [&](const std::string& s) {
    strings.push_back(s);
    return static_cast<int64_t>(strings.size() - 1);
  };
  // Column arrays, one entry per node, laid out the way the snapshot tables expect.
  Json parent = Json::array(), type = Json::array(), name = Json::array(), node_index = Json::array(),
       text = Json::array(), bounds = Json::array();
  for (size_t i = 0; i < nodes.size(); ++i) {
    const auto& [p, t, n, tx] = nodes[i];
    parent.push_back(p);
    type.push_back(t);
    name.push_back(idx(n));
    // Layout row i belongs to node i, so every node has a layout row.
    node_index.push_back(i);
    // An empty text is written as -1, meaning no text, rather than as the index of an empty
    // string.
    text.push_back(tx.empty() ? -1 : idx(tx));
    // Every node gets the same small box, so no node is left out for having no size.
    bounds.push_back(Json::array({0, 0, 10, 10}));
  }
  Json doc = {{"nodes", {{"parentIndex", parent}, {"nodeType", type}, {"nodeName", name}}},
              {"layout", {{"nodeIndex", node_index}, {"text", text}, {"bounds", bounds}}}};
  // The result is shaped as a snapshot reply: one document and the shared string table.
  return to_json_compact(Json{{"documents", Json::array({doc})}, {"strings", strings}});
}

// node_text of node 0 gathers the text of its inline children, but not of block children or links.
// White space inside and between pieces folds to one space and the ends are trimmed, so "Go "
// beside a link reads "Go".
TEST(ScanText, NodeText) {
  struct Case {
    const char* what;
    std::vector<std::tuple<int, int, std::string, std::string>> nodes;
    std::string text;
  } cases[] = {
      {"text then bold", {{-1, 1, "P", ""}, {0, 3, "#text", "Hello "}, {0, 1, "B", ""}, {2, 3, "#text", "world"}},
       "Hello world"},
      {"block child is not text", {{-1, 1, "DIV", ""}, {0, 1, "P", ""}, {1, 3, "#text", "inside"}}, ""},
      {"touching inline pieces",
       {{-1, 1, "SPAN", ""}, {0, 1, "SPAN", ""}, {1, 3, "#text", "Hello"}, {0, 1, "SPAN", ""}, {3, 3, "#text", "World"}},
       "HelloWorld"},
      {"link words left out", {{-1, 1, "P", ""}, {0, 3, "#text", "Go "}, {0, 1, "A", ""}, {2, 3, "#text", "there"}},
       "Go"},
      {"white-space-only text node", {{-1, 1, "P", ""}, {0, 3, "#text", " \n "}, {0, 3, "#text", "x"}}, "x"},
      // White space between inline pieces is one space, wherever it lies:
      // a text node of its own (as templates write it), the edge of an
      // inline child, the nodes a slot lays out.
      {"white-space node between pieces",
       {{-1, 1, "SPAN", ""}, {0, 1, "STRONG", ""}, {1, 3, "#text", "1"}, {0, 3, "#text", " "}, {0, 8, "#comment", ""},
        {0, 3, "#text", "item"}, {0, 8, "#comment", ""}, {0, 3, "#text", " left"}},
       "1 item left"},
      {"space at an inline child's edge",
       {{-1, 1, "SPAN", ""}, {0, 1, "SPAN", ""}, {1, 3, "#text", "6"}, {0, 1, "SPAN", ""}, {3, 3, "#text", " item\n left "}},
       "6 item left"},
      {"nodes a slot lays out",
       {{-1, 1, "SPAN", ""}, {0, 1, "SLOT", ""}, {1, 1, "STRONG", ""}, {2, 3, "#text", "5"}, {1, 3, "#text", " item left"}},
       "5 item left"},
      // A parent cycle (1 <-> 2) ends instead of recursing for ever.
      {"parent cycle", {{-1, 1, "P", ""}, {2, 1, "SPAN", ""}, {1, 1, "SPAN", ""}, {1, 3, "#text", "c"}}, ""},
  };
  // Each case gets a fresh snapshot and memo, so no text read in an earlier case carries over.
  for (const auto& c : cases) {
    SnapshotTables snap = parse_snapshot_reply(tiny_snapshot(c.nodes));
    ASSERT_TRUE(snap.valid);
    NodeTextMemo memo;
    EXPECT_EQ(node_text(snap, snap.documents[0], 0, memo), c.text) << c.what;
  }
  // The cycle's own members: each sees the other once, then stops.
  SnapshotTables snap = parse_snapshot_reply(tiny_snapshot(cases[8].nodes));
  NodeTextMemo memo;
  // Node 1's own text node, 3, is still read; going round the cycle adds nothing to it.
  EXPECT_EQ(node_text(snap, snap.documents[0], 1, memo), "c");
}

TEST(ScanText, DeepInlineNestingDoesNotExhaustTheStack) {
  // 200,000 nested spans around one text node, written directly as JSON.
  const int depth = 200000;
  std::string parents, types, names;
  // Node i hangs under node i - 1, so node 0 has parent -1. The last node is the text node, and
  // every other node is a SPAN.
  for (int i = 0; i <= depth; ++i) {
    const char* sep = i ? "," : "";
    parents += sep + std::to_string(i - 1);
    types += sep + std::string(i == depth ? "3" : "1");
    names += sep + std::string(i == depth ? "1" : "0");
  }
  // The single layout row points at the text node and gives it string 2.
  std::string text = "{\"documents\":[{\"nodes\":{\"parentIndex\":[" + parents + "],\"nodeType\":[" + types +
                     "],\"nodeName\":[" + names + "]},\"layout\":{\"nodeIndex\":[" + std::to_string(depth) +
                     "],\"text\":[2]}}],\"strings\":[\"SPAN\",\"#text\",\"deep\"]}";
  SnapshotTables snap = parse_snapshot_reply(text);
  NodeTextMemo memo;
  // The text lies 200,000 levels below the node read, so the walk down cannot take one stack frame
  // per level.
  EXPECT_EQ(node_text(snap, snap.documents[0], 0, memo), "deep");
}

TEST(ScanText, SnapshotTablesReadBadEntriesAsEmpty) {
  // A documents entry that is not an array leaves the reply invalid.
  SnapshotTables bad = parse_snapshot_reply("{\"documents\": 5}");
  EXPECT_FALSE(bad.valid);
  EXPECT_FALSE(parse_snapshot_reply("not json").valid);
  // A reply wrapped in "result" is still read. The parents 0.5 and the largest unsigned 64-bit
  // value read as -1, and the name index 9 lies past the string table. Two layout rows both name
  // node 0, and a bounds entry holds a text and lacks a fourth number.
  SnapshotTables snap = parse_snapshot_reply(
      R"({"result": {"documents": [{"nodes": {"parentIndex": [-1, 0.5, 18446744073709551615],
           "nodeName": [0, 1, 9]}, "layout": {"nodeIndex": [0, 0], "bounds": [[1, "x", 3]]}}, 7],
           "strings": ["A", 5]}})");
  ASSERT_TRUE(snap.valid);
  ASSERT_EQ(snap.documents.size(), 2u);
  const SnapshotDocument& d = snap.documents[0];
  EXPECT_EQ(d.parent, (std::vector<int64_t>{-1, -1, -1}));
  EXPECT_EQ(snap.str(0), "A");
  EXPECT_EQ(snap.str(1), "");  // not a text
  EXPECT_EQ(snap.str(9), "");
  // Node 0 has two layout rows; the first one found is kept.
  EXPECT_EQ(d.row_of(0), 0);   // the first of two rows
  // The text entry and the missing fourth entry both read as 0.
  EXPECT_EQ(d.bounds_of_row(0), (std::array<double, 4>{1, 0, 3, 0}));
  // The second document is the number 7, which reads as an empty document.
  EXPECT_EQ(snap.documents[1].dense_size, 0u);
}

TEST(ScanText, AccessibilityMap) {
  // Two entries share id 4, and the later one replaces the earlier. In its properties a second
  // "level" replaces the first, and an entry with no name is dropped, which leaves four. A
  // fractional id, an id past the signed 64-bit range and an entry that is not an object are
  // skipped, which leaves ids 4 and 6.
  AxNodeMap ax = parse_ax_tree_reply(R"({"nodes": [
      {"backendDOMNodeId": 4, "role": {"value": "button"}, "name": {"value": "Old"}},
      {"backendDOMNodeId": 4, "role": {"value": "link"}, "name": {"value": "New"}, "ignored": true,
       "properties": [{"name": "expanded", "value": {"type": "boolean", "value": true}},
                      {"name": "focusable", "value": 3}, {"name": "checked"},
                      {"name": "level", "value": {"value": 1}}, {"name": "level", "value": {"value": 2}},
                      {"value": {"value": true}}]},
      {"backendDOMNodeId": 5.5}, {"backendDOMNodeId": 9223372036854775808}, "junk",
      {"backendDOMNodeId": 6, "role": "button", "ignored": "yes"}]})");
  ASSERT_EQ(ax.size(), 2u);
  const AxNodeInfo& n = ax.at(4);
  EXPECT_EQ(n.role, "link");
  EXPECT_EQ(n.name, "New");
  EXPECT_TRUE(n.ignored);
  ASSERT_EQ(n.properties.size(), 4u);
  EXPECT_EQ(*n.property("expanded"), Json(true));
  EXPECT_TRUE(n.property("focusable")->is_null());
  EXPECT_TRUE(n.property("checked")->is_null());
  EXPECT_EQ(*n.property("level"), Json(2));
  // A role that is a plain string rather than an object reads as empty, and an "ignored" that is
  // not a boolean reads as false.
  EXPECT_EQ(ax.at(6).role, "");
  EXPECT_FALSE(ax.at(6).ignored);
  EXPECT_TRUE(parse_ax_tree_reply("[").empty());
}

// Half of a surrogate pair, as the browser writes a string a script cut,
// reads as U+FFFD; a reply that is not JSON otherwise is said to be so.
TEST(ScanText, RepliesWithLoneSurrogatesAreRead) {
  const std::string snap_text =
      R"({"documents":[{"nodes":{"nodeName":[0]}}],"strings":["DIV","cut \ud83d message","\udc00"]})";
  // The reply is read once with no padding and once with padding bytes past its end. The view
  // handed over stops at the reply's own length either way.
  for (size_t pad : {size_t{0}, kReplyParsePadding}) {
    std::string buffer = snap_text + std::string(pad, ' ');
    SnapshotTables snap = parse_snapshot_reply(std::string_view(buffer).substr(0, snap_text.size()), pad);
    ASSERT_TRUE(snap.valid);
    EXPECT_FALSE(snap.unreadable);
    EXPECT_EQ(snap.str(1), "cut \xEF\xBF\xBD message");
    EXPECT_EQ(snap.str(2), "\xEF\xBF\xBD");
    EXPECT_EQ(buffer.substr(0, snap_text.size()), snap_text);  // the reply itself is left as it came
  }
  struct Bad {
    const char* text;
    bool unreadable;
  } bad[] = {{"{\"documents\": 5}", false}, {"[]", false}, {"not json", true},
             {R"({"documents":[],"strings":["\ud800",]})", true}, {R"({"documents":[],"strings":["\x"]})", true}};
  for (const auto& b : bad) {
    SnapshotTables snap = parse_snapshot_reply(b.text);
    EXPECT_FALSE(snap.valid) << b.text;
    EXPECT_EQ(snap.unreadable, b.unreadable) << b.text;
  }

  // The flag starts true, so the check shows that the parse sets it false.
  bool unreadable = true;
  AxNodeMap ax = parse_ax_tree_reply(
      R"({"nodes":[{"backendDOMNodeId":4,"role":{"value":"button"},"name":{"value":"Send \ud800 now"}}]})", 0,
      &unreadable);
  EXPECT_FALSE(unreadable);
  EXPECT_EQ(ax.at(4).name, "Send \xEF\xBF\xBD now");
  // A trailing comma breaks the JSON: the map is empty and the flag is set.
  EXPECT_TRUE(parse_ax_tree_reply(R"({"nodes":[{"backendDOMNodeId":4,}]})", 0, &unreadable).empty());
  EXPECT_TRUE(unreadable);
  // JSON with no nodes key gives an empty map without being unreadable.
  EXPECT_TRUE(parse_ax_tree_reply(R"({"other":[]})", 0, &unreadable).empty());
  EXPECT_FALSE(unreadable);
}

TEST(ScanText, LargeAccessibilityTreeReadsAsTheWholeDoes) {
  // Over ten megabytes in the browser's layout; names that hold the text
  // between two nodes, and a node whose key comes again much later.
  std::string nodes;
  // The last node reuses key 7, so 90,000 nodes give 89,999 keys, and the later node wins. Every
  // thousandth name, starting at 1, holds escaped text that looks like the boundary between two
  // nodes.
  for (int i = 0; i < 90000; ++i) {
    if (i) nodes += ',';
    const int key = i == 89999 ? 7 : i;
    nodes += R"({"nodeId":")" + std::to_string(i) + R"(","ignored":false,"role":{"type":"role","value":"button"},)" +
             R"("name":{"type":"computedString","value":"Item )" + std::to_string(i) +
             (i % 1000 == 1 ? R"( },{\"nodeId\":\"x\"})" : "") +
             R"("},"properties":[{"name":"focusable","value":{"type":"booleanOrUndefined","value":true}}],)" +
             R"("childIds":[],"backendDOMNodeId":)" + std::to_string(key) + "}";
  }
  const std::string browser = R"({"nodes":[)" + nodes + "]}";
  ASSERT_GT(browser.size(), size_t{10} << 20);
  AxNodeMap sliced = parse_ax_tree_reply(browser);
  // The same nodes behind a leading key must give the same map as the reply laid out as the
  // browser sends it.
  AxNodeMap whole = parse_ax_tree_reply(R"({"other":1,"nodes":[)" + nodes + "]}");
  ASSERT_EQ(sliced.size(), 89999u);
  ASSERT_EQ(sliced.size(), whole.size());
  for (const auto& [key, info] : whole) {
    auto it = sliced.find(key);
    ASSERT_NE(it, sliced.end()) << key;
    EXPECT_EQ(it->second.name, info.name) << key;
    EXPECT_EQ(it->second.role, info.role);
    EXPECT_EQ(it->second.ignored, info.ignored);
    EXPECT_EQ(it->second.properties, info.properties);
  }
  EXPECT_EQ(sliced.at(7).name, "Item 89999");
  EXPECT_EQ(sliced.at(1001).name, R"(Item 1001 },{"nodeId":"x"})");
  // Half a surrogate pair in one slice leaves the others as they are.
  std::string cut = browser;
  // Swaps the ten characters "Item 45000" for the name and an escaped lone half of a surrogate
  // pair.
  const size_t at = cut.find("Item 45000\"");
  ASSERT_NE(at, std::string::npos);
  cut.replace(at, 10, "Item \\ud83d");
  bool unreadable = true;
  AxNodeMap mended = parse_ax_tree_reply(cut, 0, &unreadable);
  EXPECT_FALSE(unreadable);
  ASSERT_EQ(mended.size(), 89999u);
  EXPECT_EQ(mended.at(45000).name, "Item \xEF\xBF\xBD");
  EXPECT_EQ(mended.at(44999).name, "Item 44999");
  // A reply that breaks off is not read at all, as before.
  EXPECT_TRUE(parse_ax_tree_reply(browser.substr(0, browser.size() - 5000) + "]}").empty());
}

}  // namespace
}  // namespace qv
