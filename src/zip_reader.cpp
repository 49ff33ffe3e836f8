/*
 * Reads ZIP archives from a ZipInput for checking, trusting no offset or size in the file until it
 * is bounds-checked. ZipReader::open scans the tail for the end record and, when a locator
 * precedes it, the ZIP64 end record; it leaves the reader with the entry count and the central
 * directory's byte range. next() then walks that range one central header at a time, applying
 * ZIP64 values. openEntry() checks the local header and hands a State to a ZipEntryReader, whose
 * read() returns data until the end checks pass. A State's first error is kept, so every later
 * read repeats it.
 */
#include "zip_reader.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "zip_format.h"

namespace quillmore {

using namespace zipfmt;

namespace {

// Size of the compressed-input buffer used for Deflate entries; each refill reads at most this
// much.
constexpr std::size_t inputBlock = 64 * 1024;

Error notZip() { return Error("não é um arquivo ZIP válido"); }
Error truncated() { return Error("ZIP truncado"); }
Error checksumError() { return Error("erro de checksum (CRC-32 divergente)"); }

// `offset` + `length` <= `limit`, without overflow.
bool fits(std::uint64_t offset, std::uint64_t length, std::uint64_t limit) {
  // Written as a subtraction so that huge values read from the file cannot wrap: with offset 10,
  // length 2^64-1 and limit 100, the sum would wrap to 9 and pass, while the subtraction compares
  // against 90 and fails.
  return offset <= limit && length <= limit - offset;
}

// Reads exactly `buffer.size()` bytes at `offset`; a short read is truncation.
Status readExact(ZipInput& input, std::uint64_t offset, std::span<unsigned char> buffer) {
  // A range outside the input is reported as truncation before any read is tried.
  if (!fits(offset, buffer.size(), input.size())) return fail(truncated());
  if (buffer.empty()) return {};
  auto got = input.readAt(offset, buffer);
  if (!got) return fail(got.error());
  if (*got != buffer.size()) return fail(truncated());
  return {};
}

}  // namespace

Result<std::size_t> MemoryZipInput::readAt(std::uint64_t offset, std::span<unsigned char> buffer) {
  // Past the end there is nothing to copy, and returning 0 keeps the short-read rule of ZipInput.
  if (offset >= data_.size()) return std::size_t{0};
  std::size_t n = std::min<std::uint64_t>(buffer.size(), data_.size() - offset);
  if (n == 0) return n;
  std::memcpy(buffer.data(), data_.data() + offset, n);
  return n;
}

// ---------------------------------------------------------------- end records

Result<ZipReader> ZipReader::open(ZipInput& input) {
  ZipReader reader(input);
  const std::uint64_t fileSize = input.size();
  if (fileSize < endSize) return fail(notZip());

  // The end record sits in the last 22 bytes plus at most a 64 KiB comment.
  std::size_t tailSize = static_cast<std::size_t>(
      std::min<std::uint64_t>(fileSize, endSize + maxCommentSize));
  std::vector<unsigned char> tail(tailSize);
  // With a 100-byte file the tail is the whole file and starts at 0; with a file larger than 22 +
  // 65535 bytes only that many final bytes are read.
  const std::uint64_t tailStart = fileSize - tailSize;
  if (auto status = readExact(input, tailStart, tail); !status) return fail(status.error());

  // The last signature whose comment fits in what follows it.
  std::optional<std::size_t> found;
  // Scans backwards so the last match wins; the first position tried is tailSize - 22, the record
  // with no comment at the very end of the file.
  for (std::size_t pos = tailSize - endSize + 1; pos-- > 0;) {
    if (get32(&tail[pos]) != endSignature) continue;
    std::size_t commentSize = get16(&tail[pos + 20]);
    // A signature byte pattern inside a comment or data is skipped when its comment length would
    // run past the tail; the later match that fits is taken.
    if (pos + endSize + commentSize <= tailSize) {
      found = pos;
      break;
    }
  }
  if (!found) return fail(notZip());
  const unsigned char* end = &tail[*found];
  const std::uint64_t endOffset = tailStart + *found;

  std::uint32_t disk = get16(end + 4);
  std::uint32_t directoryDisk = get16(end + 6);
  // The field at offset 8 is the entries on this disk and the one at 10 is the total; they are
  // compared below to reject multi-volume archives.
  std::uint64_t diskCount = get16(end + 8);
  std::uint64_t count = get16(end + 10);
  std::uint64_t directorySize = get32(end + 12);
  std::uint64_t directoryOffset = get32(end + 16);
  // Without ZIP64, the directory must end at or before the end record; with ZIP64 the limit moves
  // to the ZIP64 end record.
  std::uint64_t directoryLimit = endOffset;  // the central directory ends before this

  // ZIP64: a locator right before the end record points to the ZIP64 end record.
  if (endOffset >= zip64LocatorSize) {
    std::array<unsigned char, zip64LocatorSize> locator{};
    const std::uint64_t locatorOffset = endOffset - zip64LocatorSize;
    if (auto status = readExact(input, locatorOffset, locator); !status) {
      return fail(status.error());
    }
    if (get32(locator.data()) == zip64LocatorSignature) {
      const std::uint64_t recordOffset = get64(locator.data() + 8);
      // The locator holds the disk of the ZIP64 record at offset 4 and the disk count at offset
      // 16; anything but disk 0 of one disk is refused.
      if (get32(locator.data() + 4) != 0 || get32(locator.data() + 16) > 1) {
        return fail("ZIP dividido em vários volumes não é suportado");
      }
      // The ZIP64 end record must lie wholly before the locator, so a record offset pointing into
      // or past the locator fails here.
      if (!fits(recordOffset, zip64EndSize, locatorOffset)) {
        return fail("registro final ZIP64 fora do arquivo");
      }
      std::array<unsigned char, zip64EndSize> record{};
      if (auto status = readExact(input, recordOffset, record); !status) {
        return fail(status.error());
      }
      if (get32(record.data()) != zip64EndSignature) return fail("registro final ZIP64 inválido");
      disk = get32(record.data() + 16);
      directoryDisk = get32(record.data() + 20);
      diskCount = get64(record.data() + 24);
      count = get64(record.data() + 32);
      directorySize = get64(record.data() + 40);
      directoryOffset = get64(record.data() + 48);
      directoryLimit = recordOffset;
    }
  }

  // The 16-bit values from a plain end record or the wider ZIP64 values, whichever were read last,
  // are checked the same way.
  if (disk != 0 || directoryDisk != 0 || diskCount != count) {
    return fail("ZIP dividido em vários volumes não é suportado");
  }
  if (!fits(directoryOffset, directorySize, directoryLimit)) {
    return fail("diretório central fora do arquivo");
  }
  // Each central header takes at least 46 bytes, so a 92-byte directory can hold at most 2
  // entries; a larger count is rejected instead of walked.
  if (count > directorySize / centralHeaderSize) {
    return fail("número de entradas maior do que o diretório central comporta");
  }
  reader.count_ = count;
  reader.cursor_ = directoryOffset;
  reader.directoryEnd_ = directoryOffset + directorySize;
  return reader;
}

// ----------------------------------------------------------- central directory

Result<std::optional<ZipEntry>> ZipReader::next() {
  // Returns an empty optional, not an error, once all counted entries have been handed out.
  if (index_ >= count_) return std::optional<ZipEntry>();
  std::array<unsigned char, centralHeaderSize> header{};
  if (!fits(cursor_, centralHeaderSize, directoryEnd_)) {
    return fail("diretório central menor do que o número de entradas");
  }
  if (auto status = readExact(*input_, cursor_, header); !status) return fail(status.error());
  if (get32(header.data()) != centralHeaderSignature) {
    return fail("cabeçalho do diretório central inválido");
  }
  const std::size_t nameSize = get16(&header[28]);
  const std::size_t extraSize = get16(&header[30]);
  const std::size_t commentSize = get16(&header[32]);
  // Three 16-bit lengths summed in 64 bits cannot overflow; the whole variable part must stay
  // inside the directory.
  const std::uint64_t variable = nameSize + extraSize + commentSize;
  if (!fits(cursor_ + centralHeaderSize, variable, directoryEnd_)) {
    return fail("cabeçalho do diretório central além do seu fim");
  }

  ZipEntry entry;
  entry.flags = get16(&header[8]);
  entry.method = get16(&header[10]);
  entry.crc = get32(&header[16]);
  entry.compressedSize = get32(&header[20]);
  entry.size = get32(&header[24]);
  // These are the 32-bit values; any that are all ones are replaced from the ZIP64 extra field
  // below.
  entry.localOffset = get32(&header[42]);
  const std::uint32_t startDisk = get16(&header[34]);

  // Name and extra field, both below 64 KiB by their 16-bit lengths.
  scratch_.resize(nameSize + extraSize);
  if (auto status = readExact(*input_, cursor_ + centralHeaderSize, scratch_); !status) {
    return fail(status.error());
  }
  entry.name.assign(reinterpret_cast<const char*>(scratch_.data()), nameSize);

  // ZIP64 extra field: 64-bit values for exactly the fields that hold all ones,
  // in the order size, compressed size, offset.
  bool needSize = entry.size == max32;
  // Only fields holding exactly 0xFFFFFFFF take a ZIP64 value; other fields keep their 32-bit
  // value even if a ZIP64 field is present.
  bool needCompressed = entry.compressedSize == max32;
  bool needOffset = entry.localOffset == max32;
  if (needSize || needCompressed || needOffset) {
    const unsigned char* extra = scratch_.data() + nameSize;
    std::size_t pos = 0;
    bool found = false;
    // Walks the extra field's blocks of id, length and data; a block whose length overruns the
    // extra field ends the walk.
    while (pos + 4 <= extraSize) {
      std::uint16_t id = get16(extra + pos);
      std::size_t length = get16(extra + pos + 2);
      pos += 4;
      if (length > extraSize - pos) break;
      if (id == extraZip64) {
        const unsigned char* field = extra + pos;
        std::size_t left = length;
        auto take = [&](std::uint64_t& value) {
          if (left < 8) return false;
          value = get64(field);
          field += 8;
          left -= 8;
          return true;
        };
        // The values are taken in order, each only if needed, so a field with just the offset
        // holds one 8-byte value; too few bytes for what is needed fails.
        if ((needSize && !take(entry.size)) || (needCompressed && !take(entry.compressedSize)) ||
            (needOffset && !take(entry.localOffset))) {
          return fail("campo ZIP64 incompleto no diretório central");
        }
        found = true;
        break;
      }
      pos += length;
    }
    // Also reached when the walk stopped at a malformed block before the ZIP64 block.
    if (!found) return fail("campo ZIP64 ausente no diretório central");
  }
  // The all-ones start disk is let through along with disk 0.
  if (startDisk != 0 && startDisk != max16) {
    return fail("ZIP dividido em vários volumes não é suportado");
  }

  // The cursor and index move only after the entry passed every check, so a failing entry is not
  // skipped.
  cursor_ += centralHeaderSize + variable;
  ++index_;
  return std::optional<ZipEntry>(std::move(entry));
}

// ------------------------------------------------------------------ entry data

struct ZipEntryReader::State {
  ZipInput* input = nullptr;
  ZipEntry entry;
  // Derived in openEntry from the local header's own name and extra lengths, which may differ from
  // the central directory's.
  std::uint64_t dataOffset = 0;      // first byte of the compressed data
  std::uint64_t compressedRead = 0;  // compressed bytes taken from the input
  std::uint64_t produced = 0;        // decompressed bytes handed out
  std::uint32_t crc = 0;
  bool finished = false;
  std::optional<Error> error;
  z_stream stream{};
  bool inflating = false;
  std::vector<unsigned char> in;

