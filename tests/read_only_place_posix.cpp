// POSIX: the immutable attribute on the folder where the system allows it
// (root on ext4 and the like; permissions do not stop root), else a folder
// without write permission.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "read_only_place.h"

namespace quillmore::testing {

namespace {

bool setImmutable(const std::string& path, bool on) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
}

}  // namespace

bool ReadOnlyPlace::lock(const std::string& folder, const std::string& file) {
  folder_ = folder;
  file_ = file;
  if (::geteuid() == 0) {
    locked_ = setImmutable(folder, true);
  } else {
    locked_ = ::chmod(folder.c_str(), 0555) == 0;
  }
  return locked_;
}

ReadOnlyPlace::~ReadOnlyPlace() {
  if (!locked_) return;
  if (::geteuid() == 0) {
    setImmutable(folder_, false);
  } else {
    ::chmod(folder_.c_str(), 0755);
  }
}

}  // namespace quillmore::testing
