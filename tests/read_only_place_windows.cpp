// Windows: the read-only attribute on the file (a folder's own read-only
// attribute does not protect what it holds); deleting the file then fails,
// and so does removing the folder that still holds it.
#include <windows.h>

#include "read_only_place.h"
#include "sys.h"

namespace quillmore::testing {

bool ReadOnlyPlace::lock(const std::string& folder, const std::string& file) {
  folder_ = folder;
  file_ = file;
  locked_ = SetFileAttributesW(toPath(file).c_str(), FILE_ATTRIBUTE_READONLY) != 0;
  return locked_;
}

ReadOnlyPlace::~ReadOnlyPlace() {
  if (locked_) SetFileAttributesW(toPath(file_).c_str(), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace quillmore::testing
