// The kept isolated worlds: one per session, frame and name, forgotten only
// while still the one a caller found gone.
#include <gtest/gtest.h>

#include "browser/own_worlds.hpp"

namespace qv {
namespace {

TEST(OwnWorlds, KeptBySessionFrameAndName) {
  EXPECT_EQ(kept_world("s-test", "f1", "a"), std::nullopt);
  keep_world("s-test", "f1", "a", 7);
  keep_world("s-test", "f1", "b", 8);
  keep_world("s-test", "f2", "a", 9);
  EXPECT_EQ(kept_world("s-test", "f1", "a"), 7);
  EXPECT_EQ(kept_world("s-test", "f1", "b"), 8);
  EXPECT_EQ(kept_world("s-test", "f2", "a"), 9);
  EXPECT_EQ(kept_world("s-other", "f1", "a"), std::nullopt);
  // A world made anew meanwhile is not forgotten for the old one.
  keep_world("s-test", "f1", "a", 10);
  forget_world("s-test", "f1", "a", 7);
  EXPECT_EQ(kept_world("s-test", "f1", "a"), 10);
  forget_world("s-test", "f1", "a", 10);
  EXPECT_EQ(kept_world("s-test", "f1", "a"), std::nullopt);
  EXPECT_EQ(kept_world("s-test", "f1", "b"), 8);
}

}  // namespace
}  // namespace qv
