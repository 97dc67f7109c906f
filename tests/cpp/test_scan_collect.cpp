// Element collection on hand-built snapshots: signals, vetoes, visibility,
// sizes, clipping, labels, attributes, nested documents, scrolling ancestors.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "snapshot_builder.hpp"
#include "tree/collect.hpp"
#include "tree/element_config.hpp"
#include "tree/scan_config.hpp"

namespace qv {
namespace {

// Collected holds what one run fills: the kept records, every node's full box keyed by backend id
// (node index plus one, as boxes.at(3) for node 2 shows), and the part of each frame owner left in
// view when the snapshot lacks the frame's document.
struct Collected {
  std::vector<ScanElement> records;
  NodeBoxes boxes;
  FrameViews views;
};

// collect parses the built-in element config and lets tweak change the JSON before scan_settings
// reads it, so a case can switch a signal off. It then builds and parses the snapshot and collects
// with a 1280 by 800 viewport as both clip rectangles. The default accessibility tree has no
// nodes, so no role or state is reported.
Collected collect(const std::vector<DocSpec>& docs, const std::string& ax_json = "{\"nodes\": []}",
            const std::function<void(Json&)>& tweak = nullptr, const PressHints* hints = nullptr) {
  Json cfg = parse_json(builtin_element_config_text()).value();
  if (tweak) tweak(cfg);
  ScanSettings s = scan_settings(cfg, nullptr);
  SnapshotTables snap = parse_snapshot_reply(make_snapshot(docs));
  AxNodeMap ax = parse_ax_tree_reply(ax_json);
  Collected r;
  const ScanRect clip = page_clip(1280, 800, 0);
  collect_session_elements(snap, 0, clip, clip, 0, 0, ax, s.sets, s.signals, s.limits, r.records, r.boxes, {},
                           &r.views, hints);
  return r;
}

// node scans the records for one node index in one document and gives nullptr when it got none,
// which the tests read as left out.
const ScanElement* node(const Collected& r, uint64_t n, uint64_t doc = 0) {
  for (const auto& e : r.records)
    if (e.node == n && e.document == doc) return &e;
  return nullptr;
}

TEST(ScanCollect, KindsAndVisibility) {
  // with_style gives a text DIV that differs from the plain case in one computed-style column
  // only.
  auto with_style = [](size_t col, const std::string& v) {
    NodeSpec n{.name = "DIV", .text = "Some text"};
    n.styles[col] = v;
    return n;
  };
  const std::string disabled_ax =
      R"({"nodes": [{"backendDOMNodeId": 3, "role": {"value": "button"}, "properties": [{"name": "disabled", "value": {"value": "true"}}]}]})";
  const std::string ignored_ax = R"({"nodes": [{"backendDOMNodeId": 3, "role": {"value": "button"}, "ignored": true}]})";
  struct Case {
    const char* what;
    NodeSpec el;
    std::string ax;
    std::optional<char> kind;  // nullopt: no record
    std::function<void(Json&)> tweak;
  } cases[] = {
      {"ignored role, button tag", NodeSpec{.name = "BUTTON", .text = "Go"}, ignored_ax, 'a'},
      {"ignored role alone", NodeSpec{.name = "DIV", .text = "Go"}, ignored_ax, 't'},
      {"disabled button", NodeSpec{.name = "BUTTON", .text = "Save"}, disabled_ax, 't'},
      {"pointer-events none", with_style(kStylePointerEvents, "none"), "", 't'},
      {"cursor pointer", with_style(kStyleCursor, "pointer"), "", 'a'},
      {"cursor pointer, signal off", with_style(kStyleCursor, "pointer"), "", 't',
       [](Json& c) { c["signals"]["cursor_pointer"] = false; }},
      {"clickable", NodeSpec{.name = "DIV", .text = "x", .clickable = true}, "", 'a'},
      {"skip tag", NodeSpec{.name = "SCRIPT", .text = "x", .clickable = true}, "", std::nullopt},
      {"no layout row", NodeSpec{.name = "BUTTON", .layout = false}, "", std::nullopt},
      {"landmark without text", NodeSpec{.name = "NAV"}, "", 'l'},
      {"plain div without text", NodeSpec{.name = "DIV"}, "", std::nullopt},
      {"exactly min width", NodeSpec{.name = "BUTTON", .bounds = {10, 10, 2, 20}}, "", 'a'},
      {"below min width", NodeSpec{.name = "BUTTON", .bounds = {10, 10, 1.5, 20}}, "", std::nullopt},
      {"opacity 0.04", with_style(kStyleOpacity, "0.04"), "", std::nullopt},
      {"opacity 0.05", with_style(kStyleOpacity, "0.05"), "", 't'},
      {"opacity unparsable", with_style(kStyleOpacity, "calc(x)"), "", 't'},
      {"visibility hidden", with_style(kStyleVisibility, "hidden"), "", std::nullopt},
      {"visibility collapse", with_style(kStyleVisibility, "collapse"), "", 't'},
      {"outside the viewport", NodeSpec{.name = "BUTTON", .bounds = {10, 900, 50, 20}}, "", std::nullopt},
      // A disabled field that holds text shows it; one that holds none is left out as before.
      {"disabled field holding text", NodeSpec{.name = "TEXTAREA", .input_value = "Saved"}, disabled_ax, 'a'},
      {"disabled empty field", NodeSpec{.name = "INPUT", .input_value = ""}, disabled_ax, std::nullopt},
      {"disabled checkbox", NodeSpec{.name = "INPUT", .attrs = {{"type", "checkbox"}}, .input_value = "on"},
       disabled_ax, std::nullopt},
      // A picture stands by its alt text; a decorative one is left out.
      {"picture with alt text", NodeSpec{.name = "IMG", .attrs = {{"alt", "Chicken"}}}, "", 't'},
      {"decorative picture", NodeSpec{.name = "IMG", .attrs = {{"alt", " "}}}, "", std::nullopt},
  };
  // An empty ax stands for the default tree, since an empty string is no JSON; an empty tweak is
  // skipped inside collect.
  for (const auto& c : cases) {
    Collected r = collect({page_with(c.el)}, c.ax.empty() ? "{\"nodes\": []}" : c.ax, c.tweak);
    const ScanElement* e = node(r, 2);
    // ASSERT returns on a mismatch, so *c.kind below is read only when a record and an expected
    // kind both exist.
    ASSERT_EQ(e != nullptr, c.kind.has_value()) << c.what;
    if (e) {
      EXPECT_EQ(static_cast<char>(e->kind), *c.kind) << c.what;
      // Only the disabled text area holding text keeps the disabled flag; the disabled button
      // becomes text with the flag unset.
      EXPECT_EQ(e->disabled, std::string_view(c.what) == "disabled field holding text") << c.what;
    }
  }
}

// The upper-case TYPE attribute is not read as type, and of the two lower-case type attributes the
// first is kept. Text is cut to 90 characters and the value to 40, the last character being the
// ellipsis U+2026; an expanded given as JSON false gives 0.
TEST(ScanCollect, LabelsAttributesAndStates) {
  NodeSpec input{.name = "INPUT",
                 .attrs = {{"TYPE", "x"}, {"type", "Check\nBox"}, {"href", "  /a  b  "}, {"type", "later"}},
                 .bounds = {-50, 10, 100, 20},
                 .input_value = std::string(50, 'v')};
  // The accessibility entry for backend id 3 carries a 100-character name, past the text limit,
  // and reports the node checked, not expanded and editable as plaintext.
  const std::string ax = R"({"nodes": [{"backendDOMNodeId": 3, "role": {"value": "checkbox"}, "name": {"value": ")" +
                         std::string(100, 'n') +
                         R"("}, "properties": [{"name": "checked", "value": {"value": "true"}},
                            {"name": "expanded", "value": {"value": false}}, {"name": "editable", "value": {"value": "plaintext"}}]}]})";
  Collected r = collect({page_with(input)}, ax);
  const ScanElement* e = node(r, 2);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->text, std::string(89, 'n') + "\xE2\x80\xA6");
  EXPECT_EQ(e->input_type, "check box");  // lower-cased, white space folded
  EXPECT_EQ(e->href, "/a b");
  EXPECT_EQ(e->value, std::string(39, 'v') + "\xE2\x80\xA6");
  EXPECT_TRUE(e->checked);
  EXPECT_EQ(e->expanded, 0);
  EXPECT_FALSE(e->editable);  // only true or "true" count
  EXPECT_EQ(e->role, "checkbox");
  // Half outside the viewport: only the visible part; node_boxes keeps it all.
  EXPECT_EQ(e->x, 0);
  EXPECT_EQ(e->w, 50);
  EXPECT_EQ(r.boxes.at(3).x, -50);
  EXPECT_EQ(r.boxes.at(3).w, 100);
  EXPECT_EQ(e->parent_node, 1);
  EXPECT_EQ(e->paint_order, 2);
}

