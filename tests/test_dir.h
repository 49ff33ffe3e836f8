// test_dir.h: a fresh folder for one test, removed with everything in it.
#pragma once

#include <string>
#include <string_view>

namespace quillmore::testing {

class TestDir {
 public:
  TestDir();
  ~TestDir();
  TestDir(const TestDir&) = delete;
  TestDir& operator=(const TestDir&) = delete;

  const std::string& path() const { return path_; }
  // `name` inside the folder (UTF-8).
  std::string operator/(std::string_view name) const;

 private:
  std::string path_;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, std::string_view data);

}  // namespace quillmore::testing
