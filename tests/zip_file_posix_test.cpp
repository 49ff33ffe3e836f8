// zipFile against failures of the file system that a POSIX system makes easy
// to stage with real files.
#include <gtest/gtest.h>

#include <filesystem>

#include "test_dir.h"
#include "zip_file.h"
#include "zip_test_util.h"

namespace quillmore {
namespace {

// The packing fails with the file system's own text, while the compressor
// is in full flight: /dev/full takes the ZIP's creation but refuses every
// write ("no space left"); a folder opens for reading but refuses to be read.
TEST(ZipFilePosix, ReadAndWriteErrorsFailWithTheFileSystemText) {
  ASSERT_TRUE(std::filesystem::exists("/dev/full"));
  testing::TestDir dir;
  std::string source = dir / "CHEIO_COPIA.FDB";
  testing::writeFile(source, testing::realisticData(6 << 20));
  std::string folder = dir / "PASTA.FDB";
  std::filesystem::create_directory(folder);
  struct Case {
    std::string source;
    std::string zip;
    std::string error;
  } cases[] = {
      {source, "/dev/full", "erro de gravação em /dev/full: No space left on device"},
      {folder, dir / "p.zip", "erro de leitura em " + folder + ": Is a directory"},
  };
  for (const auto& c : cases) {
    auto status = zipFile(CancelSignal(), c.source, c.zip, Logger());
    ASSERT_FALSE(status) << c.zip;
    EXPECT_EQ(status.error().text(), c.error);
    EXPECT_FALSE(status.error().isCanceled());
  }
}

}  // namespace
}  // namespace quillmore