// The type is matched in any case, as PassWord shows. A password field never keeps its value, and
// filled is set only when it held a non-empty one. A text field keeps its value and leaves filled
// unset, so filled marks hidden password content alone.
TEST(ScanCollect, PasswordValuesAreNeverKept) {
  struct Case {
    const char* type;
    std::optional<std::string> value;
    std::optional<std::string> kept;
    bool filled;
  } cases[] = {
      {"password", std::string("Hunter2-Secret"), std::nullopt, true},
      {"PassWord", std::string("x"), std::nullopt, true},
      {"password", std::string(""), std::nullopt, false},
      {"password", std::nullopt, std::nullopt, false},
      {"text", std::string("Ada"), std::string("Ada"), false},
  };
  for (const auto& c : cases) {
    NodeSpec input{.name = "INPUT", .attrs = {{"type", c.type}}, .input_value = c.value};
    Collected r = collect({page_with(input)});
    const ScanElement* e = node(r, 2);
    ASSERT_NE(e, nullptr) << c.type;
    EXPECT_EQ(e->value, c.kept) << c.type;
    EXPECT_EQ(e->filled, c.filled) << c.type;
  }
}

// What a field holds shows as its value: a text area's text, an editable
// area's text (its blocks apart, its inline runs joined), a chosen option.
TEST(ScanCollect, WhatFieldsHold) {
  // text_node makes a text node (type 3) under the given parent; area makes a clickable DIV, so it
  // gets a record even when it holds no text.
  auto text_node = [](int parent, const char* v) {
    return NodeSpec{.parent = parent, .type = 3, .name = "#text", .node_value = std::string(v)};
  };
  auto area = [](std::vector<std::pair<std::string, std::string>> attrs) {
    return NodeSpec{.name = "DIV", .attrs = std::move(attrs), .clickable = true};
  };
  const std::vector<std::pair<std::string, std::string>> editable{{"contenteditable", "true"}};
  // In the editable area, node 3 is text, node 4 a block DIV holding text 5, and node 6 an inline
  // B holding text 7. The block's text is set apart by a space and the inline run is joined,
  // giving "Typed second line". An empty contenteditable counts as editable and FALSE does not; an
  // empty text area keeps an empty value, not none.
  struct Case {
    const char* what;
    NodeSpec el;
    std::vector<NodeSpec> children;
    std::optional<std::string> value;
    bool filled = false;
    bool selected = false;
  } cases[] = {
      {"text area", NodeSpec{.name = "TEXTAREA", .text_value = std::string("Line one\n  two")}, {},
       std::string("Line one two")},
      {"long text area", NodeSpec{.name = "TEXTAREA", .text_value = std::string(50, 't')}, {},
       std::string(39, 't') + "\xE2\x80\xA6"},
      {"empty text area", NodeSpec{.name = "TEXTAREA", .text_value = std::string()}, {}, std::string()},
      {"password text area", NodeSpec{.name = "TEXTAREA", .attrs = {{"type", "password"}},
                                      .text_value = std::string("Hunter2")}, {}, std::nullopt, true},
      {"editable area", area(editable),
       {text_node(2, "Typed "), NodeSpec{.parent = 2, .name = "DIV"}, text_node(4, "second"),
        NodeSpec{.parent = 2, .name = "B"}, text_node(6, "line")},
       std::string("Typed second line")},
      {"inline runs", area({{"contenteditable", "plaintext-only"}}),
       {text_node(2, "foo"), NodeSpec{.parent = 2, .name = "SPAN"}, text_node(4, "bar")}, std::string("foobar")},
      {"empty editable area", area({{"contenteditable", ""}}), {}, std::string()},
      {"not editable", area({{"contenteditable", "FALSE"}}), {text_node(2, "words")}, std::nullopt},
      {"password editable area", area({{"contenteditable", "true"}, {"type", "password"}}),
       {text_node(2, "secret")}, std::nullopt, true},
      {"chosen option", NodeSpec{.name = "OPTION", .clickable = true, .option_selected = true}, {}, std::nullopt,
       false, true},
      {"option", NodeSpec{.name = "OPTION", .clickable = true}, {}, std::nullopt},
  };
  // The element under test is node 2 in every case; its children follow as nodes 3 and on.
  for (const auto& c : cases) {
    Collected r = collect({page_with(c.el, c.children)});
    const ScanElement* e = node(r, 2);
    ASSERT_NE(e, nullptr) << c.what;
    EXPECT_EQ(e->value, c.value) << c.what;
    EXPECT_EQ(e->filled, c.filled) << c.what;
    EXPECT_EQ(e->selected, c.selected) << c.what;
  }
}

