// Tool registry, note tools and the provider dialect forms.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/json.hpp"
#include "llm_provider/note_tools.hpp"
#include "llm_provider/tools.hpp"
#include "llm_provider/tools_dialect.hpp"

namespace qv {
namespace {

// Collects each entry's "name" as a string in registry order; it expects every entry to carry a
// string name.
std::vector<std::string> names_in(const Json& reg) {
  std::vector<std::string> out;
  for (const auto& t : reg) out.push_back(t["name"].get<std::string>());
  return out;
}

// Keys in the object's own iteration order. The registry tests compare the result with
// non-alphabetical lists such as name, parameters, description, so they check that insertion order
// is kept.
std::vector<std::string> keys_of(const Json& obj) {
  std::vector<std::string> out;
  for (const auto& [k, v] : obj.items()) {
    (void)v;
    out.push_back(k);
  }
  return out;
}

// Splits on '\n' only. "a\nb" gives {"a","b"}, "a\n" gives {"a",""} and an empty view gives one
// empty line, so a trailing line feed shows up as an extra empty line.
std::vector<std::string> lines_of(std::string_view s) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t nl = s.find('\n', start);
    out.emplace_back(s.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

// The sixteen action tools in registry order, after the note tool at index 0.
// ActionDescriptions.Layout indexes kLineCounts by the same position.
const std::vector<std::string> kActionNames = {
    "new_tab", "switch_tab", "close_tab", "update_tab", "navigate_tab", "click",      "hold_click", "input",
    "keyboard", "run_script", "scroll",    "wait",       "scratchpad",   "todo_list", "update_todo", "done"};

TEST(ToolRegistry, OrderAndShapeOfEveryTool) {
  // Both full registries hold 17 entries: one note tool followed by the 16 actions.
  for (const Json* reg : {&quality_tool_registry(), &fast_tool_registry()}) {
    ASSERT_EQ(reg->size(), 17u);
    std::vector<std::string> names = names_in(*reg);
    // Drops index 0, the mode's note tool, so only the action names are compared.
    std::vector<std::string> actions(names.begin() + 1, names.end());
    EXPECT_EQ(actions, kActionNames);
    for (const auto& t : *reg) {
      // Checks key order as well as key set for each tool and for its parameters.
      EXPECT_EQ(keys_of(t), (std::vector<std::string>{"name", "parameters", "description"}));
      EXPECT_EQ(keys_of(t["parameters"]), (std::vector<std::string>{"type", "properties", "required"}));
    }
  }
  EXPECT_EQ(quality_tool_registry()[0]["name"], "reasoning");
  EXPECT_EQ(fast_tool_registry()[0]["name"], "memory");
  // Entries 1 to 16 are equal across the two registries; only the note tool at index 0 differs.
  for (size_t i = 1; i < 17; ++i) EXPECT_EQ(quality_tool_registry()[i], fast_tool_registry()[i]);
}

TEST(ToolRegistry, ArgumentsOfActionTools) {
  const Json& reg = quality_tool_registry();
  // Linear search by name. It throws when the tool is absent, so the test fails instead of
  // indexing into a missing entry.
  auto tool = [&](std::string_view n) -> const Json& {
    for (const auto& t : reg)
      if (t["name"] == n) return t;
    throw std::runtime_error("missing tool");
  };
  EXPECT_EQ(to_json_compact(tool("click")["parameters"]),
            R"({"type":"object","properties":{"id":{"type":"integer"},"times":{"type":"integer"}},"required":["id","times"]})");
  EXPECT_EQ(to_json_compact(tool("input")["parameters"]["required"]), R"(["id","value","enter"])");
  EXPECT_EQ(to_json_compact(tool("input")["parameters"]["properties"]["enter"]), R"({"type":"boolean"})");
  EXPECT_EQ(to_json_compact(tool("run_script")["parameters"]["required"]), R"(["id","value"])");
  EXPECT_EQ(to_json_compact(tool("navigate_tab")["parameters"]["properties"]["value"]),
            R"({"type":"string","enum":["back","forward","reload"]})");
  EXPECT_EQ(to_json_compact(tool("scroll")["parameters"]["properties"]["direction"]),
            R"({"type":"string","enum":["up","down","left","right"]})");
}

TEST(ToolRegistry, SingleTabFormsAndNameSets) {
  for (const Json* reg : {&quality_single_tab_registry(), &fast_single_tab_registry()}) {
    // 14 entries: the 17 of a full registry less new_tab, switch_tab and close_tab. That shifts
    // update_tab up to index 1.
    ASSERT_EQ(reg->size(), 14u);
    for (const auto& n : names_in(*reg)) EXPECT_TRUE(n != "new_tab" && n != "switch_tab" && n != "close_tab");
    EXPECT_EQ(names_in(*reg)[1], "update_tab");
  }
  EXPECT_EQ(quality_single_tab_registry()[0], quality_tool_registry()[0]);
  const auto& q = quality_tool_names();
  const auto& f = fast_tool_names();
  EXPECT_EQ(q.size(), 17u);
  EXPECT_EQ(f.size(), 17u);
  // Each name set holds 17 names: its own note tool but not the other mode's, plus every tab tool,
  // even though the single-tab registries lack them.
  EXPECT_TRUE(q.count("reasoning") && !q.count("memory") && q.count("new_tab") && q.count("close_tab"));
  EXPECT_TRUE(f.count("memory") && !f.count("reasoning") && f.count("switch_tab"));
  // The mode text must be exactly "fast"; "Fast" and "" both select the quality form. The boolean
  // selects the single-tab form. Comparing addresses checks that the shared registry object comes
  // back, not a copy.
  EXPECT_EQ(&tool_registry_for("fast", false), &fast_tool_registry());
  EXPECT_EQ(&tool_registry_for("Fast", false), &quality_tool_registry());
  EXPECT_EQ(&tool_registry_for("fast", true), &fast_single_tab_registry());
  EXPECT_EQ(&tool_registry_for("", true), &quality_single_tab_registry());
}

TEST(ToolRegistry, DropTabToolsKeepsAnythingElse) {
  // drop_tab_tools returns false for an entry to be removed. Non-objects, entries without a name
  // and non-string names all return true and are kept.
  EXPECT_FALSE(drop_tab_tools(Json::parse(R"({"name":"close_tab"})")));
  for (const char* keep : {R"({"name":"click"})", R"({"name":5})", R"({})", R"("new_tab")", "null"})
    EXPECT_TRUE(drop_tab_tools(Json::parse(keep))) << keep;
}

TEST(ToolRegistry, MakeToolRules) {
  // With nothing to describe, properties is empty and required is an empty array, not absent.
  EXPECT_EQ(to_json_compact(make_tool("x", {}, "", {})),
            R"({"name":"x","parameters":{"type":"object","properties":{},"required":[]},"description":""})");
  // Described arguments come before typed ones; an unknown optional name
  // leaves every argument required.
  Json t = make_tool("y", {{"b", Json::parse(R"({"type":"integer"})")}}, "d", {{"a", "A"}}, "zz");
  // "a" comes from the described list and so gets type string with its text. "zz" is not a listed
  // argument, so both "a" and "b" stay required.
  EXPECT_EQ(to_json_compact(t["parameters"]),
            R"({"type":"object","properties":{"a":{"type":"string","description":"A"},"b":{"type":"integer"}},"required":["a","b"]})");
}

TEST(NoteTools, ParametersAndTexts) {
  // thinking is declared first but left out of required; only memory and next_goal must be sent.
  EXPECT_EQ(keys_of(reasoning_tool()["parameters"]["properties"]),
            (std::vector<std::string>{"thinking", "memory", "next_goal"}));
  EXPECT_EQ(to_json_compact(reasoning_tool()["parameters"]["required"]), R"(["memory","next_goal"])");
  EXPECT_EQ(to_json_compact(memory_tool()["parameters"]["required"]), R"(["next_goal"])");
  EXPECT_EQ(memory_tool()["parameters"]["properties"].size(), 1u);
  // The goal texts of the two modes are taken from their field tables, not from the tool JSON, and
  // must differ.
  const std::string& qgoal = reasoning_fields()[2].second;
  const std::string& fgoal = memory_fields()[0].second;
  EXPECT_NE(qgoal, fgoal);
  EXPECT_NE(fgoal.find("3-5 tight lines."), std::string::npos);
  EXPECT_NE(reasoning_fields()[1].second.find("2-4 tight lines."), std::string::npos);
  EXPECT_NE(qgoal.find("\xE2\x86\x92 Next:"), std::string::npos);  // U+2192
  // No field description contains a line feed, so each stays one line inside the tool's
  // description.
  for (const auto* fields : {&reasoning_fields(), &memory_fields()})
    for (const auto& [n, d] : *fields) EXPECT_EQ(d.find('\n'), std::string::npos) << n;

  auto r = lines_of(reasoning_tool()["description"].get<std::string>());
  // The reasoning description must have exactly 13 lines for the one-based line numbers below to
  // hold.
  ASSERT_EQ(r.size(), 13u);
  for (int i : {8, 10, 12}) EXPECT_EQ(r[i - 1].rfind("  ", 0), 0u) << i;
  for (int i : {9, 11, 13}) {
    EXPECT_EQ(r[i - 1].rfind("     reasoning {", 0), 0u) << i;
    EXPECT_NE(r[i - 1][5], ' ');
    EXPECT_TRUE(Json::accept(r[i - 1].substr(15))) << i;  // the example call's arguments are JSON
  }
  EXPECT_EQ(r[8].find("\"thinking\""), std::string::npos);
  EXPECT_EQ(r[5], R"(- Format: reasoning {"thinking": "", "memory": "...", "next_goal": "..."})");
  auto m = lines_of(memory_tool()["description"].get<std::string>());
  ASSERT_EQ(m.size(), 7u);
  // The seventh line is the memory example. substr(9) skips "  memory " (2+6+1 characters) to
  // reach its JSON arguments.
  EXPECT_EQ(m[6].rfind("  memory {\"next_goal\": \"Memory: worked: ", 0), 0u);
  EXPECT_TRUE(Json::accept(m[6].substr(9)));
}

// Every action description: ASCII, no tab, no final line feed, first line
// flush left, rules "  N. " numbered 1.., examples "    N. " numbered from 1
// under their rule.
TEST(ActionDescriptions, Layout) {
  // Expected line count of each action description, in kActionNames order; for example, scroll at
  // index 10 has 9 lines.
  const std::vector<size_t> kLineCounts = {6, 6, 7, 6, 10, 11, 4, 10, 16, 17, 9, 4, 14, 3, 3, 3};
  for (size_t k = 0; k < kActionNames.size(); ++k) {
    const std::string& name = kActionNames[k];
    std::string_view text = action_tool_description(name);
    SCOPED_TRACE(name);
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.back(), '\n');
    // Bytes are read as unsigned char, so any byte of 0x80 or above fails the ASCII check instead
    // of comparing as negative.
    for (unsigned char c : text) EXPECT_TRUE(c < 0x80 && c != '\t');
    auto lines = lines_of(text);
    EXPECT_EQ(lines.size(), kLineCounts[k]);
    EXPECT_NE(lines[0][0], ' ');
    // rule counts across the whole description; example restarts at zero under each new rule.
    int rule = 0, example = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
      const std::string& l = lines[i];
      // This is tested first because a four-space line also starts with two spaces and would
      // otherwise count as a rule.
      if (l.rfind("    ", 0) == 0) {
        EXPECT_EQ(l.rfind(std::to_string(++example) + ". ", 4), 4u) << l;
      } else if (l.rfind("  USE SPARINGLY", 0) == 0) {
        EXPECT_EQ(name, "run_script");
      } else {
        // Any other line after the first must be a two-space rule numbered one past the last.
        ASSERT_EQ(l.rfind("  ", 0), 0u) << l;
        EXPECT_EQ(l.rfind(std::to_string(++rule) + ". ", 2), 2u) << l;
        example = 0;
      }
    }
  }
}

// The dialect forms, per the neutral form's edge cases.
TEST(ToolDialects, EntryShapes) {
  // A complete tool, a bare string and a tool without parameters, to show how each form treats
  // malformed entries.
  Json tools = Json::parse(R"([
    {"name":"a","parameters":{"type":"object","properties":{"x":{"type":"string"}},"required":["x"]},"description":""},
    "oops",
    {"name":"b","description":"B"}
  ])");
  // wrap_functions wraps every entry unchanged, even the string.
  EXPECT_EQ(to_json_compact(wrap_functions(tools)),
            R"([{"type":"function","function":{"name":"a","parameters":{"type":"object","properties":{"x":{"type":"string"}},"required":["x"]},"description":""}},{"type":"function","function":"oops"},{"type":"function","function":{"name":"b","description":"B"}}])");
  // Missing names and parameters become null. The empty description of "a" is dropped, while "B"
  // is kept.
  EXPECT_EQ(to_json_compact(tools_as_declarations(tools)),
            R"([{"name":"a","parameters":{"type":"object","properties":{"x":{"type":"string"}},"required":["x"]}},{"name":null,"parameters":null},{"name":"b","parameters":null,"description":"B"}])");
  EXPECT_EQ(to_json_compact(tools_as_input_schema(tools)[1]), R"({"name":null,"input_schema":null})");
  EXPECT_EQ(to_json_compact(tools_as_chat_functions(tools)[1]), R"({"type":"function","name":null,"parameters":null})");
  // A non-object entry is reduced to a function holding only strict: true.
  EXPECT_EQ(to_json_compact(strict_rewrite(tools)[1]), R"({"type":"function","function":{"strict":true}})");
  // A non-array input yields an empty list.
  EXPECT_EQ(to_json_compact(wrap_functions(Json("not a list"))), "[]");
  EXPECT_EQ(tools[1], "oops");  // input untouched
}

