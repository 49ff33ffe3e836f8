// read_only_place.h: a folder whose files cannot be deleted, as on a
// read-only volume, even for a test that runs as root (read_only_place_posix.cpp,
// read_only_place_windows.cpp). Undone when the object goes.
#pragma once

#include <string>

namespace quillmore::testing {

class ReadOnlyPlace {
 public:
  // Locks `folder` and the file `file` inside it against deletion; false
  // when this system offers no way to.
  bool lock(const std::string& folder, const std::string& file);
  ~ReadOnlyPlace();

 private:
  std::string folder_, file_;
  bool locked_ = false;
};

}  // namespace quillmore::testing