// A code editor is named by its root, an editable area the browser edits as
// plain text whose input the page hears first, and every line of it is named
// as lying in one; notes the browser edits as rich text are none, nor are
// notes it edits as plain text with no listener of the page's on their
// root, nor an island in an editor.
TEST(ScanCollect, ACodeEditorIsNamedByItsRoot) {
  // The root is node 2 (backend id 3) and its line node 3 (backend id 4), holding text node 4;
  // hints.before_input holds the backend ids found with a beforeinput listener of their own. In
  // the last case the line is editable false with no editing reported, so only the root is named.
  struct Case {
    const char* what;
    const char* root_editing;
    const char* line_editing;  // "" for none reported
    const char* line_editable;  // the line's own "contenteditable", "" for none
    bool root_hears;            // the root listens for "beforeinput" of its own
    bool root, line;
  } cases[] = {
      {"a CodeMirror 6 editor", "plaintext", "plaintext", "", true, true, true},
      {"notes made plaintext-only", "plaintext", "plaintext", "", false, false, false},
      {"notes in a fixed-width font", "richtext", "richtext", "", true, false, false},
      {"an island in a code editor", "plaintext", "", "false", true, true, false},
  };
  for (const auto& c : cases) {
    NodeSpec root{.name = "DIV", .attrs = {{"contenteditable", "true"}}, .clickable = true};
    NodeSpec line{.parent = 2, .name = "DIV", .clickable = true};
    if (*c.line_editable) line.attrs = {{"contenteditable", c.line_editable}};
    // editing writes one accessibility entry, with an editable property only when how is not
    // empty.
    const auto editing = [](int backend, const char* how) {
      return std::string(R"({"backendDOMNodeId": )") + std::to_string(backend) +
             (*how ? std::string(R"(, "properties": [{"name": "editable", "value": {"value": ")") + how + R"("}}]})"
                   : std::string("}"));
    };
    const std::string ax = "{\"nodes\": [" + editing(3, c.root_editing) + ", " + editing(4, c.line_editing) + "]}";
    PressHints hints;
    if (c.root_hears) hints.before_input.insert(3);
    Collected r = collect({page_with(root, {line, NodeSpec{.parent = 3, .type = 3, .name = "#text",
                                                          .node_value = std::string("def f():")}})},
                          ax, nullptr, &hints);
    const ScanElement* e = node(r, 2);
    const ScanElement* l = node(r, 3);
    ASSERT_NE(e, nullptr) << c.what;
    ASSERT_NE(l, nullptr) << c.what;
    EXPECT_EQ(e->code_editor, c.root) << c.what;
    EXPECT_EQ(l->code_editor, c.line) << c.what;
  }
}

// The paragraph takes the text of its inline B and of the clickable span, but not of the link,
// which keeps a record of its own; the span keeps one too. Text lying directly in body gets its
// own record, placed last.
TEST(ScanCollect, AbsorptionAndLooseText) {
  // p(2) holds text(3), b(4) > text(5), a(6) > text(7), span clickable(8) > text(9)
  DocSpec d = page_with(NodeSpec{.name = "P"},
                        {NodeSpec{.parent = 2, .type = 3, .name = "#text", .text = "Hello "},
                         NodeSpec{.parent = 2, .name = "B"},
                         NodeSpec{.parent = 4, .type = 3, .name = "#text", .text = "bold"},
                         NodeSpec{.parent = 2, .name = "A"},
                         NodeSpec{.parent = 6, .type = 3, .name = "#text", .text = "link"},
                         NodeSpec{.parent = 2, .name = "SPAN", .clickable = true},
                         NodeSpec{.parent = 8, .type = 3, .name = "#text", .text = "click"},
                         NodeSpec{.parent = 1, .type = 3, .name = "#text", .text = "loose"}});
  Collected r = collect({d});
  ASSERT_NE(node(r, 2), nullptr);
  EXPECT_EQ(node(r, 2)->text, "Hello boldclick");  // inline children count whatever their interactivity
  EXPECT_EQ(node(r, 4), nullptr);   // absorbed
  EXPECT_EQ(node(r, 5), nullptr);
  ASSERT_NE(node(r, 6), nullptr);   // the link has its own record
  EXPECT_EQ(node(r, 6)->kind, ElementKind::Interactive);
  ASSERT_NE(node(r, 8), nullptr);   // a clickable span is not absorbed
  EXPECT_EQ(node(r, 8)->kind, ElementKind::Interactive);
  EXPECT_EQ(node(r, 0), nullptr);   // html and body give no record
  EXPECT_EQ(node(r, 1), nullptr);
  ASSERT_NE(node(r, 10), nullptr);  // text directly in body
  EXPECT_EQ(node(r, 10)->tag, "#text");
  EXPECT_EQ(node(r, 10)->parent_node, 1);
  EXPECT_EQ(r.records.back().node, 10u);  // pass-2 records come last
}

// Each document's iframe (node 1) comes before its button (node 2), so deeper documents are
// recorded first, giving 8 down to 0. Documents 9 and 10 give no button, so descent stops eight
// levels below the top.
TEST(ScanCollect, NestedDocumentsStopBelowEightLevels) {
  // Document k holds an iframe showing document k + 1, and a button.
  std::vector<DocSpec> docs;
  for (int k = 0; k < 11; ++k) {
    DocSpec d;
    d.nodes = {NodeSpec{.parent = -1, .name = "HTML", .bounds = {0, 0, 1280, 800}},
               NodeSpec{.parent = 0, .name = "IFRAME", .bounds = {0, 0, 1280, 800}, .content_doc = k + 1},
               NodeSpec{.parent = 0, .name = "BUTTON", .bounds = {0, 0, 50, 20}}};
    // The last document's frame shows nothing, which ends the chain.
    if (k == 10) d.nodes[1].content_doc = -1;
    docs.push_back(d);
  }
  Collected r = collect(docs);
  std::vector<uint64_t> with_button;
  for (const auto& e : r.records)
    if (e.tag == "button") with_button.push_back(e.document);
  EXPECT_EQ(with_button, (std::vector<uint64_t>{8, 7, 6, 5, 4, 3, 2, 1, 0}));
}

// The frame's content starts inside its 10 px left and top borders, at (110, 110), and the child
// document is scrolled by 100. The first button spans y 100 to 140 and keeps 110 to 140, so h is
// 30. The second lands at 110 + 300 - 100 = 310.
TEST(ScanCollect, ChildDocumentOffsetAndBorders) {
  DocSpec top = page_with(NodeSpec{.name = "IFRAME", .bounds = {100, 100, 220, 120}, .content_doc = 1});
  top.nodes[2].styles[kStyleBorderLeft] = "10px";
  top.nodes[2].styles[kStyleBorderTop] = "10px";
  DocSpec child;
  child.sy = 100;
  child.nodes = {NodeSpec{.parent = -1, .name = "HTML", .bounds = {0, 0, 200, 400}},
                 NodeSpec{.parent = 0, .name = "BUTTON", .bounds = {0, 90, 50, 40}},
                 NodeSpec{.parent = 0, .name = "BUTTON", .bounds = {0, 300, 50, 20}}};
  Collected r = collect({top, child});
  const ScanElement* b = node(r, 1, 1);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->x, 110);
  EXPECT_EQ(b->y, 110);  // laid out at 110 + 90 - 100 = 100, cut to the inner top edge
  EXPECT_EQ(b->h, 30);
  EXPECT_EQ(node(r, 2, 1), nullptr);  // below the frame's inner box (110..210)
}

