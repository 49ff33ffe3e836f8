/*
 * Checks the Windows browser candidates built from ProgramFiles, ProgramFiles(x86) and
 * LocalAppData, and that findBrowser picks the first candidate that exists as a file.
 */
#include <gtest/gtest.h>

#include "env_guard.h"
#include "sys.h"
#include "test_dir.h"
#include "test_platform.h"

namespace quillmore {
namespace {

using testing::EnvGuard;

TEST(FindBrowserWindows, ChromeMachineWideFirstThenTheUsersThenEdge) {
  testing::TestDir dir;
  const std::string programs = dir / "Program Files", programs86 = dir / "Program Files (x86)",
                    local = dir / "Local São";
  EnvGuard env;
  env.set("ProgramFiles", programs);
  // A trailing backslash on this variable must not double the separator in the candidates.
  env.set("ProgramFiles(x86)", programs86 + "\\");
  env.set("LocalAppData", local);
  const std::string chrome = "\\Google\\Chrome\\Application\\chrome.exe";
  const std::string edge = "\\Microsoft\\Edge\\Application\\msedge.exe";
  EXPECT_EQ(browserCandidates(), (std::vector<std::string>{programs + chrome, programs86 + chrome,
                                                           local + chrome, programs86 + edge,
                                                           programs + edge}));
  EXPECT_EQ(findBrowser(), "");

  // Each install, added from the last choice to the first, takes over.
  for (const std::string& path : {programs + edge, programs86 + edge, local + chrome,
                                  programs86 + chrome, programs + chrome}) {
    // Creates the parent folders first. The accented LocalAppData name also exercises non-ASCII
    // paths.
    ASSERT_TRUE(createDirs(fromPath(toPath(path).parent_path())));
    testing::writeProgram(path);
    EXPECT_EQ(findBrowser(), path);
  }
}

TEST(FindBrowserWindows, AFolderNamedLikeTheBrowserIsNoBrowser) {
  testing::TestDir dir;
  EnvGuard env;
  env.set("ProgramFiles", dir.path());
  // With the other two variables unset, only the ProgramFiles candidates remain.
  env.set("ProgramFiles(x86)", std::nullopt);
  env.set("LocalAppData", std::nullopt);
  // A folder sitting at the exact executable path must not count as a browser.
  ASSERT_TRUE(createDirs(dir.path() + "\\Google\\Chrome\\Application\\chrome.exe"));
  EXPECT_EQ(findBrowser(), "");
}

}  // namespace
}  // namespace quillmore
