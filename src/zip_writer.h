// zip_writer.h: a streaming ZIP writer on zlib. Each entry is Deflate
// compressed and written as a stream (flag bit 3, CRC-32 and sizes in a data
// descriptor after the data), with a Unix host, Unix permission bits and an
// extended-timestamp field; ZIP64 fields and records appear only where a size,
// offset or count passes the 32-bit limits. Output goes through ZipOutput in
// blocks; memory stays the same whatever the size of the data.
// A ZipWriter belongs to one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

namespace quillmore {

// Where the archive's bytes go, in order.
class ZipOutput {
 public:
  virtual ~ZipOutput() = default;
  virtual Status write(std::span<const unsigned char> data) = 0;
};

struct ZipEntryHeader {
  std::string name;               // UTF-8 (or plain bytes), '/' between folders
  std::int64_t modified = 0;      // seconds since 1970-01-01 UTC
  std::uint32_t permissions = 0644;
  bool readOnly = false;          // adds the MS-DOS read-only attribute
};

// The MS-DOS date and time fields of `unixSeconds` read as UTC (kept within
// the years 1980 to 2107 the fields can hold).
struct DosTime {
  std::uint16_t time = 0;
  std::uint16_t date = 0;
};
DosTime toDosTime(std::int64_t unixSeconds);

// Whether a name gets the UTF-8 flag: valid UTF-8 holding a character below
// 32 or above 125, or a backslash (names of plain printable ASCII do not).
bool needsUtf8Flag(std::string_view name);

class ZipWriter {
 public:
  // `level` is zlib's Deflate level (1 to 9).
  explicit ZipWriter(ZipOutput& out, int level = 5);
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Starts a new entry, finishing the one before.
  Status addEntry(const ZipEntryHeader& header);
  // Compresses `data` into the current entry.
  Status write(std::span<const unsigned char> data);

  // Starts a new entry (finishing the one before) whose raw Deflate stream
  // the caller makes and hands over with writeDeflated; the entry looks the
  // same as one of addEntry.
  Status addDeflatedEntry(const ZipEntryHeader& header);
  // Appends the next piece of the current entry's Deflate stream: `deflated`
  // stands for `size` bytes of data whose CRC-32 is `crc` (at most 1 GiB
  // each). The caller's last piece must end the stream.
  Status writeDeflated(std::span<const unsigned char> deflated, std::uint32_t crc,
                       std::uint64_t size);
  // Finishes the last entry and writes the central directory and the end
  // records. After an error (here or before) nothing more is written.
  Status close();

 private:
  struct Entry {
    std::string name;
    std::uint16_t flags = 0;
    DosTime dos;
    std::uint32_t modified = 0;
    std::uint32_t externalAttributes = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
    bool deflatedByCaller = false;
  };

  Status startEntry(const ZipEntryHeader& header, bool deflatedByCaller);
  Status finishEntry();
  Status deflateSome(int flush);
  Status emit(std::span<const unsigned char> data);
  Status emit(const std::string& bytes);
  Status flushBuffer();
  Status failWith(Error error);

  ZipOutput& out_;
  int level_;
  struct Zlib;
  std::unique_ptr<Zlib> zlib_;
  std::vector<unsigned char> buffer_;  // output waiting for out_
  std::size_t buffered_ = 0;
  std::uint64_t offset_ = 0;  // bytes of the archive so far, buffered included
  std::vector<Entry> entries_;
  bool entryOpen_ = false;
  bool closed_ = false;
  std::optional<Error> error_;
};

}  // namespace quillmore
