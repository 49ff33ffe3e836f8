// The parts of file_io.h that read the same on every system. A closed File
// holds -1: no descriptor on POSIX, INVALID_HANDLE_VALUE on Windows.
#include "file_io.h"

#include <utility>

namespace quillmore {

File::File(File&& other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, -1)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    (void)close();
    path_ = std::move(other.path_);
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

File::~File() { (void)close(); }

bool File::isOpen() const { return handle_ != -1; }

}  // namespace quillmore
