/*
 * Checks where profileBase and settingsDir point on POSIX systems. XDG_DATA_HOME and
 * XDG_CONFIG_HOME come first, then HOME's .local/share and .config, then TMPDIR once HOME is gone.
 * The last test checks that a path is returned even when its folder cannot be created.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "env_guard.h"
#include "sys.h"
#include "test_dir.h"

namespace quillmore {
namespace {

using testing::EnvGuard;

TEST(UserFolders, FollowTheXdgFoldersAndFallBack) {
  testing::TestDir dir;
  std::string data = dir / "dados", config = dir / "configuração", home = dir / "casa";
  std::string tmp = dir / "tmp";
  EnvGuard env;
  env.set("TMPDIR", tmp);

  env.set("XDG_DATA_HOME", data);
  env.set("XDG_CONFIG_HOME", config);
  EXPECT_EQ(profileBase(), data + "/CopiaQuillmore");
  EXPECT_EQ(settingsDir(), config + "/CopiaQuillmore");
  EXPECT_TRUE(std::filesystem::is_directory(toPath(config + "/CopiaQuillmore")));

  // An empty XDG_DATA_HOME is expected to fall back to HOME just as the unset XDG_CONFIG_HOME
  // does.
  env.set("XDG_DATA_HOME", "");
  env.set("XDG_CONFIG_HOME", std::nullopt);
  env.set("HOME", home);
  EXPECT_EQ(profileBase(), home + "/.local/share/CopiaQuillmore");
  EXPECT_EQ(settingsDir(), home + "/.config/CopiaQuillmore");

  env.set("HOME", std::nullopt);
  EXPECT_EQ(profileBase(), tmp + "/CopiaQuillmore");
  // With neither XDG_CONFIG_HOME nor HOME, settings nest inside the profile base, giving
  // tmp/CopiaQuillmore/CopiaQuillmore.
  EXPECT_EQ(settingsDir(), tmp + "/CopiaQuillmore/CopiaQuillmore");
  EXPECT_TRUE(std::filesystem::is_directory(toPath(tmp + "/CopiaQuillmore/CopiaQuillmore")));
}

TEST(UserFolders, AreReturnedEvenWhenTheyCannotBeMade) {
  testing::TestDir dir;
  // A regular file sits where the data folder should be, so no CopiaQuillmore folder can be made
  // beneath it.
  std::string blocker = dir / "arquivo";
  testing::writeFile(blocker, "x");
  EnvGuard env;
  env.set("XDG_DATA_HOME", blocker);
  EXPECT_EQ(profileBase(), blocker + "/CopiaQuillmore");
}

}  // namespace
}  // namespace quillmore