// run builds html (0), the box (1), levels wrappers with no layout row (2 onward) and a text node
// below the box's 20 px height, then reports whether that text got a record. The last two checks
// pin how far up the ancestor walk looks for a clip.
TEST(ScanCollect, ScrollingAncestorsClipText) {
  // A chain of `levels` wrappers without layout rows between a box and the
  // text (at least one, so that the box has no text of its own).
  auto run = [](int levels, const std::string& overflow) {
    DocSpec d;
    d.nodes.push_back(NodeSpec{.parent = -1, .name = "HTML", .bounds = {0, 0, 1280, 800}});
    NodeSpec box{.parent = 0, .name = "DIV", .bounds = {0, 0, 100, 20}};
    box.styles[kStyleOverflowY] = overflow;
    d.nodes.push_back(box);
    for (int i = 0; i < levels; ++i) d.nodes.push_back(NodeSpec{.parent = i + 1, .name = "DIV", .layout = false});
    d.nodes.push_back(NodeSpec{.parent = levels + 1, .type = 3, .name = "#text", .bounds = {0, 50, 80, 20},
                               .text = "outside the box"});
    Collected r = collect({d});
    return node(r, static_cast<uint64_t>(levels + 2)) != nullptr;
  };
  EXPECT_FALSE(run(1, "hidden"));
  EXPECT_TRUE(run(1, "visible"));
  EXPECT_FALSE(run(39, "auto"));  // the box is the 40th ancestor
  EXPECT_TRUE(run(40, "auto"));   // the 41st does not clip
}

// styled sets the given computed-style columns on a copy of the node and returns it.
NodeSpec styled(NodeSpec n, std::initializer_list<std::pair<size_t, std::string>> styles) {
  for (const auto& [col, v] : styles) n.styles[col] = v;
  return n;
}

// A scroll box at (0, 100) of 300 x 200 with 2 px borders: its content shows
// in (2, 102) .. (298, 298).
NodeSpec scroll_box(int parent, std::string position = "static") {
  // position lets a case make the box relative, so it becomes the containing block of absolutely
  // placed descendants.
  return styled(NodeSpec{.parent = parent, .name = "DIV", .bounds = {0, 100, 300, 200}},
                {{kStyleOverflowY, "auto"}, {kStyleBorderLeft, "2px"}, {kStyleBorderTop, "2px"},
                 {kStyleBorderRight, "2px"}, {kStyleBorderBottom, "2px"},
                 {kStylePosition, std::move(position)}});
}

// Seen holds the visible rectangle and the scrolled-out flag; the defaulted == lets EXPECT_EQ
// compare all five at once.
struct Seen {
  double x, y, w, h;
  bool scrolled_out;
  bool operator==(const Seen&) const = default;
};

// seen gives nullopt for a node with no record, so a case can expect it to be gone.
std::optional<Seen> seen(const Collected& r, uint64_t n, uint64_t doc = 0) {
  const ScanElement* e = node(r, n, doc);
  if (!e) return std::nullopt;
  return Seen{e->x, e->y, e->w, e->h, e->scrolled_out};
}

// button places a 100 by 40 button at x 10 and the given y, with a chosen position. Nodes 3, 4, 5
// and 8 are buttons in the box, node 6 is a wrapper with no layout row and node 7 an absolute
// button in it. The box is static, so it is not node 7's containing block.
TEST(ScanCollect, ScrollBoxesCutTheElementsInThem) {
  auto button = [](int parent, double y, std::string position = "static") {
    return styled(NodeSpec{.parent = parent, .name = "BUTTON", .bounds = {10, y, 100, 40}},
                  {{kStylePosition, std::move(position)}});
  };
  DocSpec d = page_with(scroll_box(1), {button(2, 280), button(2, 20), button(2, 400, "fixed"),
                                        NodeSpec{.parent = 2, .name = "DIV", .layout = false},
                                        button(6, 500, "absolute"), button(2, 150)});
  Collected r = collect({d});
  // 280 + 40 runs past the inner bottom at 298, which leaves a height of 18.
  EXPECT_EQ(seen(r, 3), (Seen{10, 280, 100, 18, false}));   // cut at the box's inner bottom edge
  EXPECT_EQ(seen(r, 4), (Seen{10, 20, 100, 40, true}));     // scrolled out of its top: kept, flagged
  EXPECT_EQ(seen(r, 5), (Seen{10, 400, 100, 40, false}));   // fixed: no box of the page clips it
  EXPECT_EQ(seen(r, 7), (Seen{10, 500, 100, 40, false}));   // absolute, its containing block above the box
  EXPECT_EQ(seen(r, 8), (Seen{10, 150, 100, 40, false}));   // wholly inside

  // The box is the containing block of an absolutely placed button: it clips it.
  d = page_with(scroll_box(1, "relative"), {button(2, 500, "absolute")});
  EXPECT_EQ(seen(collect({d}), 3), (Seen{10, 500, 100, 40, true}));

  // A button wholly cut to less than the minimum size counts as scrolled out.
  d = page_with(scroll_box(1), {button(2, 297)});
  // 297 leaves 1 px above the inner bottom at 298, so the button is flagged rather than kept as a
  // sliver, and its full rectangle is reported.
  EXPECT_EQ(seen(collect({d}), 3), (Seen{10, 297, 100, 40, true}));
}

