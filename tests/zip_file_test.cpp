/*
 * Tests zipFile end to end by packing a real source file into a one-entry ZIP and checking it
 * three ways: raw header fields read with field16/field32, an independent unpack, and VerifyZip.
 * Progress arrives through the Logger, which Recorder captures and percentLines spells out. The
 * same callback is used to fire a CancelSignal or to change the source mid-run, which tests that
 * the next read stops the packing. progressReader is driven directly to pin down its step logging.
 * The VerifyZipTest fixture checks name matching, size checks and checksum order on archives built
 * by makeZip.
 */
#include "zip_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "parallel_deflate.h"
#include "sys.h"
#include "test_dir.h"
#include "verify_zip.h"
#include "zip_test_util.h"

namespace quillmore {
namespace {

using namespace zipfmt;
using testing::field16;
using testing::field32;
using testing::readFile;
using testing::writeFile;

// Keeps every line the Logger passes on, so a test can compare the whole progress sequence; the
// lambda captures this, so the Recorder must outlive any Logger it hands out.
struct Recorder {
  std::vector<std::string> lines;
  Logger logger() {
    return Logger([this](const std::string& line) { lines.push_back(line); });
  }
};

// Builds the exact progress text, three leading spaces included, e.g. {10} gives "
// compactando... 10%".
std::vector<std::string> percentLines(std::initializer_list<int> values) {
  std::vector<std::string> lines;
  for (int v : values) lines.push_back("   compactando... " + std::to_string(v) + "%");
  return lines;
}

// Empty on success, so ASSERT_EQ(errorOf(...), "") prints the real error text when it fails.
std::string errorOf(const Status& status) { return status ? std::string() : status.error().text(); }

TEST(ZipFile, PacksOneDeflateEntryNamedLikeTheFileAndLogsEachTenPercent) {
  testing::TestDir dir;
  std::string source = dir / "EMPRESA_COPIA.FDB";
  // 1000000 bytes in all: the 400000 noise bytes barely shrink and the 600000-byte run shrinks to
  // almost nothing, which is why the ZIP must land between 400000 and 500000 bytes.
  std::string content = testing::noise(400000) + std::string(600000, 'q');
  writeFile(source, content);
  std::string zipPath = dir / "saida.zip";
  // The 3000000-byte file already at the target would break the size bound below if zipFile
  // appended to it or left its tail.
  writeFile(zipPath, std::string(3000000, 'z'));  // an older file there is replaced

  Recorder log;
  ASSERT_EQ(errorOf(zipFile(CancelSignal(), source, zipPath, log.logger())), "");
  // Nine lines from 10% to 90%; neither 0% nor 100% is logged.
  EXPECT_EQ(log.lines, percentLines({10, 20, 30, 40, 50, 60, 70, 80, 90}));

  std::string zip = readFile(zipPath);
  ASSERT_GT(zip.size(), 400000u);
  EXPECT_LT(zip.size(), 500000u);
  // Offset 8 of the local header is the compression method.
  EXPECT_EQ(field16(zip, 8), methodDeflate);
  // The name starts at offset 30, and its length is the 16-bit field at offset 26.
  EXPECT_EQ(zip.substr(30, field16(zip, 26)), "EMPRESA_COPIA.FDB");
  auto info = File::openRead(source)->info();
  ASSERT_TRUE(info);
  // The 17-byte name ends at 47; the extra field's 2-byte ID, 2-byte length and 1-byte flags take
  // it to 52, where the 32-bit modification time must equal the source's time cut to 32 bits.
  EXPECT_EQ(field32(zip, 30 + 17 + 5), static_cast<std::uint32_t>(info->modified));
  // Offset 10 of the end record is the total entry count.
  EXPECT_EQ(field16(zip, zip.size() - endSize + 10), 1);

  // Names match without regard to case; an empty name with size -1 checks the first entry and
  // skips the size check.
  EXPECT_EQ(errorOf(VerifyZip(zipPath, "EMPRESA_COPIA.FDB", 1000000)), "");
  EXPECT_EQ(errorOf(VerifyZip(zipPath, "empresa_copia.fdb", 1000000)), "");
  EXPECT_EQ(errorOf(VerifyZip(zipPath, "", -1)), "");
}

TEST(ZipFile, EmptySourceGivesOneEmptyEntryAndNoProgress) {
  testing::TestDir dir;
  std::string source = dir / "VAZIO_COPIA.FDB";
  writeFile(source, "");
  Recorder log;
  ASSERT_EQ(errorOf(zipFile(CancelSignal(), source, dir / "v.zip", log.logger())), "");
  // A zero-byte source never crosses a ten-percent step, so nothing is logged.
  EXPECT_TRUE(log.lines.empty());
  EXPECT_EQ(errorOf(VerifyZip(dir / "v.zip", "VAZIO_COPIA.FDB", 0)), "");
}

TEST(ZipFile, AccentedPathsAndReadOnlySource) {
  testing::TestDir dir;
  std::string folder = dir / "Cópia de São João";
  std::filesystem::create_directories(toPath(folder));
  std::string source = fromPath(toPath(folder) / toPath("AÇÃO_COPIA.FDB"));
  writeFile(source, std::string(70000, 'a'));
  namespace fs = std::filesystem;
  // The source is left read-only, so zipFile may only open it for reading, and the read-only state
  // shows up in the entry's attributes.
  fs::permissions(toPath(source), fs::perms::owner_read | fs::perms::group_read |
                                      fs::perms::others_read);
  std::string zipPath = fromPath(toPath(folder) / toPath("Ação_2025.zip"));

  auto status = zipFile(CancelSignal(), source, zipPath, Logger());
  // Write access comes back before the ASSERT, so an early return does not leave a read-only file
  // behind.
  fs::permissions(toPath(source), fs::perms::owner_write, fs::perm_options::add);
  ASSERT_EQ(errorOf(status), "");

  std::string zip = readFile(zipPath);
  EXPECT_EQ(zip.substr(30, field16(zip, 26)), "AÇÃO_COPIA.FDB");
  // Both the data-descriptor and UTF-8 name flags are set for this entry.
  EXPECT_EQ(field16(zip, 6), flagDataDescriptor | flagUtf8);
  // The first central directory header; this archive has only one.
  std::size_t central = zip.find(std::string("\x50\x4b\x01\x02", 4));
  ASSERT_NE(central, std::string::npos);
  // The high byte of "version made by" is the host system.
  EXPECT_EQ(field16(zip, central + 4) >> 8, hostUnix);
  // External attributes: Unix mode 0100444 (regular file, read-only for all) in the upper 16 bits,
  // the MS-DOS read-only bit below.
  EXPECT_EQ(field32(zip, central + 38), (0100444u << 16) | msdosReadOnly);
  // Case folding covers accented letters too: "ação" matches the stored "AÇÃO".
  EXPECT_EQ(errorOf(VerifyZip(zipPath, "ação_copia.fdb", 70000)), "");
}

TEST(ZipFile, CancellationStopsAtTheNextReadAndLeavesNoWholeZip) {
  testing::TestDir dir;
  std::string source = dir / "GRANDE_COPIA.FDB";
  // 2 MiB, enough that the 10% step is logged while most of the file is still unread.
  writeFile(source, std::string(2 * 1024 * 1024, 'g'));
  CancelSignal ctx;
  Recorder log;
  Logger logger([&](const std::string& line) {
    log.lines.push_back(line);
    ctx.fire();  // fired while the 10% block is being handed on
  });

  auto status = zipFile(ctx, source, dir / "g.zip", logger);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().text(), "operação cancelada");
  EXPECT_TRUE(status.error().isCanceled());
  // The cancel fired inside the 10% line, so no further step is reached.
  EXPECT_EQ(log.lines, percentLines({10}));
  // The half-written ZIP stays for the caller, and is not taken for a whole one.
  ASSERT_TRUE(std::filesystem::exists(toPath(dir / "g.zip")));
  // VerifyZip rejects the leftover file rather than taking it for a whole archive.
  EXPECT_NE(errorOf(VerifyZip(dir / "g.zip", "", -1)), "");
}

// Packed on every core, the entry still reads back as the source's own
// bytes, at and around the edges of the compressor's blocks.
TEST(ZipFile, ContentReadsBackAtBlockEdges) {
  // Block size of a default DeflatePlan, so the sizes below straddle the compressor's block
  // boundaries.
  const std::size_t block = DeflatePlan{}.blockSize;
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, block - 1, block, block + 1,
                           3 * block + 5}) {
    SCOPED_TRACE(std::to_string(size) + " bytes");
    testing::TestDir dir;
    std::string source = dir / "BLOCOS_COPIA.FDB";
    // The seed follows the size, so each case packs different content.
    std::string content = testing::realisticData(size, static_cast<std::uint32_t>(size) + 3);
    writeFile(source, content);
    Recorder log;
    ASSERT_EQ(errorOf(zipFile(CancelSignal(), source, dir / "b.zip", log.logger())), "");
    // Below this size a single read may pass more than one ten-percent step, and only the highest
    // step reached is logged, so the full sequence is checked only for big sources.
    if (size > 320 * 1024) {
      EXPECT_EQ(log.lines, percentLines({10, 20, 30, 40, 50, 60, 70, 80, 90}));
    }

    // unpackFirst decodes without VerifyZip, so the bytes are checked by a second reader.
    testing::Unpacked unpacked = testing::unpackFirst(readFile(dir / "b.zip"));
    ASSERT_EQ(unpacked.error, "");
    EXPECT_EQ(unpacked.name, "BLOCOS_COPIA.FDB");
    // EXPECT_TRUE rather than EXPECT_EQ, so a mismatch does not print megabytes of data.
    EXPECT_TRUE(unpacked.data == content);
    auto expected = static_cast<std::int64_t>(size);
    EXPECT_EQ(errorOf(VerifyZip(dir / "b.zip", "BLOCOS_COPIA.FDB", expected)), "");
  }
}