TEST(ToolDialects, StrictRewriteRules) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      // empty required: every property optional -> nullable and required
      {R"({"name":"t","parameters":{"type":"object","properties":{"a":{"type":"string"},"b":{"type":"integer"}},"required":[]},"description":"d"})",
       R"({"type":"function","function":{"name":"t","parameters":{"type":"object","properties":{"a":{"type":["string","null"]},"b":{"type":["integer","null"]}},"required":["a","b"],"additionalProperties":false},"description":"d","strict":true}})"},
      // a type that is already an array stays; the property is still listed
      {R"({"name":"t","parameters":{"properties":{"a":{"type":["string","null"]},"b":{"type":"string"}},"required":["b"]}})",
       R"({"type":"function","function":{"name":"t","parameters":{"properties":{"a":{"type":["string","null"]},"b":{"type":"string"}},"required":["b","a"],"additionalProperties":false},"strict":true}})"},
      // an existing additionalProperties is replaced in place; no required member
      {R"({"parameters":{"additionalProperties":true,"properties":{"a":5}}})",
       R"({"type":"function","function":{"parameters":{"additionalProperties":false,"properties":{"a":5},"required":["a"]},"strict":true}})"},
  };
  // Each case is wrapped in a one-element list because strict_rewrite takes a list.
  for (const auto& c : cases) {
    Json list = Json::array({Json::parse(c.in)});
    EXPECT_EQ(to_json_compact(strict_rewrite(list)[0]), c.out) << c.in;
  }
  Json strict = strict_rewrite(quality_tool_registry());
  const Json& first = strict[0]["function"];
  // thinking, the one optional field, is appended after the already required names and made
  // nullable.
  EXPECT_EQ(to_json_compact(first["parameters"]["required"]), R"(["memory","next_goal","thinking"])");
  EXPECT_EQ(to_json_compact(first["parameters"]["properties"]["thinking"]["type"]), R"(["string","null"])");
  // Index 6 is click. strict is appended after description, and additionalProperties after
  // required.
  EXPECT_EQ(keys_of(strict[6]["function"]), (std::vector<std::string>{"name", "parameters", "description", "strict"}));
  EXPECT_EQ(keys_of(strict[6]["function"]["parameters"]),
            (std::vector<std::string>{"type", "properties", "required", "additionalProperties"}));
}