// Clips as the browser applies them: per axis, each border on its own side,
// paint containment and clip-path; nothing clips the top layer. What clips
// no scrolling undoes hide wholly gets no record.
TEST(ScanCollect, ClipsPerAxisAndKind) {
  using Styles = std::initializer_list<std::pair<size_t, std::string>>;
  // box is node 2 at (0, 100), 300 by 200; button is node 3, 100 by 40. A clip on one axis cuts
  // only that axis. Overflow clip and contain paint cannot be scrolled, so what they hide gets no
  // record, while hidden paired with a computed auto only flags it. A 20 px left border moves only
  // the left inner edge, so a button from x 200 to 300 keeps its width; a right border cuts it to
  // 280 - 200 = 80.
  auto box = [](Styles st) { return styled(NodeSpec{.parent = 1, .name = "DIV", .bounds = {0, 100, 300, 200}}, st); };
  auto button = [](double x, double y, Styles st = {}) {
    return styled(NodeSpec{.parent = 2, .name = "BUTTON", .bounds = {x, y, 100, 40}}, st);
  };
  struct Case {
    const char* what;
    NodeSpec box;
    NodeSpec button;
    std::optional<Seen> want;
  } cases[] = {
      {"overflow-x clip: a dropdown below shows whole", box({{kStyleOverflowX, "clip"}}), button(10, 350),
       Seen{10, 350, 100, 40, false}},
      {"overflow-x clip: cut at the sides", box({{kStyleOverflowX, "clip"}}), button(250, 150),
       Seen{250, 150, 50, 40, false}},
      {"overflow-y clip: a button right of it shows whole", box({{kStyleOverflowY, "clip"}}), button(350, 150),
       Seen{350, 150, 100, 40, false}},
      {"overflow-y clip: what it hides below is gone", box({{kStyleOverflowY, "clip"}}), button(10, 350), std::nullopt},
      {"overflow-x hidden, y computed auto: scrolled out", box({{kStyleOverflowX, "hidden"}, {kStyleOverflowY, "auto"}}),
       button(10, 350), Seen{10, 350, 100, 40, true}},
      {"a left border alone", box({{kStyleOverflowX, "auto"}, {kStyleOverflowY, "auto"}, {kStyleBorderLeft, "20px"}}), button(200, 150),
       Seen{200, 150, 100, 40, false}},
      {"a right border", box({{kStyleOverflowX, "auto"}, {kStyleOverflowY, "auto"}, {kStyleBorderRight, "20px"}}), button(200, 150),
       Seen{200, 150, 80, 40, false}},
      {"top layer in a hidden box", box({{kStyleOverflowX, "hidden"}, {kStyleOverflowY, "hidden"}}),
       button(10, 400, {{kStyleOverlay, "auto"}, {kStylePosition, "absolute"}}), Seen{10, 400, 100, 40, false}},
      {"contain paint", box({{kStyleContain, "paint"}}), button(10, 350), std::nullopt},
      {"contain strict, cut", box({{kStyleContain, "strict"}}), button(10, 280), Seen{10, 280, 100, 20, false}},
      {"contain paint holds a fixed box", box({{kStyleContain, "paint"}}), button(10, 350, {{kStylePosition, "fixed"}}),
       std::nullopt},
      {"contain layout: no clip", box({{kStyleContain, "layout"}}), button(10, 350), Seen{10, 350, 100, 40, false}},
      {"clip-path inset(50%) on the box", box({{kStyleClipPath, "inset(50%)"}}), button(10, 150), std::nullopt},
      {"clip-path on the box clips a fixed box", box({{kStyleClipPath, "inset(50%)"}}),
       button(10, 150, {{kStylePosition, "fixed"}}), std::nullopt},
      {"clip-path circle(0px) on the button", box({}), button(10, 150, {{kStyleClipPath, "circle(0px at 50% 50%)"}}),
       std::nullopt},
      {"clip-path polygon cuts", box({}), button(10, 150, {{kStyleClipPath, "polygon(0px 0px, 50% 0px, 0px 100%)"}}),
       Seen{10, 150, 50, 40, false}},
      {"clip-path of a shape not read clips nothing", box({}), button(10, 150, {{kStyleClipPath, "url(#c)"}}),
       Seen{10, 150, 100, 40, false}},
  };
  // clip-path is read both on the box and on the button itself. inset(50%) leaves an empty area,
  // so even a fixed button goes, and a url() shape is not read and clips nothing.
  for (const auto& c : cases) {
    Collected r = collect({page_with(c.box, {c.button})});
    EXPECT_EQ(seen(r, 3), c.want) << c.what;
  }
}

