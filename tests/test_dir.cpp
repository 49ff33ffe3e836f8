/*
 * Creates a uniquely named folder under the system temporary folder for each TestDir and deletes
 * it with all its contents when the TestDir is destroyed; it also provides binary whole-file read
 * and write helpers. Paths pass through toPath and fromPath, so callers handle plain UTF-8
 * strings.
 */
#include "test_dir.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include <fmt/format.h>

#include "sys.h"

namespace quillmore::testing {

TestDir::TestDir() {
  // The process-wide counter keeps folders apart within one process; the random number keeps them
  // apart across processes running at the same time.
  static std::atomic<int> counter{0};
  std::random_device random;
  path_ = fromPath(toPath(tempDir()) /
                   fmt::format("quillmore-test-{}-{}", random(), counter++));
  std::filesystem::create_directories(toPath(path_));
}

TestDir::~TestDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of a destructor.
  std::filesystem::remove_all(toPath(path_), ec);
}

std::string TestDir::operator/(std::string_view name) const {
  return fromPath(toPath(path_) / toPath(name));
}

std::string readFile(const std::string& path) {
  std::ifstream in(toPath(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, std::string_view data) {
  std::ofstream out(toPath(path), std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

}  // namespace quillmore::testing
