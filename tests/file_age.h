// file_age.h: puts a file's or a folder's last-write time into the past, for
// tests of what is old enough to go (file_age_posix.cpp, file_age_windows.cpp).
#pragma once

#include <chrono>
#include <string>

namespace quillmore::testing {

// Sets the last-write time of `path` (a file or a folder) to `by` before now.
void makeOlder(const std::string& path, std::chrono::hours by);

}  // namespace quillmore::testing
