/*
 * Checks findBrowser's PATH search. Nothing is found at first, and then each newly written program
 * takes over even when it sits in the later folder, so the program name ranks ahead of PATH order.
 */
#include <gtest/gtest.h>

#include "env_guard.h"
#include "sys.h"
#include "test_dir.h"
#include "test_platform.h"

namespace quillmore {
namespace {

TEST(FindBrowserPosix, ChromeBeforeChromiumAlongPath) {
  testing::TestDir dir;
  const std::string first = dir / "a", second = dir / "b";
  createDirs(first);
  createDirs(second);
  testing::EnvGuard env;
  env.set("PATH", first + ":" + second);
  EXPECT_EQ(findBrowser(), "");
  testing::writeProgram(first + "/microsoft-edge");
  EXPECT_EQ(findBrowser(), first + "/microsoft-edge");
  testing::writeProgram(second + "/chromium");
  EXPECT_EQ(findBrowser(), second + "/chromium");
  testing::writeProgram(second + "/google-chrome");
  EXPECT_EQ(findBrowser(), second + "/google-chrome");
}

}  // namespace
}  // namespace quillmore
