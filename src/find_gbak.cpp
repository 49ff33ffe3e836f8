/*
 * Resolves the gbak executable: the settings' path, then fixed candidate places, then a PATH
 * lookup, taking the first that exists and is not a folder; a batch-file setting fails before any
 * of these checks.
 */
#include "find_gbak.h"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "sys.h"

namespace quillmore {

namespace {

// Empty paths, paths containing NUL and any filesystem error all count as not a file.
bool isFileNotFolder(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  std::error_code ec;
  auto status = std::filesystem::status(toPath(path), ec);
  return !ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

}  // namespace

Result<std::string> findGbak(const Config& config) {
  // cmd.exe would read the password and the database path as commands.
  if (isBatchFile(config.GbakPath)) {
    return fail(fmt::format(fmt::runtime(kGbakIsBatchFile), config.GbakPath));
  }
  if (isFileNotFolder(config.GbakPath)) return config.GbakPath;
  for (const auto& candidate : gbakCandidates()) {
    if (isFileNotFolder(candidate)) return candidate;
  }
  if (auto found = lookPath("gbak")) return *found;
  return fail(kGbakNotFound);
}

}  // namespace quillmore