// A source that grows or shrinks while it is packed fails the packing: the
// ZIP would otherwise hold some other file than the one measured at the start.
TEST(ZipFile, SourceThatChangesSizeWhilePackedFails) {
  // 3 << 20 is 3145728, the starting size quoted in each expected message.
  const std::size_t size = 3 << 20;
  struct Case {
    const char* what;
    std::function<void(const std::string& path)> change;
    std::string error;  // after the path
  } cases[] = {
      {"grows",
       [](const std::string& path) {
         // Appends 1000 bytes past the size measured at the start.
         std::ofstream(toPath(path), std::ios::binary | std::ios::app) << std::string(1000, 'x');
       },
       " cresceu durante a compactação (tinha 3145728 bytes ao começar)"},
      {"shrinks",
       [](const std::string& path) { std::filesystem::resize_file(toPath(path), 1 << 20); },
       " diminuiu durante a compactação (tinha 3145728 bytes ao começar, terminou com 1048576)"},
      {"is emptied",
       [](const std::string& path) { std::filesystem::resize_file(toPath(path), 0); },
       " diminuiu durante a compactação (tinha 3145728 bytes ao começar, terminou com 327680)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TestDir dir;
    std::string source = dir / "MUDA_COPIA.FDB";
    writeFile(source, testing::realisticData(size));
    bool changed = false;
    Logger logger([&](const std::string&) {
      // Only the first progress line changes the file, so each case applies its change exactly
      // once.
      if (!changed) c.change(source);  // at 10%, while the rest is still to be read
      changed = true;
    });
    auto status = zipFile(CancelSignal(), source, dir / "m.zip", logger);
    // Confirms the change happened during the packing, not before or after it.
    ASSERT_TRUE(changed);
    EXPECT_EQ(errorOf(status), "o arquivo " + source + c.error);
    // Whatever ZIP remains must not pass as a whole archive.
    EXPECT_NE(errorOf(VerifyZip(dir / "m.zip", "", -1)), "");
  }
}

TEST(ZipFile, MissingSourceFailsWithTheOpeningError) {
  testing::TestDir dir;
  auto status = zipFile(CancelSignal(), dir / "nada.fdb", dir / "n.zip", Logger());
  ASSERT_FALSE(status);
  EXPECT_NE(status.error().text().find("nada.fdb"), std::string::npos) << status.error().text();
  // The source is opened before the ZIP is created, so a failed open leaves no ZIP behind.
  EXPECT_FALSE(std::filesystem::exists(toPath(dir / "n.zip")));
}

// progressReader: only the highest step reached is logged, never 0% or 100%.
TEST(ProgressReader, LogsTheHighestStepReached) {
  testing::TestDir dir;
  writeFile(dir / "cem", std::string(100, 'c'));
  auto file = File::openRead(dir / "cem");
  ASSERT_TRUE(file);
  Recorder log;
  progressReader reader{.r = &*file, .total = 100, .done = 0, .ctx = CancelSignal(),
                        .log = log.logger(), .step = 10, .lastPct = 0};
  std::vector<unsigned char> buffer(100);
  std::vector<std::vector<std::string>> after;
  // Running totals are 5, 27, 29, 30, 69 and 100 of the 100 bytes; each Read returns as many bytes
  // as asked while data remains.
  for (std::size_t n : {5, 22, 2, 1, 39, 31}) {
    auto got = reader.Read(std::span(buffer).first(n));
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, n);
    after.push_back(log.lines);
  }
  // 5%, 27% -> 20, 29%, 30% -> 30, 69% -> 60, 100% (not logged).
  EXPECT_EQ(log.lines, percentLines({20, 30, 60}));
  // One snapshot per read: nothing at 5%, the 20% line at 27%, nothing new at 29%, the 30% line at
  // 30%.
  EXPECT_EQ(after[0].size(), 0u);
  EXPECT_EQ(after[1].size(), 1u);
  EXPECT_EQ(after[2].size(), 1u);
  EXPECT_EQ(after[3].size(), 2u);
  EXPECT_EQ(reader.done, 100);
  // At the end of the file Read returns 0 bytes, not an error.
  auto end = reader.Read(buffer);
  ASSERT_TRUE(end);
  EXPECT_EQ(*end, 0u);
}