  // The zlib stream is released only while it is still open; readDeflated ends it itself at the
  // stream's end and clears the flag.
  ~State() {
    if (inflating) inflateEnd(&stream);
  }

  Result<std::size_t> failWith(Error e) {
    error = e;
    return fail(std::move(e));
  }

  // The checks at the end of the data.
  Result<std::size_t> finish() {
    // Runs only after all data is out; each mismatch is stored so later reads fail the same way.
    if (compressedRead != entry.compressedSize) {
      return failWith(Error("tamanho comprimido divergente do registrado"));
    }
    if (produced != entry.size) {
      return failWith(Error("tamanho descomprimido divergente do registrado"));
    }
    if (crc != entry.crc) return failWith(checksumError());
    if (entry.flags & flagDataDescriptor) {
      // The descriptor repeats the CRC-32, after an optional signature. Its
      // sizes are 32 or 64 bits wide depending on the writer; the central
      // directory's sizes have been checked already.
      std::array<unsigned char, 8> descriptor{};
      // The descriptor is read right after the compressed data; reading it fails if fewer than 8
      // bytes follow there.
      auto status = readExact(*input, dataOffset + entry.compressedSize, descriptor);
      if (!status) return failWith(Error("descritor de dados ausente"));
      std::uint32_t recorded = get32(descriptor.data());
      // If the first word is the descriptor signature, the CRC-32 is the next word; otherwise the
      // first word is the CRC-32.
      if (recorded == dataDescriptorSignature) recorded = get32(descriptor.data() + 4);
      if (recorded != entry.crc) return failWith(checksumError());
    }
    finished = true;
    return std::size_t{0};
  }

