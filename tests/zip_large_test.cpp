// One entry above 4 GiB (a sparse file with data at both ends): the ZIP64
// fields we write are read by Info-ZIP, 7-Zip, Python's zipfile and our own
// VerifyZip. Slow: several GiB are compressed and read back four times.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "sys.h"
#include "test_dir.h"
#include "verify_zip.h"
#include "zip_file.h"
#include "zip_test_util.h"
#include "zip_tools.h"

namespace quillmore {
namespace {

TEST(ZipLarge, EntryAbove4GiBPassesEveryReader) {
  testing::TestDir dir;
  std::string source = dir / "GRANDE_COPIA.FDB";
  const std::uint64_t size = (4ULL << 30) + 123457;
  {
    std::ofstream out(toPath(source), std::ios::binary);
    std::string head = testing::noise(1 << 20, 7);
    out.write(head.data(), static_cast<std::streamsize>(head.size()));
  }
  std::filesystem::resize_file(toPath(source), size);
  {
    std::fstream out(toPath(source), std::ios::binary | std::ios::in | std::ios::out);
    std::string tail = testing::noise(1 << 20, 9);
    out.seekp(static_cast<std::streamoff>(size - tail.size()));
    out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
  }

  std::string zip = dir / "grande.zip";
  std::vector<std::string> lines;
  auto packed = zipFile(CancelSignal(), source, zip,
                        Logger([&](const std::string& line) { lines.push_back(line); }));
  ASSERT_TRUE(packed) << packed.error().text();
  EXPECT_EQ(lines.size(), 9u);
  std::filesystem::remove(toPath(source));  // the readers below need only the ZIP

  auto ours = VerifyZip(zip, "grande_copia.fdb", static_cast<std::int64_t>(size));
  EXPECT_TRUE(ours) << ours.error().text();

  auto unzip = testing::runTool("/usr/bin/unzip", {"-t", zip});
  EXPECT_EQ(unzip.exitCode, 0) << unzip.output;
  auto seven = testing::runTool("/usr/bin/7z", {"t", zip});
  EXPECT_EQ(seven.exitCode, 0) << seven.output;
  auto python = testing::pythonZipTest(zip);
  EXPECT_EQ(python.exitCode, 0) << python.output;
  EXPECT_EQ(python.output, "GRANDE_COPIA.FDB 3 8 8 0o100644 0 " + std::to_string(size) + "\n");
  auto info = testing::runTool("/usr/bin/zipinfo", {"-v", zip});
  EXPECT_NE(info.output.find("PKWARE 64-bit sizes"), std::string::npos) << info.output;
}

}  // namespace
}  // namespace quillmore
