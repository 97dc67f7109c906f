// Poisonable lock, paths and the scanner state's construction.
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include "browser/scanner_state.hpp"
#include "tree/element_config.hpp"
#include "core/lock.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"

namespace qv {
namespace {

TEST(Poisonable, FailureWhileHeldPoisonsForever) {
  Poisonable<int> p(1);
  // lock runs the callable under the lock and wraps its return value in a result.
  auto ok = p.lock([](int& v) { return ++v; });
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(*ok, 2);
  // The exception reaches the caller unchanged, after the value was already set to 99.
  EXPECT_THROW(p.lock([](int& v) -> int {
    v = 99;  // half-updated state
    throw std::runtime_error("broken");
  }),
               std::runtime_error);
  EXPECT_TRUE(p.poisoned());
  bool ran = false;
  // Once poisoned, lock fails without calling the callable, so the half-written 99 is never seen
  // through it.
  auto r = p.lock([&](int&) { ran = true; });
  EXPECT_FALSE(r.ok());
  EXPECT_FALSE(ran);
}

TEST(ScannerState, PoisonedHandleFailsEveryLaterCall) {
  ScannerHandle h = new_scanner_state("/w/browser", 9222, std::nullopt, false, &load_element_config);
  // with_state carries the same poisoning through a ScannerHandle: after one throw, even a
  // callable that would succeed gets the error.
  EXPECT_THROW(with_state(h, [](ScannerState&) -> Status { throw std::logic_error("x"); }), std::logic_error);
  auto r = with_state(h, [](ScannerState&) -> Result<int> { return 1; });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "scanner state poisoned by an earlier panic");
}

TEST(ScannerState, PathsFromTheBaseDirectory) {
  struct Case {
    const char* base;
    const char* css;
    const char* logo;
    const char* config;
  };
  // The overlay CSS lies under the base directory itself, while the logo and the element config
  // lie under the base's parent. For "browser" the parent is empty, so those two paths become
  // relative. For "" the CSS path is relative as well.
  const Case cases[] = {
      {"/w/browser", "/w/browser/glow/glow.css", "/w/logo/logo.html", "/w/tree/element.config.json"},
      {"browser", "browser/glow/glow.css", "logo/logo.html", "tree/element.config.json"},
      {"", "glow/glow.css", "logo/logo.html", "tree/element.config.json"},
  };
  for (const Case& c : cases) {
    // The fourth argument, true, shows up as single_tab below. Marks, cursor, a dpr of 1.0 and the
    // session's copy of the port come out the same for every base.
    ScannerHandle h = new_scanner_state(c.base, 9333, std::string("/out"), true, &load_element_config);
    auto r = with_state(h, [&](ScannerState& s) -> Status {
      EXPECT_EQ(s.overlay_css_path, c.css);
      EXPECT_EQ(s.logo_path, c.logo);
      EXPECT_EQ(s.element_config_path, c.config);
      EXPECT_EQ(s.out_dir, "/out");
      EXPECT_EQ(s.port, 9333);
      EXPECT_EQ(s.session.port, 9333);
      EXPECT_TRUE(s.single_tab);
      EXPECT_TRUE(s.marks_enabled);
      EXPECT_TRUE(s.cursor_enabled);
      EXPECT_EQ(s.dpr, 1.0);
      return ok_status();
    });
    EXPECT_TRUE(r.ok());
  }
}

TEST(Paths, ParentAndJoin) {
  // had is true for "c.so", whose parent is empty, and false for "/" and "". An empty result alone
  // therefore cannot tell a bare name from a path that has no parent.
  bool had = false;
  EXPECT_EQ(path_parent("/a/b/c.so", &had), "/a/b");
  EXPECT_TRUE(had);
  EXPECT_EQ(path_parent("/c.so", &had), "/");
  EXPECT_EQ(path_parent("c.so", &had), "");
  EXPECT_TRUE(had);
  EXPECT_EQ(path_parent("/", &had), "");
  EXPECT_FALSE(had);
  EXPECT_EQ(path_parent("", &had), "");
  EXPECT_FALSE(had);
  // An empty base gives the name unchanged, a trailing '/' is not doubled, and an absolute second
  // part replaces the base.
  EXPECT_EQ(path_join("", "x"), "x");
  EXPECT_EQ(path_join("a/", "x"), "a/x");
  EXPECT_EQ(path_join("a", "/x"), "/x");
}

TEST(ReadOneLine, FoldsWhiteSpace) {
  const std::string dir = ::testing::TempDir();
  const std::string ok = dir + "/one_line.html", bad = dir + "/bad.html";
  // Newlines, tabs, a CR and a no-break space all fold to single spaces, and both ends are
  // trimmed. Text that is not valid UTF-8 and a missing file both read as empty text.
  std::ofstream(ok) << "\n  <html>\t<body>\n\n hi\u00a0there  </body>\r\n";
  std::ofstream(bad) << "abc\xff\xfe";
  EXPECT_EQ(read_one_line(ok), "<html> <body> hi there </body>");
  EXPECT_EQ(read_one_line(bad), "");
  EXPECT_EQ(read_one_line(dir + "/missing.html"), "");
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {
TEST(Text, DecimalDigitValues) {
  // Non-digits give -1. Several pairs put a block's last digit next to the code point after it,
  // and 0x2F is the code point just below '0', so range ends are checked from both sides.
  const std::pair<char32_t, int> cases[] = {{U'0', 0},     {U'9', 9},      {U'a', -1},     {0x0669, 9},
                                            {0x066A, -1},  {0xFF15, 5},    {0x1D7CE, 0},   {0x1D7FF, 9},
                                            {0x2F, -1},    {0x1FBF9, 9},   {0x1FBFA, -1},  {0, -1}};
  // std::hex prints a failing code point in hex.
  for (auto [c, v] : cases) EXPECT_EQ(decimal_digit_value(c), v) << std::hex << static_cast<uint32_t>(c);
}
}  // namespace
}  // namespace qv