  Result<std::size_t> readStored(std::span<unsigned char> buffer) {
    // Stored entries were required to have equal sizes, so compressed bytes taken equal bytes
    // handed out.
    std::uint64_t left = entry.compressedSize - compressedRead;
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), left));
    // When no compressed bytes are left, this call runs the end checks and returns 0 instead of
    // data.
    if (n == 0) return finish();
    auto status = readExact(*input, dataOffset + compressedRead, buffer.first(n));
    if (!status) return failWith(status.error());
    compressedRead += n;
    return account(buffer.first(n));
  }

  Result<std::size_t> account(std::span<const unsigned char> data) {
    produced += data.size();
    if (produced > entry.size) {
      return failWith(Error("a entrada tem mais dados do que o tamanho registrado"));
    }
    for (std::size_t done = 0; done < data.size();) {
      // crc32 takes a uInt length, so data is fed in pieces of at most 1 GiB.
      std::size_t n = std::min<std::size_t>(data.size() - done, 1u << 30);
      crc = static_cast<std::uint32_t>(crc32(crc, data.data() + done, static_cast<uInt>(n)));
      done += n;
    }
    return data.size();
  }

  Result<std::size_t> readDeflated(std::span<unsigned char> buffer) {
    if (buffer.empty()) return std::size_t{0};
    for (;;) {
      // New input is read only when zlib has used up the previous block, and never beyond the
      // recorded compressed size.
      if (stream.avail_in == 0 && compressedRead < entry.compressedSize) {
        std::size_t n = static_cast<std::size_t>(
            std::min<std::uint64_t>(in.size(), entry.compressedSize - compressedRead));
        auto status = readExact(*input, dataOffset + compressedRead, std::span(in).first(n));
        if (!status) return failWith(status.error());
        compressedRead += n;
        stream.next_in = in.data();
        stream.avail_in = static_cast<uInt>(n);
      }
      // avail_out is a uInt, so one inflate call is given at most 1 GiB of the buffer.
      std::size_t want = std::min<std::size_t>(buffer.size(), 1u << 30);
      stream.next_out = buffer.data();
      stream.avail_out = static_cast<uInt>(want);
      int rc = inflate(&stream, Z_NO_FLUSH);
      std::size_t got = want - stream.avail_out;
      if (rc == Z_STREAM_END) {
        // Compressed bytes after the end of the stream do not belong to it.
        compressedRead -= stream.avail_in;
        stream.avail_in = 0;
        inflateEnd(&stream);
        inflating = false;
        if (got > 0) {
          auto counted = account(buffer.first(got));
          if (!counted) return counted;
        }
        // The final bytes are counted first so the size and CRC checks include them; on success
        // they are returned and the next call returns 0.
        auto checked = finish();
        if (!checked) return checked;
        if (got > 0) return got;
        return std::size_t{0};
      }
      if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT) {
        return failWith(Error("dados comprimidos inválidos"));
      }
      if (rc == Z_MEM_ERROR) return failWith(Error("memória insuficiente para descomprimir"));
      if (got > 0) return account(buffer.first(got));
      // No output, no input left and no stream end means the Deflate stream is cut short.
      if (stream.avail_in == 0 && compressedRead >= entry.compressedSize) {
        return failWith(Error("dados comprimidos terminam antes do fim do fluxo"));
      }
      // Z_BUF_ERROR means no progress this round; the loop then reads more input and tries again.
      if (rc != Z_OK && rc != Z_BUF_ERROR) return failWith(Error("dados comprimidos inválidos"));
    }
  }
};