TEST(ToolDialects, StripSchemaKeysAndFlatten) {
  // strip_input_schemas works in place. It removes strict, minItems and maxItems at every depth of
  // input_schema, including inside array items and nested objects. A strict set on the tool itself
  // and non-object entries stay as they are.
  Json tools = Json::parse(
      R"([{"name":"a","input_schema":{"strict":true,"type":"array","minItems":1,"items":[{"maxItems":2,"k":1}],"z":{"strict":false}}},{"name":"b","strict":true},7])");
  strip_input_schemas(tools);
  EXPECT_EQ(to_json_compact(tools),
            R"([{"name":"a","input_schema":{"type":"array","items":[{"k":1}],"z":{}}},{"name":"b","strict":true},7])");

  // flatten_tools lifts the function members to the top level and drops strict. Missing
  // description and parameters become "" and {}. The entry with no "function" member and the bare
  // number also get async: true.
  Json flat = flatten_tools(Json::parse(
      R"([{"type":"function","function":{"name":"exit","strict":true,"parameters":{"p":1},"description":"E"}},{"name":"click"},{"function":{"name":"done"}},3])"));
  EXPECT_EQ(to_json_compact(flat),
            R"([{"type":"function","name":"exit","description":"E","parameters":{"p":1}},{"type":"function","name":"click","description":"","parameters":{},"async":true},{"type":"function","name":"done","description":"","parameters":{}},{"type":"function","name":"","description":"","parameters":{},"async":true}])");
}

