// A GoogleTest suite sharing one headless Chromium across its tests: started
// before the first test, ended after the last; every test is skipped when no
// Chromium is installed.
#pragma once
#include <gtest/gtest.h>

#include "chromium_fixture.hpp"

namespace qvtest {

class ChromiumSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (Chromium::available()) browser_ = new Chromium();
  }
  static void TearDownTestSuite() {
    delete browser_;
    browser_ = nullptr;
  }
  void SetUp() override {
    if (!browser_) GTEST_SKIP() << "no Chromium installed";
    ASSERT_NE(browser_->port(), 0) << "Chromium did not start";
  }
  static inline Chromium* browser_ = nullptr;
};

}  // namespace qvtest