// With b at (100, 50), 200 by 100: inset(10px 20px) takes 10 off top and bottom and 20 off each
// side, giving (120, 60, 160, 80). In the third case, 50% of the height and 25% of the width give
// (150, 50, 150, 50). closest-side is min(100, 50) = 50 around the centre (200, 100). A round
// corner, an evenodd rule and a border-box reference are accepted; values not read give nullopt.
TEST(ScanCollect, ClipPathBounds) {
  const ScanRect b{100, 50, 200, 100};
  struct Case {
    const char* value;
    std::optional<Seen> want;
  } cases[] = {
      {"inset(50%)", Seen{200, 100, 0, 0, false}},
      {"inset(10px 20px round 4px)", Seen{120, 60, 160, 80, false}},
      {"inset(0px 0px 50% 25%) border-box", Seen{150, 50, 150, 50, false}},
      {"circle(10px at 0px 0px)", Seen{90, 40, 20, 20, false}},
      {"circle(closest-side)", Seen{150, 50, 100, 100, false}},
      {"ellipse(50% 50% at center center)", Seen{100, 50, 200, 100, false}},
      {"polygon(evenodd, 0px 0px, 0px 0px, 0px 0px)", Seen{100, 50, 0, 0, false}},
      {"none", std::nullopt},
      {"border-box", std::nullopt},
      {"path(\"M0 0\")", std::nullopt},
      {"inset(calc(10% + 2px))", std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = clip_path_bounds(c.value, b);
    EXPECT_EQ(r ? std::optional<Seen>(Seen{r->x, r->y, r->w, r->h, false}) : std::nullopt, c.want) << c.value;
  }
}

// A transparent form control stays where nothing painted above it covers
// its centre (the paint order stands for the browser's hit test) and
// something visible is drawn there for it: its label, or text, a picture or
// a background image within its parent. Every other transparent node goes.
TEST(ScanCollect, TransparentControlsThatTakePresses) {
  // ghost is a 40 by 40 node at the origin with opacity 0. The wrapper is node 2 and its children
  // follow from node 3; later nodes are painted above earlier ones, and node names the node under
  // test.
  auto ghost = [](int parent, std::string name, std::vector<std::pair<std::string, std::string>> attrs = {}) {
    NodeSpec n{.parent = parent, .name = std::move(name), .attrs = std::move(attrs), .bounds = {0, 0, 40, 40}};
    n.styles[kStyleOpacity] = "0";
    return n;
  };
  const NodeSpec label{.parent = 2, .name = "LABEL", .bounds = {0, 0, 300, 40}, .text = "Buy milk"};
  NodeSpec deaf_label = label;
  deaf_label.styles[kStylePointerEvents] = "none";
  const NodeSpec wrapper{.parent = 1, .name = "DIV", .bounds = {0, 0, 300, 40}};
  NodeSpec pictured = wrapper;
  pictured.styles[kStyleBackgroundImage] = "url(\"data:image/svg+xml,circle\")";
  NodeSpec faint{.parent = 2, .name = "P", .bounds = {0, 0, 300, 40}, .text = "Words"};
  faint.styles[kStyleOpacity] = "0.04";
  const NodeSpec aside{.parent = 2, .name = "LABEL", .bounds = {100, 0, 200, 40}, .text = "Buy milk"};
  NodeSpec img{.parent = 2, .name = "IMG", .bounds = {0, 0, 40, 40}};
  struct Case {
    const char* what;
    std::vector<NodeSpec> children;  // of the wrapper (node 2); the node under test is `node`
    uint64_t node;
    bool kept;
    NodeSpec parent = NodeSpec{.parent = 1, .name = "DIV", .bounds = {0, 0, 300, 40}};
  } cases[] = {
      {"checkbox painted over its picture", {label, ghost(2, "INPUT", {{"type", "checkbox"}})}, 4, true},
      {"checkbox under the label", {ghost(2, "INPUT", {{"type", "checkbox"}}), label}, 3, false},
      {"under a label that takes no presses", {ghost(2, "INPUT", {{"type", "checkbox"}}), deaf_label}, 3, true},
      {"button whose own child is painted above",
       {label, ghost(2, "BUTTON"), NodeSpec{.parent = 4, .name = "SPAN", .bounds = {0, 0, 40, 40}}}, 4, true},
      {"field", {label, ghost(2, "INPUT")}, 4, true},
      {"transparent text", {faint}, 3, false},
      {"transparent clickable div", {label, [&] {
         NodeSpec d = ghost(2, "DIV");
         d.clickable = true;
         return d;
       }()},
       4, false},
      {"checkbox over empty space", {ghost(2, "INPUT", {{"type", "checkbox"}})}, 3, false},
      {"button over empty space, its text inside it",
       {ghost(2, "BUTTON"), NodeSpec{.parent = 3, .type = 3, .name = "#text", .bounds = {0, 0, 40, 40},
                                     .text = "Delete account"}}, 3, false},
      {"field beside, not over, the row's text", {aside, ghost(2, "INPUT")}, 4, false},
      {"checkbox over a picture of the row", {img, ghost(2, "INPUT", {{"type", "checkbox"}})}, 4, true},
      {"checkbox over the picture its parent draws", {ghost(2, "INPUT", {{"type", "checkbox"}})}, 3, true,
       pictured},
      {"field in a faded box over text", {[&] {
         NodeSpec box = faint;
         box.text = "";
         return box;
       }(), label, NodeSpec{.parent = 3, .name = "INPUT", .bounds = {0, 0, 40, 40}}}, 5, false},
  };
  // A label with pointer-events none does not cover the checkbox, and neither does the button's
  // own child. A clickable DIV goes even with a label under it, and a button's own text does not
  // count as drawn for it. The label starting at x 100 misses the field's centre at (20, 20). The
  // input inside the box faded to 0.04 goes although a label lies under it.
  for (const auto& c : cases) {
    DocSpec d = page_with(c.parent, c.children);
    Collected r = collect({d});
    EXPECT_EQ(node(r, c.node) != nullptr, c.kept) << c.what;
  }
  // A kept checkbox carries its state.
  NodeSpec box = ghost(2, "INPUT", {{"type", "checkbox"}});
  // Backend id 5 is node 4, the checkbox painted over the label; its checked state arrives as a
  // JSON true.
  Collected r = collect({page_with(wrapper, {label, box})},
                        R"({"nodes": [{"backendDOMNodeId": 5, "role": {"value": "checkbox"},
                            "properties": [{"name": "checked", "value": {"value": true}}]}]})");
  ASSERT_NE(node(r, 4), nullptr);
  EXPECT_TRUE(node(r, 4)->checked);
  EXPECT_EQ(node(r, 4)->kind, ElementKind::Interactive);
}

// The page is built by hand: html 0, body 1, a button 2 and a text 3, both below the 60 px body.
// With root_hidden the body clips, flagging the button and dropping the text.
TEST(ScanCollect, TheRootsOverflowBelongsToTheViewport) {
  // A short body whose hidden overflow the viewport takes over clips nothing;
  // it clips once the root element's own overflow is not visible.
  for (bool root_hidden : {false, true}) {
    DocSpec d;
    d.nodes.push_back(styled(NodeSpec{.parent = -1, .name = "HTML", .bounds = {0, 0, 1280, 60}},
                             {{kStyleOverflowY, root_hidden ? "hidden" : "visible"}}));
    d.nodes.push_back(styled(NodeSpec{.parent = 0, .name = "BODY", .bounds = {0, 0, 1280, 60}},
                             {{kStyleOverflowX, "hidden"}, {kStyleOverflowY, "hidden"}}));
    d.nodes.push_back(NodeSpec{.parent = 1, .name = "BUTTON", .bounds = {10, 100, 100, 40}});
    d.nodes.push_back(NodeSpec{.parent = 1, .type = 3, .name = "#text", .bounds = {10, 200, 100, 20},
                               .text = "Below the body"});
    Collected r = collect({d});
    EXPECT_EQ(seen(r, 2), (Seen{10, 100, 100, 40, root_hidden})) << root_hidden;
    EXPECT_EQ(node(r, 3) != nullptr, !root_hidden) << root_hidden;
  }
}

