// file_io.h: plain binary files for the ZIP packer and verifier: open for
// reading, create for writing, sequential and positioned reads, writes, and a
// forced flush to the disk. file_io_posix.cpp and file_io_windows.cpp
// implement it (the Windows side opens through the wide-character API).
// A File belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "error.h"

namespace quillmore {

// What packing needs to know about an open file.
struct FileInfo {
  std::int64_t size = 0;
  std::int64_t modified = 0;      // seconds since 1970-01-01 UTC
  std::uint32_t permissions = 0;  // Unix permission bits (0644 and the like)
  bool readOnly = false;          // no write permission for its owner
};

class File {
 public:
  File() = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();  // closes, ignoring the result

  // Opens an existing file for reading.
  static Result<File> openRead(const std::string& path);
  // Creates (or truncates) a file for reading and writing.
  static Result<File> create(const std::string& path);

  Result<FileInfo> info() const;
  // Reads at the current position; 0 bytes means the end of the file.
  Result<std::size_t> read(std::span<unsigned char> buffer);
  // Reads at `offset` without moving the current position; short only at the end.
  Result<std::size_t> readAt(std::uint64_t offset, std::span<unsigned char> buffer) const;
  // Writes all of `data` at the current position.
  Status write(std::span<const unsigned char> data);
  // Forces what was written out of the system's buffers onto the disk.
  Status sync();
  // Closes the file; a second call does nothing.
  Status close();

  bool isOpen() const;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::intptr_t handle_ = -1;  // a descriptor on POSIX, a HANDLE on Windows
};

// The current size of a file that another process may be writing; nothing
// when it does not exist or cannot be asked. Never opens the file for reading
// or writing, so it cannot get in the way of the writer's sharing rules, and
// on Windows it asks the open file rather than the folder's lagging entry.
std::optional<std::int64_t> liveFileSize(const std::string& path);

}  // namespace quillmore
