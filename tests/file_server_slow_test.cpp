// A file of several gigabytes through the loopback file server: it must be
// streamed (this process's peak memory stays flat) and offsets past 4 GiB
// must be right.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "file_server.h"
#include "http_client.h"
#include "child_process.h"
#include "sys.h"
#include "test_dir.h"

namespace quillmore {
namespace {

// Peak resident memory of this process so far, in bytes.
std::uint64_t peakMemory() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

TEST(FileServerLarge, StreamsSeveralGigabytesWithFlatMemory) {
  testing::TestDir dir;
  std::string file = dir / "enorme.zip";
  const std::uint64_t size = 5ull * 1024 * 1024 * 1024 + 123;
  const std::uint64_t markAt = 4ull * 1024 * 1024 * 1024 + 100;  // past the 32-bit range
  {
    std::ofstream out(toPath(file), std::ios::binary);
    out.seekp(static_cast<std::streamoff>(markAt));
    out << "marca-depois-de-4GiB";
  }
  std::filesystem::resize_file(toPath(file), size);  // the rest stays a hole
  auto server = serveFile(file);
  ASSERT_TRUE(server) << server.error().text();

  std::uint64_t before = peakMemory();
  auto curl = startProcess({.program = "/usr/bin/curl",
                            .args = {"-sS", "--http1.1", "--max-time", "600", "-o", "/dev/null", "-w",
                                     "%{http_code} %{size_download}", server->address()}});
  ASSERT_TRUE(curl) << curl.error().text();
  std::string output;
  char buffer[256];
  for (;;) {
    auto n = (*curl)->read(buffer, sizeof buffer);
    if (!n || *n == 0) break;
    output.append(buffer, *n);
  }
  auto code = (*curl)->waitFor(std::chrono::seconds(60));
  ASSERT_EQ(code, 0) << output;
  EXPECT_EQ(output, "200 " + std::to_string(size));
  std::uint64_t after = peakMemory();
  EXPECT_LT(after - before, 32u * 1024 * 1024) << "peak memory grew from " << before << " to " << after;

  auto part = testing::httpRequest(
      {.url = server->address(),
       .headers = {{"Range", "bytes=" + std::to_string(markAt - 2) + "-" + std::to_string(markAt + 4)}}});
  ASSERT_TRUE(part) << part.error().text();
  EXPECT_EQ(part->status, 206);
  EXPECT_EQ(part->body, std::string("\0\0marca", 7));
}

}  // namespace
}  // namespace quillmore
