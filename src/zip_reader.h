// zip_reader.h: a ZIP reader for checking archives, built to hold up against
// damaged and hostile files. It finds the end record (and the ZIP64 locator
// and record), walks the central directory one entry at a time, and reads an
// entry's data (stored or Deflate) to its end, checking the local header,
// the CRC-32 and both recorded sizes against the data. Every offset and size
// read from the file is checked against the file's bounds before use; no
// buffer is sized from them (names and extra fields are capped at 64 KiB by
// their 16-bit length fields). Errors are Portuguese texts.
// A reader and its entry readers belong to one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "error.h"

namespace quillmore {

// Random access to the archive's bytes.
class ZipInput {
 public:
  virtual ~ZipInput() = default;
  virtual std::uint64_t size() const = 0;
  // Reads at `offset`; fewer bytes than asked only at the end of the input.
  virtual Result<std::size_t> readAt(std::uint64_t offset, std::span<unsigned char> buffer) = 0;
};

// An archive held in memory (tests, fuzzing).
class MemoryZipInput final : public ZipInput {
 public:
  explicit MemoryZipInput(std::span<const unsigned char> data) : data_(data) {}
  std::uint64_t size() const override { return data_.size(); }
  Result<std::size_t> readAt(std::uint64_t offset, std::span<unsigned char> buffer) override;

 private:
  std::span<const unsigned char> data_;
};

// One entry as the central directory describes it (ZIP64 values applied).
struct ZipEntry {
  std::string name;  // the name's bytes as stored
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressedSize = 0;
  std::uint64_t size = 0;
  std::uint64_t localOffset = 0;
};

// Reads one entry's data, decompressed. At the end of the data it checks the
// CRC-32 and both sizes (and the data descriptor's CRC-32 when there is one);
// a mismatch is a read error.
class ZipEntryReader {
 public:
  ZipEntryReader(ZipEntryReader&&) noexcept;
  ZipEntryReader& operator=(ZipEntryReader&&) noexcept;
  ~ZipEntryReader();

  // Fills `buffer` with the next bytes; 0 once the entry is read and checked.
  Result<std::size_t> read(std::span<unsigned char> buffer);
  // Bytes handed out so far.
  std::uint64_t bytesRead() const;

 private:
  friend class ZipReader;
  struct State;
  explicit ZipEntryReader(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

class ZipReader {
 public:
  // Finds the end records; fails when `input` is not a ZIP this reader can
  // check (no end record, several volumes, a central directory outside the
  // file, more entries than it can hold). `input` must outlive the reader.
  static Result<ZipReader> open(ZipInput& input);

  std::uint64_t entryCount() const { return count_; }
  // The next entry of the central directory; nothing after the last one.
  Result<std::optional<ZipEntry>> next();
  // Checks `entry`'s local header and opens its data for reading.
  Result<ZipEntryReader> openEntry(const ZipEntry& entry);

 private:
  explicit ZipReader(ZipInput& input) : input_(&input) {}

  ZipInput* input_;
  std::uint64_t count_ = 0;
  std::uint64_t directoryEnd_ = 0;
  std::uint64_t cursor_ = 0;  // the next central header
  std::uint64_t index_ = 0;   // entries walked so far
  std::vector<unsigned char> scratch_;
};

}  // namespace quillmore
