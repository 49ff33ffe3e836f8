/*
 * Tests the ZIP reader through verifyZipInput on archives held in memory by MemoryZipInput. A
 * two-entry archive from makeZip, rewritten with ZIP64 end records where a case asks for it, is
 * damaged in one chosen field per case, and each damage must give an error holding the expected
 * text. Every truncation must fail, and any single changed byte in the first entry's data or in
 * its descriptor's CRC-32 must be caught. baseZip is built once, and each case works on its own
 * copy.
 */
#include "zip_reader.h"

#include <gtest/gtest.h>

#include <functional>

#include "verify_zip.h"
#include "zip_test_util.h"

namespace quillmore {
namespace {

using namespace zipfmt;
using testing::field16;
using testing::field32;
using testing::findSignature;
using testing::setField16;
using testing::setField32;

// A view without a copy: the string must outlive the span and any MemoryZipInput built on it.
std::span<const unsigned char> bytesOf(const std::string& zip) {
  return std::span(reinterpret_cast<const unsigned char*>(zip.data()), zip.size());
}

// The error text of verifying the first entry, empty when it passes.
std::string verifyError(const std::string& zip) {
  MemoryZipInput input(bytesOf(zip));
  // An empty name with size -1 checks the first entry without comparing its size.
  auto status = verifyZipInput(input, "", -1);
  return status ? std::string() : status.error().text();
}

void put64At(std::string& zip, std::size_t at, std::uint64_t v) {
  // Little-endian, low 32 bits first, the byte order ZIP fields use.
  setField32(zip, at, static_cast<std::uint32_t>(v));
  setField32(zip, at + 4, static_cast<std::uint32_t>(v >> 32));
}

// One entry of incompressible data: Deflate stores it in stored blocks, so a
// changed data byte keeps the stream valid and only the CRC-32 can tell.
const std::string& baseZip() {
  // Built once; every test copies it before changing bytes.
  static const std::string zip =
      testing::makeZip({{"EMPRESA_COPIA.FDB", testing::noise(3000)}, {"b.txt", "segunda"}});
  return zip;
}

// The same archive with ZIP64 end records in front of the end record, as
// writers do for big archives (the end record's fields then hold all ones).
std::string withZip64End(std::string zip) {
  std::size_t end = zip.size() - endSize;
  // End record offsets: 10 is the total entry count, 12 the directory size, 16 the directory
  // offset.
  std::uint64_t count = field16(zip, end + 10);
  std::uint64_t size = field32(zip, end + 12);
  std::uint64_t offset = field32(zip, end + 16);
  std::string records;
  put32(records, zip64EndSignature);
  // The size field leaves out the 4-byte signature and itself, hence the 12 subtracted.
  put64(records, zip64EndSize - 12);
  // Version made by: high byte 3 for a Unix host, low byte 45, the version ZIP64 needs.
  put16(records, 0x032D);
  put16(records, 45);
  // This disk and the disk holding the directory are both 0.
  put32(records, 0);
  put32(records, 0);
  put64(records, count);
  put64(records, count);
  put64(records, size);
  // The directory does not move, since the records go in after it.
  put64(records, offset);
  put32(records, zip64LocatorSignature);
  put32(records, 0);
  // The ZIP64 record starts where the end record used to, because the records are inserted there.
  put64(records, end);
  put32(records, 1);
  std::string tail = zip.substr(end);
  // Entries on this disk, total entries, directory size and offset all go to all ones, so the
  // reader must take them from the ZIP64 record.
  setField16(tail, 8, 0xFFFF);
  setField16(tail, 10, 0xFFFF);
  setField32(tail, 12, max32);
  setField32(tail, 16, max32);
  return zip.substr(0, end) + records + tail;
}

TEST(ZipReader, Zip64EndRecordsAreFollowed) {
  std::string zip = withZip64End(baseZip());
  EXPECT_EQ(verifyError(zip), "");
  MemoryZipInput input(bytesOf(zip));
  EXPECT_TRUE(verifyZipInput(input, "b.txt", 7));
}

struct Hostile {
  const char* what;
  // When set, the damage is applied to the archive rebuilt by withZip64End.
  bool zip64;  // start from the archive with ZIP64 end records
  std::function<void(std::string&)> damage;
  const char* error;  // expected inside the error text
};

TEST(ZipReader, HostileFilesFailWithAnError) {
  const std::string base = baseZip();
  // The first entry's central header (the last one found belongs to b.txt).
  const std::size_t central = base.find(std::string("\x50\x4b\x01\x02", 4));
  // The first entry's data comes after the local header, its 17-byte name and a 9-byte extra
  // field.
  const std::size_t dataStart = localHeaderSize + 17 + 9;
  // Offset 20 of a central header is the compressed size.
  const std::size_t compressed = field32(base, central + 20);
  // The data descriptor follows the data; its CRC-32 sits after its 4-byte signature.
  const std::size_t descriptor = dataStart + compressed;
  auto end = [](const std::string& z) { return z.size() - endSize; };
  // These lambdas search the damaged copy, since the ZIP64 records exist only after withZip64End.
  auto locator = [](const std::string& z) { return findSignature(z, zip64LocatorSignature); };
  auto record = [](const std::string& z) { return findSignature(z, zip64EndSignature); };

  const Hostile cases[] = {
      {"empty file", false, [](std::string& z) { z.clear(); }, "não é um arquivo ZIP válido"},
      {"no end record", false, [&](std::string& z) { z[end(z)] = 'X'; },
       "não é um arquivo ZIP válido"},
      {"comment longer than the file", false, [&](std::string& z) { setField16(z, end(z) + 20, 50); },
       "não é um arquivo ZIP válido"},
      {"directory offset past the end", false,
       [&](std::string& z) { setField32(z, end(z) + 16, 0xFFFFFFF0); }, "diretório central fora"},
      {"directory size past the end", false,
       [&](std::string& z) { setField32(z, end(z) + 12, max32); }, "diretório central fora"},
      {"huge entry count", false,
       [&](std::string& z) {
         // Just below all ones, so no ZIP64 lookup is made, yet far more than the directory can
         // hold.
         setField16(z, end(z) + 8, 0xFFFE);
         setField16(z, end(z) + 10, 0xFFFE);
       },
       "número de entradas"},
      {"count above what the directory holds", false,
       [&](std::string& z) {
         // Three entries claimed where only two headers exist.
         setField16(z, end(z) + 8, 3);
         setField16(z, end(z) + 10, 3);
       },
       "número de entradas"},
      {"second volume", false, [&](std::string& z) { setField16(z, end(z) + 4, 1); },
       "vários volumes"},
      {"central signature", false, [&](std::string& z) { z[central] = 'X'; },
       "cabeçalho do diretório central inválido"},
      {"name longer than the directory", false,
       [&](std::string& z) { setField16(z, central + 28, 0xFFFF); }, "além do seu fim"},
      {"local header past the end", false,
       [&](std::string& z) { setField32(z, central + 42, 0x7FFFFFFF); }, "ZIP truncado"},
      {"local header offset at the directory", false,
       [&](std::string& z) { setField32(z, central + 42, static_cast<std::uint32_t>(central)); },
       "cabeçalho local inválido"},
      {"compressed size past the end", false,
       [&](std::string& z) { setField32(z, central + 20, 0x7FFFFFFF); },
       "dados da entrada além do fim"},
      {"compressed size too small", false,
       [&](std::string& z) { setField32(z, central + 20, static_cast<std::uint32_t>(compressed - 10)); },
       "terminam antes do fim do fluxo"},
      {"compressed size too large", false,
       [&](std::string& z) { setField32(z, central + 20, static_cast<std::uint32_t>(compressed + 4)); },
       "tamanho comprimido divergente"},
      {"size one above the data", false, [&](std::string& z) { setField32(z, central + 24, 3001); },
       "tamanho descomprimido divergente"},
      {"size one below the data", false, [&](std::string& z) { setField32(z, central + 24, 2999); },
       "mais dados do que o tamanho registrado"},
      {"central CRC-32", false, [&](std::string& z) { z[central + 16] ^= 1; }, "erro de checksum"},
      {"descriptor CRC-32", false, [&](std::string& z) { z[descriptor + 4] ^= 1; },
       "erro de checksum"},
      {"data byte", false, [&](std::string& z) { z[dataStart + 1500] ^= 0x20; },
       "EMPRESA_COPIA.FDB: erro de checksum"},
      {"invalid Deflate block type", false, [&](std::string& z) { z[dataStart] = 0x07; },
       "dados comprimidos inválidos"},
      {"unknown method", false, [&](std::string& z) { setField16(z, central + 10, 99); },
       "método de compressão não suportado (99)"},
      {"encrypted", false, [&](std::string& z) { z[central + 8] |= 1; }, "criptografada"},
      {"all-ones size without ZIP64 field", false,
       [&](std::string& z) { setField32(z, central + 24, max32); }, "campo ZIP64 ausente"},
      {"ZIP64 locator pointing past the file", true,
       [&](std::string& z) { put64At(z, locator(z) + 8, 0xFFFFFFFFFFFFFFF0ULL); },
       "registro final ZIP64 fora do arquivo"},
      {"ZIP64 locator pointing at itself", true,
       [&](std::string& z) { put64At(z, locator(z) + 8, locator(z)); },
       "registro final ZIP64 fora do arquivo"},
      {"ZIP64 locator pointing at the local header", true,
       [&](std::string& z) { put64At(z, locator(z) + 8, 0); }, "registro final ZIP64 inválido"},
      {"ZIP64 entry count 2^63", true,
       [&](std::string& z) {
         // Entries on this disk and total entries in the ZIP64 record.
         put64At(z, record(z) + 24, 1ULL << 63);
         put64At(z, record(z) + 32, 1ULL << 63);
       },
       "número de entradas"},
      {"ZIP64 directory offset wrapping around", true,
       [&](std::string& z) { put64At(z, record(z) + 48, ~0ULL - 8); }, "diretório central fora"},
      {"ZIP64 directory size of 2^64-1", true,
       [&](std::string& z) { put64At(z, record(z) + 40, ~0ULL); }, "diretório central fora"},
  };
  for (const auto& c : cases) {
    // Each case starts from an undamaged copy.
    std::string zip = c.zip64 ? withZip64End(base) : base;
    c.damage(zip);
    std::string error = verifyError(zip);
    // Only a substring is required, since the full text may also name the entry or path.
    EXPECT_NE(error.find(c.error), std::string::npos)
        << c.what << ": got \"" << error << "\", expected \"" << c.error << "\"";
  }
}

TEST(ZipReader, EveryTruncationFails) {
  for (const std::string& zip : {baseZip(), withZip64End(baseZip())}) {
    // Every proper prefix, from empty up to one byte short, must fail.
    for (std::size_t size = 0; size < zip.size(); ++size) {
      EXPECT_NE(verifyError(zip.substr(0, size)), "") << "cut at " << size;
    }
  }
}

// Any single changed byte inside the entry's data or its descriptor's CRC-32
// is caught; a change anywhere else may pass but must not crash.
TEST(ZipReader, ChangedBytesInTheCheckedRegionAreCaught) {
  const std::string base = baseZip();
  const std::size_t dataStart = localHeaderSize + 17 + 9;
  const std::size_t central = base.find(std::string("\x50\x4b\x01\x02", 4));
  const std::size_t dataEnd = dataStart + field32(base, central + 20);
  for (std::size_t at = 0; at < base.size(); ++at) {
    std::string zip = base;
    // XOR with 0x5A changes the byte whatever its value.
    zip[at] = static_cast<char>(zip[at] ^ 0x5A);
    std::string error = verifyError(zip);
    // The entry's data plus the 4 CRC-32 bytes that follow the descriptor's signature; other bytes
    // have no expectation, so those runs only show that the reader returns without crashing.
    bool checked = (at >= dataStart && at < dataEnd) || (at >= dataEnd + 4 && at < dataEnd + 8);
    if (checked) {
      EXPECT_NE(error, "") << "byte " << at;
    }
  }
}

}  // namespace
}  // namespace quillmore
