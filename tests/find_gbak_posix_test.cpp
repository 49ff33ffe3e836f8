#include <gtest/gtest.h>
#include <sys/stat.h>

#include "env_guard.h"
#include "find_gbak.h"
#include "sys.h"
#include "test_dir.h"
#include "test_platform.h"

namespace quillmore {
namespace {

TEST(FindGbakPosix, OnlyThePathSearchFindsGbak) {
  // Debian's /usr/bin/gbak is found along PATH, not from a fixed list.
  EXPECT_TRUE(gbakCandidates().empty());
}

TEST(FindGbakPosix, FilesWithoutAnExecuteBitAreSkipped) {
  testing::TestDir dir;
  std::string plain = dir / "plain", runnable = dir / "runnable";
  createDirs(plain);
  createDirs(runnable);
  testing::writeFile(plain + "/gbak", "#!/bin/sh\n");
  ::chmod((plain + "/gbak").c_str(), 0644);
  testing::writeProgram(runnable + "/gbak");
  testing::EnvGuard env;
  env.set("PATH", plain + ":" + runnable);
  EXPECT_EQ(findGbak(Config{}), runnable + "/gbak");

  // A name with a folder in it is checked as it stands.
  EXPECT_EQ(lookPath(runnable + "/gbak"), runnable + "/gbak");
  EXPECT_EQ(lookPath(plain + "/gbak"), std::nullopt);
  EXPECT_EQ(lookPath(plain), std::nullopt) << "a folder is no program";
}

}  // namespace
}  // namespace quillmore
