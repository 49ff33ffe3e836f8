/*
 * Keeps small text values as files in the per-user settings folder, one file per name. readSetting
 * does the checked read that lastDB and lastClient build on. saveSetting writes by truncating and
 * rewriting the whole file.
 */
#include "remembered.h"

#include <fstream>
#include <system_error>

#include "sys.h"
#include "text.h"

namespace quillmore {

namespace {

std::filesystem::path settingPath(const std::string& name) {
  return toPath(settingsDir()) / toPath(name);
}

}  // namespace

std::optional<std::string> readSetting(const std::string& name) {
  std::error_code ec;
  auto path = settingPath(name);
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // Read one byte past the limit to tell a full file from an oversized one.
  std::string content(kMaxRememberedSize + 1, '\0');
  in.read(content.data(), static_cast<std::streamsize>(content.size()));
  if (in.bad()) return std::nullopt;
  // gcount is the number of bytes really read, so a 100-byte file ends with size 100; a short read
  // sets eof and fail but not bad.
  content.resize(static_cast<std::size_t>(in.gcount()));
  // A file of exactly 65536 bytes passes; anything longer reads 65537 bytes and is refused.
  if (content.size() > kMaxRememberedSize) return std::nullopt;
  if (content.find('\0') != std::string::npos) return std::nullopt;
  if (!isValidUtf8(content)) content = windows1252ToUtf8(content);
  return content;
}

void saveSetting(const std::string& name, const std::string& value) {
  std::ofstream out(settingPath(name), std::ios::binary | std::ios::trunc);
  if (!out) return;
  out.write(value.data(), static_cast<std::streamsize>(value.size()));
}

std::string lastDB() {
  if (auto content = readSetting(kLastDBFile)) {
    std::string_view trimmed = trimSpace(*content);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return kDefaultDBPath;
}

std::string lastClient(const std::string& configClient) {
  auto content = readSetting(kLastClientFile);
  // Unlike lastDB, an empty or blank file yields an empty name, not the fallback.
  if (!content) return configClient;
  return std::string(trimSpace(*content));
}

void saveLastDB(const std::string& path) { saveSetting(kLastDBFile, path); }

}  // namespace quillmore
