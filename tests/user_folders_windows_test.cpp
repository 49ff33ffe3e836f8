/*
 * Checks where profileBase, settingsDir and tempDir point on Windows. Profiles go under
 * LOCALAPPDATA and settings under APPDATA. Without APPDATA, settings nest inside the profile
 * folder. An empty LOCALAPPDATA gives way to the temporary folder.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "env_guard.h"
#include "sys.h"
#include "test_dir.h"

namespace quillmore {
namespace {

using testing::EnvGuard;

// Expected paths are built through toPath and fromPath, so they carry the platform's separator
// just as the returned paths do.
std::string join(const std::string& base, const std::string& name) {
  return fromPath(toPath(base) / toPath(name));
}

TEST(UserFolders, FollowAppDataAndLocalAppData) {
  testing::TestDir dir;
  // The non-ASCII names check that the characters survive the round trip between the wide path and
  // the narrow string.
  std::string local = dir / "Local São", roaming = dir / "Roaming João";
  EnvGuard env;
  env.set("LOCALAPPDATA", local);
  env.set("APPDATA", roaming);
  EXPECT_EQ(profileBase(), join(local, "CopiaQuillmore"));
  EXPECT_EQ(settingsDir(), join(roaming, "CopiaQuillmore"));
  EXPECT_TRUE(std::filesystem::is_directory(toPath(join(roaming, "CopiaQuillmore"))));
}

TEST(UserFolders, SettingsNestInTheProfileFolderWithoutAppData) {
  testing::TestDir dir;
  std::string local = dir / "Local";
  EnvGuard env;
  env.set("LOCALAPPDATA", local);
  env.set("APPDATA", std::nullopt);
  std::string expected = join(join(local, "CopiaQuillmore"), "CopiaQuillmore");
  EXPECT_EQ(settingsDir(), expected);
  EXPECT_TRUE(std::filesystem::is_directory(toPath(expected)));
}

TEST(UserFolders, TemporaryFolderStandsInForLocalAppData) {
  testing::TestDir dir;
  EnvGuard env;
  // TMP and TEMP are both set to the test folder, so tempDir is expected to return it whichever
  // variable it reads.
  env.set("TMP", dir.path());
  env.set("TEMP", dir.path());
  // LOCALAPPDATA is present but empty here, and is still expected to fall back to the temporary
  // folder.
  env.set("LOCALAPPDATA", "");
  env.set("APPDATA", std::nullopt);
  EXPECT_EQ(tempDir(), dir.path());
  EXPECT_EQ(profileBase(), join(dir.path(), "CopiaQuillmore"));
  EXPECT_EQ(settingsDir(), join(join(dir.path(), "CopiaQuillmore"), "CopiaQuillmore"));
}

}  // namespace
}  // namespace quillmore
