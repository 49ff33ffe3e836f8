/*
 * Writes a ZIP archive to a ZipOutput in one forward pass. Each entry begins with addEntry or
 * addDeflatedEntry, which first finishes the previous entry and then emits a local header with
 * zero CRC and sizes; its data comes either through write, compressed by a zlib stream reused
 * across entries, or through writeDeflated as blocks already compressed elsewhere. finishEntry
 * closes an entry with a data descriptor, and close writes the central directory and end records,
 * switching to ZIP64 fields only where a value does not fit. Output goes through a 256 KiB buffer
 * while offset_ counts every byte emitted. The first error is kept in error_ and returned by later
 * calls.
 */
#include "zip_writer.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <limits>

#include "text.h"
#include "zip_format.h"

namespace quillmore {

using namespace zipfmt;

namespace {

// Bytes are gathered here before reaching the output, and deflate writes straight into its free
// space.
constexpr std::size_t bufferSize = 256 * 1024;
// zlib counts lengths in 32-bit words; longer inputs go in pieces.
constexpr std::size_t maxZlibChunk = 1u << 30;

Error zlibError(int code) {
  return Error("erro do compressor zlib (" + std::to_string(code) + ")");
}

}  // namespace

struct ZipWriter::Zlib {
  z_stream stream{};
  bool ready = false;
  ~Zlib() {
    if (ready) deflateEnd(&stream);
  }
};

DosTime toDosTime(std::int64_t unixSeconds) {
  using namespace std::chrono;
  // 1980-01-01 and 2107-12-31 23:59:58 UTC, the range of the fields.
  constexpr std::int64_t first = 315532800;
  constexpr std::int64_t last = 4354819198;
  // Times outside the representable range are pinned to its ends, so a time before 1980 is written
  // as 1980-01-01 00:00:00.
  std::int64_t clamped = std::clamp(unixSeconds, first, last);
  sys_seconds when{seconds{clamped}};
  auto day = floor<days>(when);
  year_month_day ymd{day};
  hh_mm_ss<seconds> clock{when - day};
  DosTime dos;
  // Year since 1980 in bits 9 to 15, month in 5 to 8, day in 0 to 4: 1980-01-01 gives (0 << 9) |
  // (1 << 5) | 1 = 33.
  dos.date = static_cast<std::uint16_t>(((static_cast<int>(ymd.year()) - 1980) << 9) |
                                        (static_cast<unsigned>(ymd.month()) << 5) |
                                        static_cast<unsigned>(ymd.day()));
  // Seconds are stored halved: 13:45:31 gives (13 << 11) | (45 << 5) | 15 = 28079.
  dos.time = static_cast<std::uint16_t>((clock.hours().count() << 11) |
                                        (clock.minutes().count() << 5) |
                                        (clock.seconds().count() / 2));
  return dos;
}

// Returns false for names that are not valid UTF-8 and true when any code point is below 32, above
// 125 or a backslash.
bool needsUtf8Flag(std::string_view name) {
  if (!isValidUtf8(name)) return false;
  std::size_t pos = 0;
  while (pos < name.size()) {
    auto cp = decodeUtf8(name, pos);
    if (!cp) return false;
    if (*cp < 32 || *cp > 125 || *cp == '\\') return true;
  }
  return false;
}

ZipWriter::ZipWriter(ZipOutput& out, int level)
    : out_(out), level_(level), zlib_(std::make_unique<Zlib>()), buffer_(bufferSize) {}

ZipWriter::~ZipWriter() = default;

Status ZipWriter::failWith(Error error) {
  if (!error_) error_ = error;
  return fail(std::move(error));
}

Status ZipWriter::flushBuffer() {
  if (buffered_ == 0) return {};
  auto status = out_.write(std::span<const unsigned char>(buffer_.data(), buffered_));
  // The buffer counts as empty even when the write fails; the error is kept so the writer does not
  // go on.
  buffered_ = 0;
  if (!status) return failWith(status.error());
  return {};
}

Status ZipWriter::emit(std::span<const unsigned char> data) {
  // Data at least as large as the buffer flushes what is buffered first, keeping the bytes in
  // order.
  if (data.size() >= buffer_.size()) {
    // Large enough to go out as it is, without a copy through the buffer.
    if (auto status = flushBuffer(); !status) return status;
    if (auto status = out_.write(data); !status) return failWith(status.error());
    offset_ += data.size();
    return {};
  }
  while (!data.empty()) {
    if (buffered_ == buffer_.size()) {
      if (auto status = flushBuffer(); !status) return status;
    }
    std::size_t n = std::min(data.size(), buffer_.size() - buffered_);
    std::copy_n(data.data(), n, buffer_.data() + buffered_);
    buffered_ += n;
    // offset_ moves as soon as bytes are buffered, so it is the archive offset of the next byte,
    // flushed or not.
    offset_ += n;
    data = data.subspan(n);
  }
  return {};
}

Status ZipWriter::emit(const std::string& bytes) {
  return emit(std::span<const unsigned char>(
      reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

Status ZipWriter::addEntry(const ZipEntryHeader& header) { return startEntry(header, false); }

Status ZipWriter::addDeflatedEntry(const ZipEntryHeader& header) {
  return startEntry(header, true);
}

Status ZipWriter::startEntry(const ZipEntryHeader& header, bool deflatedByCaller) {
  if (error_) return fail(*error_);
  if (closed_) return failWith(Error("o ZIP já foi fechado"));
  // The previous entry is closed first so its data descriptor comes before the new local header.
  if (auto status = finishEntry(); !status) return status;
  // The name length must fit the 16-bit field and be non-empty.
  if (header.name.empty() || header.name.size() > max16) {
    return failWith(Error("nome de entrada inválido para ZIP: " + header.name));
  }

  Entry entry;
  entry.name = header.name;
  entry.flags = flagDataDescriptor;
  if (needsUtf8Flag(header.name)) entry.flags |= flagUtf8;
  entry.dos = toDosTime(header.modified);
  // The extended timestamp holds 32-bit Unix seconds, so negative times become 0 and later ones
  // become 2^32-1.
  entry.modified = static_cast<std::uint32_t>(
      std::clamp<std::int64_t>(header.modified, 0, std::numeric_limits<std::uint32_t>::max()));
  // Unix type and mode go in the upper 16 bits and the MS-DOS read-only bit in the lowest;
  // permissions 0644 give 0100644 << 16, plus 1 when read-only.
  entry.externalAttributes = ((unixRegularFile | (header.permissions & 07777)) << 16) |
                             (header.readOnly ? msdosReadOnly : 0);
  entry.offset = offset_;
  entry.deflatedByCaller = deflatedByCaller;

  if (deflatedByCaller) {
    // The caller's compressor makes the stream; ours stays as it is.
  } else if (!zlib_->ready) {
    // Raw Deflate (negative window bits): the ZIP entry has no zlib wrapper.
    int rc = deflateInit2(&zlib_->stream, level_, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    if (rc != Z_OK) return failWith(zlibError(rc));
    zlib_->ready = true;
  } else if (int rc = deflateReset(&zlib_->stream); rc != Z_OK) {
    return failWith(zlibError(rc));
  }

  // Local header: CRC-32 and sizes are zero here and come in the data descriptor.
  std::string local;
  put32(local, localHeaderSignature);
  put16(local, version20);
  put16(local, entry.flags);
  put16(local, methodDeflate);
  put16(local, entry.dos.time);
  put16(local, entry.dos.date);
  put32(local, 0);
  put32(local, 0);
  put32(local, 0);
  put16(local, static_cast<std::uint16_t>(entry.name.size()));
  // Nine bytes of extra field: a 4-byte block header and a 5-byte timestamp block with flags and
  // modification time.
  put16(local, 9);
  local += entry.name;
  put16(local, extraTimestamp);
  put16(local, 5);
  local += static_cast<char>(1);  // modification time only
  put32(local, entry.modified);

  entries_.push_back(std::move(entry));
  entryOpen_ = true;
  return emit(local);
}

// Compresses the stream's pending input into the buffer's free space, flushing the buffer whenever
// it fills.
Status ZipWriter::deflateSome(int flush) {
  z_stream& z = zlib_->stream;
  for (;;) {
    if (buffered_ == buffer_.size()) {
      if (auto status = flushBuffer(); !status) return status;
    }
    z.next_out = buffer_.data() + buffered_;
    z.avail_out = static_cast<uInt>(buffer_.size() - buffered_);
    int rc = deflate(&z, flush);
    // What deflate wrote is the drop in free space; it counts toward the buffer, the archive
    // offset and the entry's compressed size.
    std::size_t produced = buffer_.size() - buffered_ - z.avail_out;
    buffered_ += produced;
    offset_ += produced;
    entries_.back().compressedSize += produced;
    if (rc == Z_STREAM_END) return {};
    // Z_BUF_ERROR only means no progress was possible this round and is not treated as a failure.
    if (rc != Z_OK && rc != Z_BUF_ERROR) return failWith(zlibError(rc));
    // Done once zlib has taken all the input and had room left over.
    if (flush == Z_NO_FLUSH && z.avail_in == 0 && z.avail_out > 0) return {};
  }
}

Status ZipWriter::write(std::span<const unsigned char> data) {
  if (error_) return fail(*error_);
  if (!entryOpen_) return failWith(Error("nenhuma entrada aberta no ZIP"));
  Entry& entry = entries_.back();
  if (entry.deflatedByCaller) return failWith(Error("a entrada do ZIP espera dados já compactados"));
  z_stream& z = zlib_->stream;
  while (!data.empty()) {
    // zlib's input length is a uInt, so large spans go in 1 GiB pieces, each added to the CRC-32
    // and size before compressing.
    std::size_t n = std::min(data.size(), maxZlibChunk);
    entry.crc = static_cast<std::uint32_t>(crc32(entry.crc, data.data(), static_cast<uInt>(n)));
    entry.size += n;
    z.next_in = const_cast<unsigned char*>(data.data());
    z.avail_in = static_cast<uInt>(n);
    if (auto status = deflateSome(Z_NO_FLUSH); !status) return status;
    data = data.subspan(n);
  }
  return {};
}

Status ZipWriter::writeDeflated(std::span<const unsigned char> deflated, std::uint32_t crc,
                               std::uint64_t size) {
  if (error_) return fail(*error_);
  if (!entryOpen_) return failWith(Error("nenhuma entrada aberta no ZIP"));
  Entry& entry = entries_.back();
  if (!entry.deflatedByCaller) return failWith(Error("a entrada do ZIP espera dados por compactar"));
  // zlib's length argument is a long, 32 bits on Windows.
  if (size > maxZlibChunk) return failWith(Error("bloco compactado grande demais para o ZIP"));
  // crc32_combine joins the block's CRC-32 onto the running one using the block's uncompressed
  // length, so blocks must come in data order.
  entry.crc = static_cast<std::uint32_t>(crc32_combine(entry.crc, crc, static_cast<z_off_t>(size)));
  entry.size += size;
  entry.compressedSize += deflated.size();
  return emit(deflated);
}

Status ZipWriter::finishEntry() {
  if (!entryOpen_) return {};
  entryOpen_ = false;
  // Entries compressed by the caller have no pending zlib output; only ours need Z_FINISH to end
  // the stream.
  if (!entries_.back().deflatedByCaller) {
    zlib_->stream.next_in = nullptr;
    zlib_->stream.avail_in = 0;
    if (auto status = deflateSome(Z_FINISH); !status) return status;
  }

  const Entry& entry = entries_.back();
  // The descriptor uses 64-bit sizes when either size reaches 0xFFFFFFFF, matching where the
  // central header switches to ZIP64.
  bool zip64 = entry.size >= max32 || entry.compressedSize >= max32;
  std::string descriptor;
  put32(descriptor, dataDescriptorSignature);
  put32(descriptor, entry.crc);
  if (zip64) {
    put64(descriptor, entry.compressedSize);
    put64(descriptor, entry.size);
  } else {
    put32(descriptor, static_cast<std::uint32_t>(entry.compressedSize));
    put32(descriptor, static_cast<std::uint32_t>(entry.size));
  }
  return emit(descriptor);
}

Status ZipWriter::close() {
  if (error_) return fail(*error_);
  if (closed_) return {};
  if (auto status = finishEntry(); !status) return status;
  // Set only after the last entry is finished; a second close then returns success without writing
  // again.
  closed_ = true;

  std::uint64_t directoryOffset = offset_;
  for (const Entry& entry : entries_) {
    // ZIP64 extra field: only the values that do not fit, in this order.
    std::string zip64;
    // The order size, compressed size, offset matches what a reader expects for fields that hold
    // all ones.
    if (entry.size >= max32) put64(zip64, entry.size);
    if (entry.compressedSize >= max32) put64(zip64, entry.compressedSize);
    if (entry.offset >= max32) put64(zip64, entry.offset);
    // Version 45 is claimed only by entries that carry a ZIP64 field; the others keep 20.
    std::uint16_t version = zip64.empty() ? version20 : version45;

    std::string extra;
    if (!zip64.empty()) {
      put16(extra, extraZip64);
      put16(extra, static_cast<std::uint16_t>(zip64.size()));
      extra += zip64;
    }
    put16(extra, extraTimestamp);
    put16(extra, 5);
    extra += static_cast<char>(1);
    put32(extra, entry.modified);

    std::string header;
    put32(header, centralHeaderSignature);
    put16(header, static_cast<std::uint16_t>(hostUnix << 8 | version));
    put16(header, version);
    put16(header, entry.flags);
    put16(header, methodDeflate);
    put16(header, entry.dos.time);
    put16(header, entry.dos.date);
    put32(header, entry.crc);
    // Values too large for 32 bits are written as all ones, which tells a reader to take them from
    // the ZIP64 field.
    put32(header, static_cast<std::uint32_t>(std::min<std::uint64_t>(entry.compressedSize, max32)));
    put32(header, static_cast<std::uint32_t>(std::min<std::uint64_t>(entry.size, max32)));
    put16(header, static_cast<std::uint16_t>(entry.name.size()));
    put16(header, static_cast<std::uint16_t>(extra.size()));
    put16(header, 0);  // comment
    put16(header, 0);  // disk
    put16(header, 0);  // internal attributes
    put32(header, entry.externalAttributes);
    put32(header, static_cast<std::uint32_t>(std::min<std::uint64_t>(entry.offset, max32)));
    header += entry.name;
    header += extra;
    if (auto status = emit(header); !status) return status;
  }
  std::uint64_t directorySize = offset_ - directoryOffset;
  std::uint64_t count = entries_.size();

  std::string end;
  // 0xFFFF entries or more, or a directory size or offset at 0xFFFFFFFF, need the ZIP64 end record
  // and locator in front of the plain end record.
  if (count >= max16 || directorySize >= max32 || directoryOffset >= max32) {
    std::uint64_t zip64EndOffset = offset_;
    put32(end, zip64EndSignature);
    // 56 - 12 = 44: the size field excludes the 4-byte signature and its own 8 bytes.
    put64(end, zip64EndSize - 12);  // the record's size after this field
    put16(end, static_cast<std::uint16_t>(hostUnix << 8 | version45));
    put16(end, version45);
    put32(end, 0);  // this disk
    put32(end, 0);  // disk of the central directory
    put64(end, count);
    put64(end, count);
    put64(end, directorySize);
    put64(end, directoryOffset);
    put32(end, zip64LocatorSignature);
    put32(end, 0);
    put64(end, zip64EndOffset);
    put32(end, 1);  // disks in all
  }
  put32(end, endSignature);
  put16(end, 0);
  put16(end, 0);
  // The plain end record keeps its 16-bit counts clamped, with the real values in the ZIP64 record
  // when it was written.
  put16(end, static_cast<std::uint16_t>(std::min<std::uint64_t>(count, max16)));
  put16(end, static_cast<std::uint16_t>(std::min<std::uint64_t>(count, max16)));
  put32(end, static_cast<std::uint32_t>(std::min<std::uint64_t>(directorySize, max32)));
  put32(end, static_cast<std::uint32_t>(std::min<std::uint64_t>(directoryOffset, max32)));
  put16(end, 0);  // comment
  if (auto status = emit(end); !status) return status;
  // Nothing reaches the output until this final flush pushes out the buffered tail.
  return flushBuffer();
}

}  // namespace quillmore
