// The parts of sys.h that read the same on every system.
#include "sys.h"

#include <fstream>
#include <system_error>

#include "text.h"

namespace quillmore {

std::filesystem::path toPath(std::string_view utf8) {
  // Built from char8_t so std::filesystem reads the bytes as UTF-8, not in the local code page.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string fromPath(const std::filesystem::path& path) {
  auto u8 = path.u8string();
  return std::string(u8.begin(), u8.end());
}

bool createDirs(const std::string& dir) {
  std::error_code ec;
  auto path = toPath(dir);
  std::filesystem::create_directories(path, ec);
  // Judged by existence afterwards: a folder that already existed counts as success, and the error
  // code is ignored.
  return std::filesystem::is_directory(path, ec);
}

std::string userFolder(const std::string& base) {
  std::string dir = fromPath(toPath(base) / "CopiaQuillmore");
  createDirs(dir);
  return dir;
}

bool isBatchFile(std::string_view path) {
  while (!path.empty() && (path.back() == '.' || path.back() == ' ')) path.remove_suffix(1);
  // After trimming, "RUN.BAT. " ends in ".BAT"; anything under four characters cannot hold an
  // extension.
  if (path.size() < 4) return false;
  std::string extension = asciiLower(path.substr(path.size() - 4));
  return extension == ".bat" || extension == ".cmd";
}

bool writeWholeFile(const std::string& path, std::string_view data) {
  std::ofstream out(toPath(path), std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  out.close();
  // Read after close(), so a failed write or final flush also gives false.
  return static_cast<bool>(out);
}

}  // namespace quillmore
