// The .env loader, API key resolution and the Vertex key file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "llm_provider/api_keys.hpp"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Each instance gets its own directory under the temp path, made unique by the pid and a static
// counter. The directory is removed recursively with an error_code, so a failed cleanup cannot
// throw from the destructor.
struct TempTree {
  fs::path root;
  TempTree() {
    static int n = 0;
    root = fs::temp_directory_path() / ("qv_keys_" + std::to_string(::getpid()) + "_" + std::to_string(n++));
    fs::create_directories(root);
  }
  ~TempTree() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  // Parent directories are created first, and binary mode writes the "\r\n" line endings byte for
  // byte.
  void write(const fs::path& rel, const std::string& text) {
    fs::create_directories((root / rel).parent_path());
    std::ofstream(root / rel, std::ios::binary) << text;
  }
};

std::optional<std::string> env(const char* n) {
  const char* v = std::getenv(n);
  return v ? std::optional<std::string>(v) : std::nullopt;
}

// The search starts at a/b/web and climbs parent directories, passing over a directory named .env.
// The parser handles an export prefix, trims names and values, strips only matching quotes, and
// keeps " # " inside a value. It skips lines with no name or no '=', reads a final line with no
// newline, and never overrides a variable already set, even to an empty string.
TEST(DotEnv, FoundUpwardAndParsed) {
  TempTree t;
  fs::create_directories(t.root / "a/b/web/.env");  // a directory named .env is passed over
  t.write("a/.env",
          "# comment\r\n"
          "export QVT_EXPORTED=1\n"
          "  QVT_SPACED  =   spaced value  \n"
          "QVT_DQ=\"double\"\n"
          "QVT_SQ='single'\r\n"
          "QVT_MIXED=\"mixed'\n"
          "QVT_HASH=value # not a comment\n"
          "=no name\n"
          "no equals sign\n"
          "QVT_INNER=\" keep inner \"\n"
          "QVT_PRESET=from file\n"
          "QVT_EMPTYSET=from file\n"
          "QVT_LAST=last line without ending");
  ::setenv("QVT_PRESET", "kept", 1);
  ::setenv("QVT_EMPTYSET", "", 1);
  load_dotenv((t.root / "a/b/web").string());
  EXPECT_EQ(env("QVT_EXPORTED"), "1");
  EXPECT_EQ(env("QVT_SPACED"), "spaced value");
  EXPECT_EQ(env("QVT_DQ"), "double");
  EXPECT_EQ(env("QVT_SQ"), "single");
  EXPECT_EQ(env("QVT_MIXED"), "\"mixed'");
  EXPECT_EQ(env("QVT_HASH"), "value # not a comment");
  EXPECT_EQ(env("QVT_INNER"), " keep inner ");
  EXPECT_EQ(env("QVT_PRESET"), "kept");
  EXPECT_EQ(env("QVT_EMPTYSET"), "");
  EXPECT_EQ(env("QVT_LAST"), "last line without ending");
  for (const char* n : {"QVT_EXPORTED", "QVT_SPACED", "QVT_DQ", "QVT_SQ", "QVT_MIXED", "QVT_HASH", "QVT_INNER",
                        "QVT_PRESET", "QVT_EMPTYSET", "QVT_LAST"})
    ::unsetenv(n);
}

// Only the nearest .env file is read. When that file is not valid UTF-8, nothing from it is
// loaded, not even its valid first line, and the search does not go on to x/.env.
TEST(DotEnv, NearestFileOnlyAndInvalidUtf8LoadsNothing) {
  TempTree t;
  t.write("x/.env", "QVT_FAR=1\n");
  t.write("x/y/.env", "QVT_NEAR=1\nQVT_BAD=\xff\xfe\n");
  load_dotenv((t.root / "x/y/z").string());
  EXPECT_FALSE(env("QVT_NEAR"));  // the nearest file is not UTF-8: nothing, and no further search
  EXPECT_FALSE(env("QVT_FAR"));
  t.write("x/y/.env", "QVT_NEAR=1\n");
  load_dotenv((t.root / "x/y/z").string());
  EXPECT_EQ(env("QVT_NEAR"), "1");
  EXPECT_FALSE(env("QVT_FAR"));
  ::unsetenv("QVT_NEAR");
}

// A non-empty argument wins. An empty argument counts as absent, so the environment is used. An
// empty, unset or non-UTF-8 environment value is a Value error, whose message names the provider
// label given as the third argument.
TEST(ApiKeys, Resolution) {
  ::setenv("QVT_KEY", "env-key", 1);
  EXPECT_EQ(*resolve_api_key("arg", "QVT_KEY", "X"), "arg");
  EXPECT_EQ(*resolve_api_key("", "QVT_KEY", "X"), "env-key");
  EXPECT_EQ(*resolve_api_key(std::nullopt, "QVT_KEY", "X"), "env-key");
  ::setenv("QVT_KEY", "", 1);
  auto r = resolve_api_key(std::nullopt, "QVT_KEY", "Anthropic");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ErrKind::Value);
  EXPECT_EQ(r.error().message, "Anthropic API key not provided and not found in .env file");
  ::setenv("QVT_KEY", "\xff", 1);
  EXPECT_FALSE(resolve_api_key(std::nullopt, "QVT_KEY", "X").ok());
  ::unsetenv("QVT_KEY");
  EXPECT_FALSE(resolve_api_key(std::nullopt, "QVT_KEY", "X").ok());
}

// Only lines whose key is exactly VERTEX_PROJECT_ID or VERTEX_LOCATION count; a different case or
// a space before '=' is ignored. Surrounding whitespace and "\r" are trimmed. A later line
// overrides an earlier one even with an empty value, so the project ends up "".
TEST(VertexSettings, KeyFileLinesAndEnvironment) {
  std::optional<std::string> project, location;
  apply_vertex_key_file(
      "OTHER=1\n  VERTEX_LOCATION=europe-west4  \r\nVERTEX_PROJECT_ID =ignored\nvertex_project_id=x\n"
      "VERTEX_PROJECT_ID=first\nVERTEX_PROJECT_ID=\n",
      project, location);
  EXPECT_EQ(project, "");
  EXPECT_EQ(location, "europe-west4");

  ::setenv("VERTEX_PROJECT_ID", "env-p", 1);
  ::unsetenv("VERTEX_LOCATION");
  EXPECT_EQ(vertex_project_id_or_env(std::string()), "");  // a present value, even empty, wins
  EXPECT_EQ(vertex_project_id_or_env(std::nullopt), "env-p");
  // An unset VERTEX_LOCATION gives nullopt, while a set but empty one gives "".
  EXPECT_EQ(vertex_location_or_env(std::nullopt), std::nullopt);
  ::setenv("VERTEX_LOCATION", "", 1);
  EXPECT_EQ(vertex_location_or_env(std::nullopt), "");
  ::unsetenv("VERTEX_PROJECT_ID");
  ::unsetenv("VERTEX_LOCATION");

  // A key file that cannot be read leaves both outputs as they were.
  std::optional<std::string> p2 = "keep", l2;
  read_vertex_key_file("/nonexistent/qv/keyfile", p2, l2);
  EXPECT_EQ(p2, "keep");
  EXPECT_FALSE(l2);
}

}  // namespace
}  // namespace qv
