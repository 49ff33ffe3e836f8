// file_io.h on POSIX: descriptors, pread and fsync.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "file_io.h"

namespace quillmore {

namespace {

// Builds the message as what, path and strerror's text for code; callers pass errno straight after
// the failing call, before anything else can change it.
Error errnoError(const char* what, const std::string& path, int code) {
  return Error(fmt::format("{} {}: {}", what, path, std::strerror(code)));
}

}  // namespace

// Retries the open while a signal interrupts it. O_CLOEXEC keeps the descriptor out of any program
// this process later starts.
Result<File> File::openRead(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(errnoError("não foi possível abrir", path, errno));
  File file;
  file.path_ = path;
  file.handle_ = fd;
  return file;
}

Result<File> File::create(const std::string& path) {
  int fd;
  do {
    // O_RDWR lets the created file also be read back with readAt. O_TRUNC empties an existing
    // file, and 0666 is narrowed by the process umask.
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(errnoError("não foi possível criar", path, errno));
  File file;
  file.path_ = path;
  file.handle_ = fd;
  return file;
}

Result<FileInfo> File::info() const {
  struct stat st {};
  if (::fstat(static_cast<int>(handle_), &st) != 0) {
    return fail(errnoError("não foi possível consultar", path_, errno));
  }
  FileInfo info;
  info.size = st.st_size;
  info.modified = st.st_mtime;
  // 07777 keeps the setuid, setgid and sticky bits along with the rwx bits, so a mode of 0100644
  // gives 0644.
  info.permissions = st.st_mode & 07777;
  info.readOnly = (st.st_mode & S_IWUSR) == 0;
  return info;
}

Result<std::size_t> File::read(std::span<unsigned char> buffer) {
  for (;;) {
    ssize_t n = ::read(static_cast<int>(handle_), buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return fail(errnoError("erro de leitura em", path_, errno));
  }
}

// Loops because pread may return fewer bytes than asked. Example: a 10-byte file read at offset 8
// into 5 bytes gets 2, then 0, and returns 2. Offsets past INT64_MAX end the read short.
Result<std::size_t> File::readAt(std::uint64_t offset, std::span<unsigned char> buffer) const {
  std::size_t done = 0;
  while (done < buffer.size()) {
    if (offset + done > static_cast<std::uint64_t>(INT64_MAX)) break;
    ssize_t n = ::pread(static_cast<int>(handle_), buffer.data() + done, buffer.size() - done,
                        static_cast<off_t>(offset + done));
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errnoError("erro de leitura em", path_, errno));
    }
    done += static_cast<std::size_t>(n);
  }
  return done;
}

Status File::write(std::span<const unsigned char> data) {
  while (!data.empty()) {
    ssize_t n = ::write(static_cast<int>(handle_), data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errnoError("erro de gravação em", path_, errno));
    }
    // A write that accepts nothing would loop forever, so it is reported as EIO.
    if (n == 0) return fail(errnoError("erro de gravação em", path_, EIO));
    data = data.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

Status File::sync() {
  if (::fsync(static_cast<int>(handle_)) != 0) {
    return fail(errnoError("não foi possível gravar no disco", path_, errno));
  }
  return {};
}

Status File::close() {
  if (handle_ < 0) return {};
  // The handle is cleared before closing, so even a failed close leaves the File closed and a
  // second call returns at once. An EINTR from close is not reported.
  int fd = static_cast<int>(std::exchange(handle_, -1));
  if (::close(fd) != 0 && errno != EINTR) {
    return fail(errnoError("erro ao fechar", path_, errno));
  }
  return {};
}

std::optional<std::int64_t> liveFileSize(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return static_cast<std::int64_t>(info.st_size);
}

}  // namespace quillmore