TEST(ToolRegistry, BuiltOnceAcrossThreads) {
  // Eight threads ask for the registry at once; every one must receive the same address, so it is
  // built a single time.
  std::vector<const Json*> seen(8);
  std::vector<std::thread> ts;
  for (size_t i = 0; i < seen.size(); ++i) ts.emplace_back([&, i] { seen[i] = &fast_single_tab_registry(); });
  for (auto& t : ts) t.join();
  for (const Json* p : seen) EXPECT_EQ(p, seen[0]);
}

// Golden compact texts of the registries and the dialect forms, reviewed by
// hand. QV_UPDATE_GOLDEN=1 rewrites them.
TEST(ToolGolden, RegistriesAndDialects) {
  // Each golden file is named after its case, and the value is compared in compact form.
  const std::pair<const char*, Json> cases[] = {
      {"quality_registry", quality_tool_registry()},
      {"fast_registry", fast_tool_registry()},
      {"quality_single_tab_registry", quality_single_tab_registry()},
      {"fast_single_tab_registry", fast_single_tab_registry()},
      {"wrap_functions", wrap_functions(quality_tool_registry())},
      {"strict_rewrite", strict_rewrite(quality_tool_registry())},
      {"input_schema", tools_as_input_schema(quality_tool_registry())},
      {"declarations", tools_as_declarations(quality_tool_registry())},
      {"chat_functions", tools_as_chat_functions(quality_tool_registry())},
      {"flatten_tools", flatten_tools(wrap_functions(quality_tool_registry()))},
  };
  // Only whether the variable is set matters, not its value.
  const bool update = std::getenv("QV_UPDATE_GOLDEN") != nullptr;
  for (const auto& [name, value] : cases) {
    // QV_TEST_DATA names the test-data directory; each case maps to tools/<name>.json beneath it.
    std::string path = std::string(QV_TEST_DATA) + "/tools/" + name + ".json";
    std::string text = to_json_compact(value);
    if (update) {
      // In update mode the file is rewritten and the comparison is skipped, so this run cannot
      // fail on content.
      std::ofstream(path, std::ios::binary) << text;
      continue;
    }
    std::ifstream in(path, std::ios::binary);
    // A missing golden file fails the test rather than passing with nothing to compare.
    ASSERT_TRUE(in) << path;
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(text, ss.str()) << name;
  }
}

}  // namespace
}  // namespace qv