TEST(ProgressReader, CanceledSignalStopsBeforeReading) {
  testing::TestDir dir;
  writeFile(dir / "f", "abc");
  auto file = File::openRead(dir / "f");
  ASSERT_TRUE(file);
  CancelSignal ctx;
  ctx.fire();
  // Fields left out keep their defaults, including a default Logger.
  progressReader reader{.r = &*file, .total = 3, .ctx = ctx};
  std::vector<unsigned char> buffer(10);
  auto got = reader.Read(buffer);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), "operação cancelada");
  // The cancel is checked before the file is touched, so done stays 0.
  EXPECT_EQ(reader.done, 0);
}

class VerifyZipTest : public ::testing::Test {
 protected:
  testing::TestDir dir;
  // Every call writes the same teste.zip, so a later call replaces the archive an earlier path
  // refers to.
  std::string path(const std::string& zip) {
    std::string p = dir / "teste.zip";
    writeFile(p, zip);
    return p;
  }
};

TEST_F(VerifyZipTest, NamesSizesAndEmptyArchives) {
  std::string two = path(testing::makeZip(
      {{"EMPRESA_COPIA.FDB", std::string(1000, 'e')}, {"Ágata_ÇÉÑ.fdb", "xyz"}}));
  struct Case {
    std::string name;
    std::int64_t size;
    std::string error;
  } cases[] = {
      {"EMPRESA_COPIA.FDB", 1000, ""},
      {"empresa_copia.fdb", 1000, ""},
      {"ágata_çéñ.FDB", 3, ""},
      {"", -1, ""},
      {"", 1000, ""},
      {"EMPRESA_COPIA.FDB", 1001, "tamanho divergente em EMPRESA_COPIA.FDB"},
      {"empresa_copia.fdb", 999, "tamanho divergente em EMPRESA_COPIA.FDB"},
      {"OUTRO.FDB", -1, "OUTRO.FDB não está dentro do ZIP"},
      {"EMPRESA_COPIA.FD", -1, "EMPRESA_COPIA.FD não está dentro do ZIP"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(errorOf(VerifyZip(two, c.name, c.size)), c.error) << c.name << " " << c.size;
  }
  // This overwrites teste.zip, which is safe because the checks on two are already done.
  EXPECT_EQ(errorOf(VerifyZip(path(testing::makeZip({})), "", -1)), "ZIP vazio");
}

// A wrong size is reported before any data is read: the data here is damaged too.
TEST_F(VerifyZipTest, SizeIsComparedBeforeDecompressing) {
  std::string zip = testing::makeZip({{"A.FDB", testing::noise(5000)}});
  // makeZip places the 5-byte name and a 9-byte extra field after the local header, so this flips
  // a byte in the middle of the data.
  zip[localHeaderSize + 5 + 9 + 2500] ^= 1;
  std::string p = path(zip);
  // The size mismatch wins although the data is damaged too: sizes are compared before any
  // decompression.
  EXPECT_EQ(errorOf(VerifyZip(p, "A.FDB", 5001)), "tamanho divergente em A.FDB");
  EXPECT_EQ(errorOf(VerifyZip(p, "A.FDB", 5000)), "A.FDB: erro de checksum (CRC-32 divergente)");
}

TEST_F(VerifyZipTest, OnlyTheFirstMatchingEntryIsRead) {
  std::string zip = testing::makeZip(
      {{"primeiro.fdb", "bom"}, {"segundo.fdb", testing::noise(4000)}});
  // find hits the local header, which comes before the central directory; skipping the 11-byte
  // name and 9-byte extra gives the start of the second entry's data.
  std::size_t second = zip.find("segundo.fdb") + 11 + 9;
  zip[second + 2000] ^= 1;
  std::string p = path(zip);
  // By default only the first entry is read, so damage in the second passes unnoticed.
  EXPECT_EQ(errorOf(VerifyZip(p, "", -1)), "");
  EXPECT_EQ(errorOf(VerifyZip(p, "SEGUNDO.FDB", -1)),
            "segundo.fdb: erro de checksum (CRC-32 divergente)");
}

TEST_F(VerifyZipTest, FilesThatAreNoZip) {
  EXPECT_NE(errorOf(VerifyZip(dir / "nao-existe.zip", "", -1)), "");
  // Bytes that do not form a ZIP get this exact text; a missing file only has to fail.
  EXPECT_EQ(errorOf(VerifyZip(path("isto não é um zip"), "", -1)), "não é um arquivo ZIP válido");
}

}  // namespace
}  // namespace quillmore