// The frame is node 3 at (2, 250) in the scroll box, whose content shows between y 102 and 298.
// The frame has no borders, so a child y maps to y + 250. Buttons at 10, 40 and 70 land at 260,
// 290 (cut to 8) and 320. The text at 320 gets no record, unlike the flagged button beside it.
TEST(ScanCollect, FramesInScrollBoxesAreCutByThem) {
  DocSpec top = page_with(scroll_box(1), {NodeSpec{.parent = 2, .name = "IFRAME", .bounds = {2, 250, 200, 100},
                                                   .content_doc = 1}});
  DocSpec child;
  child.nodes = {NodeSpec{.parent = -1, .name = "HTML", .bounds = {0, 0, 200, 100}},
                 NodeSpec{.parent = 0, .name = "BUTTON", .bounds = {0, 10, 50, 20}},
                 NodeSpec{.parent = 0, .name = "BUTTON", .bounds = {0, 40, 50, 20}},
                 NodeSpec{.parent = 0, .name = "BUTTON", .bounds = {0, 70, 50, 20}},
                 NodeSpec{.parent = 0, .type = 3, .name = "#text", .bounds = {60, 70, 50, 20}, .text = "Gone"}};
  Collected r = collect({top, child});
  EXPECT_EQ(seen(r, 1, 1), (Seen{2, 260, 50, 20, false}));
  EXPECT_EQ(seen(r, 2, 1), (Seen{2, 290, 50, 8, false}));   // cut at the box's inner bottom edge
  EXPECT_EQ(seen(r, 3, 1), (Seen{2, 320, 50, 20, true}));   // in the frame, out of the box
  EXPECT_EQ(node(r, 4, 1), nullptr);

  // A frame wholly scrolled out: everything in it is flagged, its text dropped.
  top.nodes[3].bounds = {2, 310, 200, 100};
  r = collect({top, child});
  EXPECT_EQ(seen(r, 1, 1), (Seen{2, 320, 50, 20, true}));
  EXPECT_EQ(node(r, 4, 1), nullptr);
}

// The iframe has no content_doc here; owner is its backend id and place is where the frame lies on
// the page. views keeps 250 to 298 of it, so h is 48. For an owner with no entry,
// seen_through_owner gives the place unchanged; for one wholly scrolled out, the entry is nullopt
// and so is the result.
TEST(ScanCollect, FramesOfAnotherRendererAreSeenThroughTheirScrollBoxes) {
  // The frame's document is not in this snapshot: what the box leaves of its
  // owner's insides is kept (by backend id) for the frame's own turn.
  DocSpec top = page_with(scroll_box(1), {NodeSpec{.parent = 2, .name = "IFRAME", .bounds = {2, 250, 200, 100}}});
  const int64_t owner = 4;  // node 3 of document 0
  const ScanRect place{2, 250, 200, 100};
  auto rect = [](const std::optional<ScanRect>& r) {
    return r ? std::optional<Seen>(Seen{r->x, r->y, r->w, r->h, false}) : std::nullopt;
  };
  Collected r = collect({top});
  ASSERT_EQ(r.views.count(owner), 1u);
  EXPECT_EQ(rect(r.views.at(owner)), (Seen{2, 250, 200, 48, false}));  // cut at the box's inner bottom edge
  EXPECT_EQ(rect(seen_through_owner(r.views, owner, place)), (Seen{2, 250, 200, 48, false}));
  EXPECT_EQ(rect(seen_through_owner(r.views, owner + 1, place)), (Seen{2, 250, 200, 100, false}));  // not known

  // Wholly scrolled out: nothing of the frame is in view.
  top.nodes[3].bounds = {2, 310, 200, 100};
  r = collect({top});
  ASSERT_EQ(r.views.count(owner), 1u);
  EXPECT_EQ(r.views.at(owner), std::nullopt);
  EXPECT_EQ(rect(seen_through_owner(r.views, owner, ScanRect{2, 310, 200, 100})), std::nullopt);
}

// The label is node 2, with a pointer cursor, at (10, 10); box makes a 16 by 16 INPUT at the same
// spot, and transparent, tiny and unlaid change its opacity, size or layout row. A label that is
// not numbered becomes text with no_number, and the control inside it, node 3, is interactive with
// its own checked state.
TEST(ScanCollect, ALabelCarriesTheStateOfTheCheckboxItDraws) {
  auto label = [](std::vector<std::pair<std::string, std::string>> attrs = {}) {
    return styled(NodeSpec{.name = "LABEL", .attrs = std::move(attrs), .bounds = {10, 10, 200, 20},
                           .text = "I accept the terms"},
                  {{kStyleCursor, "pointer"}});
  };
  auto box = [](int parent, std::string type, std::vector<std::pair<std::string, std::string>> extra = {}) {
    NodeSpec n{.parent = parent, .name = "INPUT", .bounds = {10, 10, 16, 16}};
    n.attrs = {{"type", std::move(type)}};
    for (auto& a : extra) n.attrs.push_back(std::move(a));
    return n;
  };
  auto transparent = [&](NodeSpec n) { return styled(std::move(n), {{kStyleOpacity, "0"}}); };
  auto tiny = [&](NodeSpec n) {
    n.bounds = {10, 10, 1, 1};
    return n;
  };
  auto unlaid = [&](NodeSpec n) {
    n.layout = false;
    return n;
  };
  struct Case {
    const char* what;
    DocSpec doc;
    std::vector<int> checked_nodes;  // inputChecked
    bool label_checked;
    // A label whose control has a number of its own names it and takes none;
    // the control shows its own state.
    bool label_numbered;
  } cases[] = {
      {"transparent checkbox inside, drawn by the label", page_with(label(), {transparent(box(2, "checkbox"))}), {3},
       true, false},
      {"one-pixel checkbox inside", page_with(label(), {tiny(box(2, "checkbox"))}), {3}, true, true},
      {"unchecked hidden checkbox", page_with(label(), {transparent(box(2, "checkbox"))}), {}, false, false},
      {"visible checkbox inside: its own line shows it", page_with(label(), {box(2, "checkbox")}), {3}, false,
       false},
      {"hidden text field inside", page_with(label(), {transparent(box(2, "text"))}), {3}, false, false},
      {"radio named by for, not laid out",
       page_with(label({{"for", "r"}}), {unlaid(box(1, "radio", {{"id", "r"}}))}), {3}, true, true},
      {"for names a checkbox other than the one inside",
       page_with(label({{"for", "c"}}), {transparent(box(2, "checkbox")), unlaid(box(1, "checkbox", {{"id", "c"}}))}),
       {3}, false, true},
      {"for names a checkbox of another tree",
       page_with(label({{"for", "c"}}),
                 {NodeSpec{.parent = 1, .type = 11, .name = "#document-fragment", .layout = false},
                  unlaid(box(3, "checkbox", {{"id", "c"}}))}),
       {4}, false, true},
  };
  for (auto& c : cases) {
    // The checked states come through the accessibility tree.
    std::string ax = "{\"nodes\": [";
    // Each checked node n is reported under backend id n + 1.
    for (size_t k = 0; k < c.checked_nodes.size(); ++k)
      ax += (k ? "," : "") + std::string("{\"backendDOMNodeId\": ") + std::to_string(c.checked_nodes[k] + 1) +
            ", \"properties\": [{\"name\": \"checked\", \"value\": {\"value\": \"true\"}}]}";
    ax += "]}";
    Collected r = collect({c.doc}, ax);
    const ScanElement* l = node(r, 2);
    ASSERT_NE(l, nullptr) << c.what;
    if (!c.label_numbered) {
      EXPECT_EQ(l->kind, ElementKind::Text) << c.what;
      EXPECT_TRUE(l->no_number) << c.what;
      const ScanElement* control = node(r, 3);
      ASSERT_NE(control, nullptr) << c.what;
      EXPECT_EQ(control->kind, ElementKind::Interactive) << c.what;
      if (control->input_type == "checkbox") {
        EXPECT_EQ(control->checked, !c.checked_nodes.empty()) << c.what;
      }
      continue;
    }
    // A numbered label takes the checked state of the control that for names, not the one inside:
    // an unchecked checkbox c leaves it unchecked although the inner one is checked. A checked c
    // inside a document fragment is not found, so the label stays unchecked.
    ASSERT_EQ(l->kind, ElementKind::Interactive) << c.what;
    EXPECT_EQ(l->checked, c.label_checked) << c.what;
  }
}

