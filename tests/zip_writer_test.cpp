/*
 * Tests the ZIP writer on archives built in memory, in two ways: raw header fields are read at
 * fixed record offsets, and the archive is read back through the project's own reader. readAll
 * drives that reader through each entry in order: ZipReader::open, then next and openEntry, then
 * read until it returns zero bytes. The deflated-entry test builds a reference archive with
 * makeZip from the same data and compares the two byte for byte. A writer that has failed once is
 * expected to refuse every later call, close included.
 */
#include "zip_writer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "verify_zip.h"
#include "zip_reader.h"
#include "zip_test_util.h"

namespace quillmore {
namespace {

using namespace zipfmt;
using testing::field16;
using testing::field32;
using testing::findSignature;
using testing::makeZip;

// On failure error holds the reader's message and entries is empty, so partial results never mix
// with an error.
struct Read {
  std::vector<std::pair<std::string, std::string>> entries;
  std::string error;
};

// Any failure discards everything read so far and returns only that failure's text.
Read readAll(const std::string& zip) {
  Read result;
  MemoryZipInput input(std::span(reinterpret_cast<const unsigned char*>(zip.data()), zip.size()));
  auto reader = ZipReader::open(input);
  if (!reader) return {{}, reader.error().text()};
  for (;;) {
    auto next = reader->next();
    if (!next) return {{}, next.error().text()};
    // An empty result from next is the normal end of the central directory, not an error.
    if (!*next) break;
    auto data = reader->openEntry(**next);
    if (!data) return {{}, data.error().text()};
    std::string content;
    // At 1000 bytes per read, the 300000-byte entry takes 300 reads, which exercises the reader's
    // stream across many calls.
    std::vector<unsigned char> block(1000);
    for (;;) {
      auto n = data->read(block);
      if (!n) return {{}, n.error().text()};
      if (*n == 0) break;
      content.append(reinterpret_cast<const char*>(block.data()), *n);
    }
    result.entries.emplace_back((*next)->name, content);
  }
  return result;
}

// DOS date bits hold year-1980 (9–15), month (5–8) and day (0–4); DOS time bits hold hour (11–15),
// minute (5–10) and seconds/2 (0–4). In the second case the fields are year offset 45, month 3,
// day 7, hour 14 and minute 5, and 9 seconds is stored as 4, because the field counts two-second
// steps and drops the odd one. Inputs outside the encodable span clamp to the smallest value
// (offset 0, month 1, day 1, midnight) or to the largest (offset 127, 12/31, 23:59, seconds field
// 29).
TEST(ZipWriter, DosTimeIsUtcAndClampedToTheFieldsRange) {
  struct Case {
    std::int64_t seconds;
    std::uint16_t date, time;
  } cases[] = {
      {315532800, (0 << 9) | (1 << 5) | 1, 0},                              // 1980-01-01 00:00:00
      {1741356309, (45 << 9) | (3 << 5) | 7, (14 << 11) | (5 << 5) | 4},   // 2025-03-07 14:05:09
      {951782400, (20 << 9) | (2 << 5) | 29, 0},                            // 2000-02-29
      {0, (0 << 9) | (1 << 5) | 1, 0},                                      // before 1980
      {9999999999, (127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29},  // after 2107
  };
  for (const auto& c : cases) {
    DosTime dos = toDosTime(c.seconds);
    EXPECT_EQ(dos.date, c.date) << c.seconds;
    EXPECT_EQ(dos.time, c.time) << c.seconds;
  }
}

// Together the cases pin the rule. A valid UTF-8 name gets the flag as soon as one byte lies
// outside 32..125, which covers tilde, backslash, control characters and multibyte characters.
// Bytes that are not valid UTF-8 leave it clear.
TEST(ZipWriter, Utf8FlagOnlyForNamesThatNeedIt) {
  struct Case {
    std::string name;
    bool flag;
  } cases[] = {
      {"EMPRESA_COPIA.FDB", false},
      {"a b}{|!#$%&'()+,-.;=@[]^_`", false},  // printable ASCII up to '}' (125)
      {"til~de", true},                       // 126
      {"pasta\\nome", true},                  // backslash
      {"tab\there", true},                    // below 32
      {"AÇÃO_COPIA.FDB", true},
      {"emoji \xF0\x9F\x98\x80", true},
      {"latin1 \xE7\xE3o", false},            // not valid UTF-8: left unmarked
  };
  for (const auto& c : cases) EXPECT_EQ(needsUtf8Flag(c.name), c.flag) << c.name;
}

// Local header offsets used below: 6 flags, 8 method, 12 date, 14 CRC-32, 18 compressed size, 26
// name length, 28 extra length, 30 name.
TEST(ZipWriter, OneEntryLayout) {
  std::string zip = makeZip({{"EMPRESA_COPIA.FDB", std::string(5000, 'x'), 1741356309, 0640}});
  ASSERT_FALSE(zip.empty());

  // Local header: streamed (bit 3), Deflate, zero CRC and sizes, UT extra with the time.
  ASSERT_EQ(field32(zip, 0), localHeaderSignature);
  EXPECT_EQ(field16(zip, 6), flagDataDescriptor);
  EXPECT_EQ(field16(zip, 8), methodDeflate);
  EXPECT_EQ(field16(zip, 12), toDosTime(1741356309).date);
  // These stay zero because flagDataDescriptor puts the real CRC-32 and sizes in the descriptor
  // after the data.
  EXPECT_EQ(field32(zip, 14), 0u);
  EXPECT_EQ(field32(zip, 18), 0u);
  EXPECT_EQ(field16(zip, 26), 17);
  // The extra length is 9: a 4-byte tag and size, then a 5-byte payload. The extra begins at 30 +
  // 17 = 47, and its payload is one flag byte followed by the 4-byte Unix time.
  ASSERT_EQ(field16(zip, 28), 9);
  EXPECT_EQ(zip.substr(30, 17), "EMPRESA_COPIA.FDB");
  EXPECT_EQ(field16(zip, 47), extraTimestamp);
  EXPECT_EQ(field16(zip, 49), 5);
  EXPECT_EQ(zip[51], 1);
  EXPECT_EQ(field32(zip, 52), 1741356309u);

  // Central header: Unix host, regular file 0640, no read-only bit, no ZIP64.
  std::size_t central = findSignature(zip, centralHeaderSignature);
  ASSERT_NE(central, std::string::npos);
  // Central header offsets: 4 version made by (host in the high byte), 8 flags, 16 CRC-32, 20
  // compressed size, 24 uncompressed size, 30 extra length, 38 external attributes, 42 local
  // header offset, 46 name.
  EXPECT_EQ(field16(zip, central + 4), (hostUnix << 8) | version20);
  EXPECT_EQ(field16(zip, central + 8), flagDataDescriptor);
  EXPECT_EQ(field32(zip, central + 24), 5000u);
  // The Unix mode sits in the high 16 bits: 0100000 marks a regular file and 0640 gives the
  // permissions. The low byte holds MS-DOS attributes, none here.
  EXPECT_EQ(field32(zip, central + 38), (0100640u << 16));
  // The only entry starts at offset 0.
  EXPECT_EQ(field32(zip, central + 42), 0u);
  ASSERT_EQ(field16(zip, central + 30), 9);  // UT only
  EXPECT_EQ(field16(zip, central + 46 + 17), extraTimestamp);

  // Data descriptor right before the central directory, with CRC and 32-bit sizes.
  std::size_t descriptor = central - dataDescriptorSize;
  // Descriptor layout: signature, CRC-32, compressed size and uncompressed size, each 4 bytes,
  // checked against the central header's copies.
  EXPECT_EQ(field32(zip, descriptor), dataDescriptorSignature);
  EXPECT_EQ(field32(zip, descriptor + 4), field32(zip, central + 16));
  EXPECT_EQ(field32(zip, descriptor + 8), field32(zip, central + 20));
  EXPECT_EQ(field32(zip, descriptor + 12), 5000u);

  EXPECT_EQ(findSignature(zip, zip64EndSignature), std::string::npos);
  EXPECT_EQ(findSignature(zip, zip64LocatorSignature), std::string::npos);
  // The end record sits exactly endSize from the end, which assumes no archive comment. Offset 10
  // is the total entry count and offset 16 is the central directory's offset.
  std::size_t end = zip.size() - endSize;
  EXPECT_EQ(field32(zip, end), endSignature);
  EXPECT_EQ(field16(zip, end + 10), 1);
  EXPECT_EQ(field32(zip, end + 16), central);
}

TEST(ZipWriter, ReadOnlyFileGetsTheDosBitAndUtf8NameTheFlag) {
  std::string zip = makeZip({{"relatório.fdb", "abc", 1700000000, 0444, true}});
  std::size_t central = findSignature(zip, centralHeaderSignature);
  ASSERT_NE(central, std::string::npos);
  // A read-only entry keeps its Unix mode 0444 and also gets the MS-DOS read-only bit in the low
  // byte.
  EXPECT_EQ(field32(zip, central + 38), (0100444u << 16) | msdosReadOnly);
  EXPECT_EQ(field16(zip, central + 8), flagDataDescriptor | flagUtf8);
  // The UTF-8 flag must appear in the local header's flags as well as the central header's.
  EXPECT_EQ(field16(zip, 6), flagDataDescriptor | flagUtf8);
}

TEST(ZipWriter, EntriesReadBackThroughOurReader) {
  // The empty entry checks a zero-length stream, and the repeated text checks a highly
  // compressible one.
  std::vector<testing::TestEntry> entries = {
      {"vazio.txt", ""},
      {"texto.txt", std::string(200000, 'a') + "fim"},
      {"ruído.bin", testing::noise(300000)},  // larger than the writer's buffer, incompressible
  };
  Read read = readAll(makeZip(entries));
  ASSERT_EQ(read.error, "");
  ASSERT_EQ(read.entries.size(), entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(read.entries[i].first, entries[i].name);
    EXPECT_EQ(read.entries[i].second, entries[i].data) << entries[i].name;
  }
}

TEST(ZipWriter, NoEntriesGivesOnlyTheEndRecord) {
  std::string zip = makeZip({});
  // With no entries, close emits nothing but the end record.
  ASSERT_EQ(zip.size(), endSize);
  EXPECT_EQ(field32(zip, 0), endSignature);
}

// 65535 entries no longer fit the end record's 16-bit count: the ZIP64 end
// record and locator appear, and only then.
TEST(ZipWriter, Zip64EndRecordOnlyForTooManyEntries) {
  // 0xFFFF in the 16-bit count tells readers to look in the ZIP64 record, so 65534 is the largest
  // count stored directly.
  for (std::size_t count : {std::size_t{65534}, std::size_t{65535}}) {
    testing::StringOutput out;
    ZipWriter writer(out);
    for (std::size_t i = 0; i < count; ++i) {
      // No write between addEntry calls leaves each entry empty, which keeps the archive small
      // while the count climbs.
      ASSERT_TRUE(writer.addEntry({"e" + std::to_string(i), 0, 0644, false}));
    }
    ASSERT_TRUE(writer.close());
    const std::string& zip = out.bytes;
    std::size_t end = zip.size() - endSize;
    bool zip64 = count >= 65535;
    EXPECT_EQ(findSignature(zip, zip64LocatorSignature) != std::string::npos, zip64);
    // When ZIP64 is needed, the end record carries the 0xFFFF marker instead of the count.
    EXPECT_EQ(field16(zip, end + 10), zip64 ? 0xFFFF : count);
    // Central directory offset and size still fit, so they stay in the end record.
    EXPECT_NE(field32(zip, end + 16), max32);

    MemoryZipInput input(
        std::span(reinterpret_cast<const unsigned char*>(zip.data()), zip.size()));
    auto reader = ZipReader::open(input);
    ASSERT_TRUE(reader) << reader.error().text();
    // The reader must take the real count from the ZIP64 record when the end record holds the
    // marker.
    EXPECT_EQ(reader->entryCount(), count);
    // e65533 is the last name present in both runs.
    EXPECT_TRUE(verifyZipInput(input, "e65533", 0));
  }
}

// Raw Deflate pieces of one stream, each with its input's CRC-32 and size:
// what a compressor of the caller's hands the writer.
struct Piece {
  std::string deflated;
  std::uint32_t crc;
  std::uint64_t size;
};

// A windowBits of -15 gives raw Deflate with no zlib header or trailer. Every piece but the last
// ends with Z_SYNC_FLUSH, which leaves it on a byte boundary so the pieces concatenate into one
// stream; the last uses Z_FINISH. With 70000 bytes and 65536-byte pieces, the split is 65536 +
// 4464. Empty data still makes one finished piece of size 0.
std::vector<Piece> deflatePieces(const std::string& data, std::size_t pieceSize) {
  std::vector<Piece> pieces;
  z_stream z{};
  deflateInit2(&z, 5, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::size_t at = 0;
  do {
    std::size_t n = std::min(pieceSize, data.size() - at);
    bool last = at + n == data.size();
    // The margin above deflateBound leaves room for flush markers, so one deflate call consumes
    // the whole piece.
    std::string out(deflateBound(&z, static_cast<uLong>(n)) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + at));
    z.avail_in = static_cast<uInt>(n);
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
    out.resize(out.size() - z.avail_out);
    // Once the piece is fully consumed, next_in has advanced by n, so next_in - n is the piece's
    // start. Each CRC starts from 0 and covers only that piece.
    auto crc = static_cast<std::uint32_t>(crc32(0L, z.next_in - n, static_cast<uInt>(n)));
    pieces.push_back({out, crc, n});
    at += n;
  } while (at < data.size());
  deflateEnd(&z);
  return pieces;
}

// An entry whose data arrives already deflated, in pieces, is laid out like
// one the writer compresses itself: same headers, CRC-32 and sizes, and it
// reads back as the same bytes.
TEST(ZipWriter, DeflatedEntryLooksLikeACompressedOne) {
  const ZipEntryHeader header{"EMPRESA_COPIA.FDB", 1741356309, 0640, false};
  for (std::size_t size : {std::size_t{0}, std::size_t{70000}, std::size_t{300000}}) {
    SCOPED_TRACE(size);
    const std::string data = testing::realisticData(size);
    // The writer compresses this reference archive itself, from identical data and header fields.
    std::string plain = makeZip({{header.name, data, header.modified, header.permissions}});

    testing::StringOutput out;
    ZipWriter writer(out);
    ASSERT_TRUE(writer.addDeflatedEntry(header));
    for (const Piece& piece : deflatePieces(data, 64 * 1024)) {
      ASSERT_TRUE(writer.writeDeflated(
          std::span(reinterpret_cast<const unsigned char*>(piece.deflated.data()),
                    piece.deflated.size()),
          piece.crc, piece.size));
    }
    ASSERT_TRUE(writer.close());
    const std::string& zip = out.bytes;

    // The local header, name and 9-byte UT extra must match byte for byte, flags and zeroed CRC-32
    // and sizes included.
    const std::size_t localSize = localHeaderSize + header.name.size() + 9;
    EXPECT_EQ(zip.substr(0, localSize), plain.substr(0, localSize));
    std::size_t central = findSignature(zip, centralHeaderSignature);
    std::size_t plainCentral = findSignature(plain, centralHeaderSignature);
    ASSERT_NE(central, std::string::npos);
    // This must equal the whole-data CRC-32 even though each piece carried only the CRC-32 of its
    // own input.
    EXPECT_EQ(field32(zip, central + 16), field32(plain, plainCentral + 16));  // CRC-32
    // The compressed size must equal exactly the bytes between the local header and the
    // descriptor, that is, the concatenated pieces.
    EXPECT_EQ(field32(zip, central + 20), central - dataDescriptorSize - localSize);
    // The rest of the central header and the descriptor's CRC-32 and size
    // match; only the compressed size and the offsets may differ.
    std::string record = zip.substr(central, zip.size() - central);
    std::string plainRecord = plain.substr(plainCentral, plain.size() - plainCentral);
    // Zeroing the compressed size in both copies, and truncating after the UT extra, keeps
    // differences in those fields and in the later end records out of the comparison.
    testing::setField32(record, 20, 0);
    testing::setField32(plainRecord, 20, 0);
    record.resize(centralHeaderSize + header.name.size() + 9);
    plainRecord.resize(record.size());
    EXPECT_EQ(record, plainRecord);
    // Counted back from the central header, 12 bytes before it is the descriptor's CRC-32 and 4
    // bytes before it the uncompressed size.
    EXPECT_EQ(field32(zip, central - 12), field32(plain, plainCentral - 12));
    EXPECT_EQ(field32(zip, central - 4), size);

    Read read = readAll(zip);
    ASSERT_EQ(read.error, "");
    ASSERT_EQ(read.entries.size(), 1u);
    // Comparing with == means a mismatch does not print up to 300000 bytes of data.
    EXPECT_TRUE(read.entries[0].second == data);
  }
}

// Each case makes one call the writer must refuse. In the third case no entry is opened, so
// deflatedEntry plays no part.
TEST(ZipWriter, EachEntryTakesOnlyItsKindOfData) {
  const unsigned char bytes[] = {3, 0};
  struct Case {
    const char* what;
    bool deflatedEntry;
    bool openEntry;
    bool writeDeflated;
    std::string error;
  } cases[] = {
      {"raw data into a deflated entry", true, true, false,
       "a entrada do ZIP espera dados já compactados"},
      {"deflated data into a plain entry", false, true, true,
       "a entrada do ZIP espera dados por compactar"},
      {"deflated data without an entry", true, false, true, "nenhuma entrada aberta no ZIP"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::StringOutput out;
    ZipWriter writer(out);
    if (c.openEntry) {
      const ZipEntryHeader header{"a.fdb", 1700000000, 0644, false};
      ASSERT_TRUE(c.deflatedEntry ? writer.addDeflatedEntry(header) : writer.addEntry(header));
    }
    Status status = c.writeDeflated ? writer.writeDeflated(bytes, 0, 0) : writer.write(bytes);
    ASSERT_FALSE(status);
    // The writer's message texts are compared exactly.
    EXPECT_EQ(status.error().text(), c.error);
    EXPECT_FALSE(writer.close());  // nothing more after an error
  }
}

TEST(ZipWriter, RejectsNamesTheFormatCannotHold) {
  testing::StringOutput out;
  ZipWriter writer(out);
  // An empty name is refused.
  EXPECT_FALSE(writer.addEntry({"", 0, 0644, false}));
  // After an error nothing more is written.
  EXPECT_FALSE(writer.close());
  // The failed addEntry and the refused close leave the output empty, without even an end record.
  EXPECT_TRUE(out.bytes.empty());

  ZipWriter other(out);
  // 70000 bytes cannot fit the 16-bit name length field, whose maximum is 65535.
  EXPECT_FALSE(other.addEntry({std::string(70000, 'n'), 0, 0644, false}));
}

}  // namespace
}  // namespace quillmore
