/*
 * Compares freeSpace with std::filesystem::space for a new accented folder, allowing 256 MiB
 * either way. Also checks that a path with an embedded NUL or a missing folder gives no value.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "sys.h"
#include "test_dir.h"

namespace quillmore {
namespace {

TEST(FreeSpace, TellsTheBytesAvailableOnAFoldersVolume) {
  testing::TestDir dir;
  std::string folder = dir / "pasta ç";
  ASSERT_TRUE(createDirs(folder));
  auto free = freeSpace(folder);
  ASSERT_TRUE(free);
  auto expected = std::filesystem::space(toPath(folder)).available;
  // Others write to the same disk meanwhile: close, not equal.
  const std::uintmax_t slack = std::uintmax_t{256} << 20;
  EXPECT_GT(*free, 0u);
  EXPECT_LE(*free, expected + slack);
  EXPECT_GE(*free + slack, expected);
}

TEST(FreeSpace, UnknownForANulOrAMissingFolder) {
  testing::TestDir dir;
  // The explicit length keeps the NUL byte, which a plain literal would cut off.
  EXPECT_EQ(freeSpace(dir.path() + std::string("\0x", 2)), std::nullopt);
  EXPECT_EQ(freeSpace(dir / "não existe" + "/sub"), std::nullopt);
}

}  // namespace
}  // namespace quillmore