// extra_rows gives the button a second layout row; the bounds of the first row, (5, 6, 70, 20),
// are the ones used.
TEST(ScanCollect, FirstLayoutRowWins) {
  Collected r = collect({page_with(NodeSpec{.name = "BUTTON", .bounds = {5, 6, 70, 20}, .extra_rows = 1})});
  ASSERT_NE(node(r, 2), nullptr);
  EXPECT_EQ(node(r, 2)->x, 5);
  EXPECT_EQ(node(r, 2)->w, 70);
}

}  // namespace
// A text control the user cannot see, inside the box that draws its text,
// has its number on the part of that box numbered at it (an editor's
// scroller around its lines); the user's harm cases keep their numbers.
TEST(ScanCollect, AnUnseenTextControlHasItsNumberOnTheBoxDrawingItsText) {
  using Styles = std::initializer_list<std::pair<size_t, std::string>>;
  const NodeSpec editor{.parent = 1, .name = "DIV", .bounds = {8, 40, 460, 100}};
  // The wrapper the editor keeps its text area in, at its caret: clipped to nothing.
  auto wrapper = [](Styles st = {{kStyleOverflowX, "hidden"}, {kStyleOverflowY, "hidden"}}, int parent = 2,
                    std::array<double, 4> at = {40, 45, 3, 0}) {
    return styled(NodeSpec{.parent = parent, .name = "DIV", .bounds = at}, st);
  };
  auto field = [](std::string tag, Styles st = {}, std::vector<std::pair<std::string, std::string>> attrs = {},
                  std::array<double, 4> at = {40, 45, 1000, 15}) {
    return styled(NodeSpec{.parent = 3, .name = std::move(tag), .attrs = std::move(attrs), .bounds = at}, st);
  };
  // The part the scan numbers: the scroller drawing the lines.
  auto scroller = [](std::array<double, 4> at = {8, 40, 460, 100}) {
    return NodeSpec{.parent = 2, .name = "DIV", .bounds = at, .clickable = true};
  };
  const NodeSpec line{.parent = 5, .name = "PRE", .bounds = {50, 45, 400, 18}};
  const NodeSpec words{.parent = 6, .type = 3, .name = "#text", .bounds = {50, 45, 60, 18}, .text = "def a():"};
  struct Case {
    const char* what;
    std::vector<NodeSpec> children;  // of the editor (node 2); the text control is node 4
    bool own_number;
  } cases[] = {
      // Harm cases first.
      {"a text area that shows", {wrapper({}), field("TEXTAREA"), scroller(), line, words}, true},
      {"a box that also holds a button (a toolbar)",
       {wrapper(), field("TEXTAREA"), scroller(), line, words,
        NodeSpec{.parent = 2, .name = "BUTTON", .bounds = {400, 110, 60, 20}, .text = "Bold"}},
       true},
      {"a hidden field beside the box, in the page (a honeypot)",
       {wrapper({{kStyleOverflowX, "hidden"}, {kStyleOverflowY, "hidden"}}, 1), field("INPUT"), scroller(), line,
        words},
       true},
      {"a box that draws no words", {wrapper(), field("TEXTAREA"), scroller(), line}, true},
      {"no part numbered at the text control", {wrapper(), field("TEXTAREA"), scroller({8, 90, 460, 50}), line, words},
       true},
      {"a text field a scroll box scrolled out of view, below a part that hears presses",
       {wrapper({{kStyleOverflowY, "auto"}}, 2, {8, 40, 460, 100}), field("INPUT", {}, {}, {40, 200, 200, 20}),
        scroller({8, 40, 460, 300}), line, words},
       true},
      {"a hidden box to tick is no text control",
       {wrapper(), field("INPUT", {}, {{"type", "checkbox"}}), scroller(), line, words}, true},
      // The rule's own.
      {"an editor's text area clipped to nothing at its caret", {wrapper(), field("TEXTAREA"), scroller(), line, words},
       false},
      {"a text field clipped to nothing", {wrapper(), field("INPUT", {}, {{"type", "text"}}), scroller(), line, words},
       false},
      {"a transparent text area", {wrapper({}), field("TEXTAREA", {{kStyleOpacity, "0"}}), scroller(), line, words},
       false},
  };
  // An empty style list leaves the wrapper unclipped. Parent 1 puts the wrapper beside the editor,
  // not in it. A scroller moved to y 90 through 140 is not at the field's y 45. An auto wrapper
  // scrolls the field at y 200 out of view rather than clipping it.
  for (const auto& c : cases) {
    Collected r = collect({page_with(editor, c.children)});
    const ScanElement* control = node(r, 4);
    // This passes whether the control has no record or has one that is not interactive; node 5
    // must stay interactive in every case.
    EXPECT_EQ(control != nullptr && control->kind == ElementKind::Interactive, c.own_number) << c.what;
    const ScanElement* box = node(r, 5);
    ASSERT_NE(box, nullptr) << c.what;
    EXPECT_EQ(box->kind, ElementKind::Interactive) << c.what;
  }
}

}  // namespace qv