ZipEntryReader::ZipEntryReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
ZipEntryReader::ZipEntryReader(ZipEntryReader&&) noexcept = default;
ZipEntryReader& ZipEntryReader::operator=(ZipEntryReader&&) noexcept = default;
ZipEntryReader::~ZipEntryReader() = default;

// Counts decompressed bytes, including those of a read that failed the size check.
std::uint64_t ZipEntryReader::bytesRead() const { return state_->produced; }

Result<std::size_t> ZipEntryReader::read(std::span<unsigned char> buffer) {
  State& s = *state_;
  // A stored error is returned again without touching the input or zlib.
  if (s.error) return fail(*s.error);
  if (s.finished) return std::size_t{0};
  if (s.entry.method == methodStored) return s.readStored(buffer);
  return s.readDeflated(buffer);
}

Result<ZipEntryReader> ZipReader::openEntry(const ZipEntry& entry) {
  if (entry.flags & flagEncrypted) return fail("entrada criptografada não é suportada");
  if (entry.method != methodStored && entry.method != methodDeflate) {
    return fail("método de compressão não suportado (" + std::to_string(entry.method) + ")");
  }
  // A stored entry's data is copied as is, so its two sizes must match for the size checks to
  // hold.
  if (entry.method == methodStored && entry.compressedSize != entry.size) {
    return fail("entrada sem compressão com tamanhos divergentes");
  }

  std::array<unsigned char, localHeaderSize> local{};
  if (auto status = readExact(*input_, entry.localOffset, local); !status) {
    return fail(status.error());
  }
  if (get32(local.data()) != localHeaderSignature) return fail("cabeçalho local inválido");
  // The local name and extra lengths are each at most 65535, and the data range is checked against
  // the input right after.
  std::uint64_t dataOffset =
      entry.localOffset + localHeaderSize + get16(&local[26]) + get16(&local[28]);
  if (!fits(dataOffset, entry.compressedSize, input_->size())) {
    return fail("dados da entrada além do fim do arquivo");
  }

  auto state = std::make_unique<ZipEntryReader::State>();
  state->input = input_;
  state->entry = entry;
  state->dataOffset = dataOffset;
  if (entry.method == methodDeflate) {
    state->in.resize(inputBlock);
    // Negative window bits select raw Deflate with a 32 KiB window, the form ZIP entries hold.
    if (inflateInit2(&state->stream, -15) != Z_OK) {
      return fail("memória insuficiente para descomprimir");
    }
    state->inflating = true;
  }
  return ZipEntryReader(std::move(state));
}

}  // namespace quillmore
