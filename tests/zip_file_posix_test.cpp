// zipFile against failures only a POSIX system makes easy to stage.
#include <gtest/gtest.h>

#include <filesystem>

#include "test_dir.h"
#include "zip_file.h"
#include "zip_test_util.h"

namespace quillmore {
namespace {

// /dev/full takes the file's creation but refuses every write with "no space
// left": the packing fails with the file system's own text while the
// compressor is in full flight.
TEST(ZipFilePosix, WriteErrorFailsWithTheFileSystemText) {
  ASSERT_TRUE(std::filesystem::exists("/dev/full"));
  testing::TestDir dir;
  std::string source = dir / "CHEIO_COPIA.FDB";
  testing::writeFile(source, testing::realisticData(6 << 20));
  auto status = zipFile(CancelSignal(), source, "/dev/full", Logger());
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().text(), "erro de gravação em /dev/full: No space left on device");
  EXPECT_FALSE(status.error().isCanceled());
}

}  // namespace
}  // namespace quillmore
