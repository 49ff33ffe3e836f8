/*
 * Moves a file's or folder's last-write time back by the given hours through std::filesystem,
 * which throws on failure.
 */
#include <filesystem>

#include "file_age.h"
#include "sys.h"

namespace quillmore::testing {

void makeOlder(const std::string& path, std::chrono::hours by) {
  std::filesystem::last_write_time(toPath(path), std::filesystem::file_time_type::clock::now() - by);
}

}  // namespace quillmore::testing
