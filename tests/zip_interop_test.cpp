// Our ZIPs against Info-ZIP, 7-Zip and Python's zipfile, both ways.
#include <gtest/gtest.h>

#include <filesystem>

#include "sys.h"
#include "test_dir.h"
#include "verify_zip.h"
#include "zip_file.h"
#include "zip_test_util.h"
#include "zip_tools.h"

namespace quillmore {
namespace {

using testing::runTool;
using testing::writeFile;

// Empty on success, so equality checks against "" print the error on failure.
std::string errorOf(const Status& status) { return status ? std::string() : status.error().text(); }

// Text-like lines mixed with random blocks, like a database file.
std::string sampleData() {
  // Deterministic: line i and the noise seeded by i never vary, so calling it twice gives the same
  // size.
  std::string data;
  for (int i = 0; data.size() < 600000; ++i) {
    data += "registro " + std::to_string(i) + ";cliente São João;valor " + std::to_string(i * 7) +
            "\n";
    // A 5000-byte noise block is added every 500 lines until at least 600000 bytes exist.
    if (i % 500 == 0) data += testing::noise(5000, static_cast<std::uint32_t>(i));
  }
  return data;
}

TEST(ZipInterop, OurZipPassesEveryReader) {
  testing::TestDir dir;
  std::string source = dir / "EMPRESA_COPIA.FDB";
  writeFile(source, sampleData());
  // Mode 0640 is set so the outputs below can check that 100640 was recorded, not a default.
  std::filesystem::permissions(toPath(source), std::filesystem::perms(0640));
  std::string zip = dir / "ours.zip";
  ASSERT_EQ(errorOf(zipFile(CancelSignal(), source, zip, Logger())), "");

  // unzip -t decompresses every entry and checks its CRC-32.
  auto unzip = runTool("/usr/bin/unzip", {"-t", zip});
  EXPECT_EQ(unzip.exitCode, 0) << unzip.output;
  EXPECT_NE(unzip.output.find("No errors detected"), std::string::npos) << unzip.output;

  auto seven = runTool("/usr/bin/7z", {"t", zip});
  EXPECT_EQ(seven.exitCode, 0) << seven.output;
  EXPECT_NE(seven.output.find("Everything is Ok"), std::string::npos) << seven.output;

  // Unix host (3), flag bit 3, Deflate (8), regular file 0640, not read-only.
  auto python = testing::pythonZipTest(zip);
  EXPECT_EQ(python.exitCode, 0) << python.output;
  // sampleData is called again for the size; since it is deterministic it equals what was written.
  EXPECT_EQ(python.output, "EMPRESA_COPIA.FDB 3 8 8 0o100640 0 " +
                               std::to_string(sampleData().size()) + "\n");

  auto info = runTool("/usr/bin/zipinfo", {"-v", zip});
  EXPECT_EQ(info.exitCode, 0) << info.output;
  std::string shown;  // blanks collapsed, so column widths do not matter
  for (char c : info.output) {
    // Keeps a space only when the previous kept character is not a space.
    if (c == ' ' && !shown.empty() && shown.back() == ' ') continue;
    shown += c;
  }
  for (const char* line : {"file system or operating system of origin: Unix",
                           "compression method: deflated", "extended local header: yes",
                           "ID 0x5455 (universal time)", "Unix file attributes (100640 octal)"}) {
    EXPECT_NE(shown.find(line), std::string::npos) << line << "\n" << info.output;
  }
}

// A file of several compressor blocks: every reader gets the source's bytes back.
TEST(ZipInterop, MultiBlockZipReadsBackByteForByte) {
  testing::TestDir dir;
  std::string source = dir / "BLOCOS_COPIA.FDB";
  // Half of 7 MiB, enough to span several compressor blocks.
  writeFile(source, testing::realisticData((7 << 20) / 2));
  std::string zip = dir / "blocos.zip";
  ASSERT_EQ(errorOf(zipFile(CancelSignal(), source, zip, Logger())), "");

  // The paths go in as $1 and $2 ("sh" becomes $0), so they are never quoted into the script;
  // unzip -p streams the entry and cmp exits 0 only when it equals the source.
  auto unzip = runTool("/bin/sh", {"-c", "unzip -p \"$1\" | cmp - \"$2\"", "sh", zip, source});
  EXPECT_EQ(unzip.exitCode, 0) << unzip.output;
  auto seven = runTool("/usr/bin/7z", {"t", zip});
  EXPECT_EQ(seven.exitCode, 0) << seven.output;
  EXPECT_NE(seven.output.find("Everything is Ok"), std::string::npos) << seven.output;
  // Python decompresses the named entry and exits 0 only when its bytes equal the source file.
  auto python = runTool("/usr/bin/python3",
                        {"-c",
                         "import sys, zipfile\n"
                         "data = zipfile.ZipFile(sys.argv[1]).read('BLOCOS_COPIA.FDB')\n"
                         "sys.exit(0 if data == open(sys.argv[2], 'rb').read() else 1)\n",
                         zip, source});
  EXPECT_EQ(python.exitCode, 0) << python.output;
}

TEST(ZipInterop, Utf8NamesAndSeveralEntriesReadElsewhere) {
  testing::TestDir dir;
  std::string zip = dir / "nomes.zip";
  // The third entry passes its own time, mode and read-only flag to makeZip.
  writeFile(zip, testing::makeZip({{"relatório ção.txt", "um"},
                                   {"plain.txt", std::string(100000, 'p')},
                                   {"read-only.txt", "ro", 1700000000, 0444, true}}));
  auto unzip = runTool("/usr/bin/unzip", {"-t", zip});
  EXPECT_EQ(unzip.exitCode, 0) << unzip.output;
  auto seven = runTool("/usr/bin/7z", {"t", zip});
  EXPECT_EQ(seven.exitCode, 0) << seven.output;
  // 7-Zip must see all three entries, not only the first.
  EXPECT_NE(seven.output.find("Files: 3"), std::string::npos) << seven.output;
  auto python = testing::pythonZipTest(zip);
  EXPECT_EQ(python.exitCode, 0) << python.output;
  // Only the first entry is described: host 3, mode 0o100644, a 2-byte body.
  EXPECT_EQ(python.output, "relatório ção.txt 3 2056 8 0o100644 0 2\n");  // 2056: bits 3 and 11
}

// ZIPs made by the other tools, with and without data descriptors, stored
// and deflated, with and without ZIP64 fields, pass VerifyZip.
TEST(ZipInterop, OtherToolsZipsPassVerifyZip) {
  testing::TestDir dir;
  std::string source = dir / "EMPRESA_COPIA.FDB";
  std::string data = sampleData();
  writeFile(source, data);
  const std::int64_t size = static_cast<std::int64_t>(data.size());

  // Writes with Python's zipfile; with Pipe it cannot seek back, so sizes and CRC go in data
  // descriptors, and mode zip64 forces ZIP64 fields.
  const char* pythonWrite =
      "import sys, zipfile\n"
      "path, zip, mode = sys.argv[1], sys.argv[2], sys.argv[3]\n"
      "class Pipe:\n"  // no tell/seek: zipfile streams with data descriptors
      "    def __init__(self, f): self.f = f\n"
      "    def write(self, b): return self.f.write(b)\n"
      "    def flush(self): self.f.flush()\n"
      "out = open(zip, 'wb')\n"
      "target = out if mode == 'seekable' else Pipe(out)\n"
      "with zipfile.ZipFile(target, 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "    with z.open('EMPRESA_COPIA.FDB', 'w', force_zip64=(mode == 'zip64')) as e:\n"
      "        e.write(open(path, 'rb').read())\n"
      "out.close()\n";
  // zip reading standard input stores the entry under the name "-", which is why that case looks
  // for "-".
  const char* zipFromStdin =
      "import subprocess, sys\n"
      "subprocess.run(['zip', '-q', sys.argv[2], '-'], stdin=open(sys.argv[1], 'rb'), check=True)\n";
  const char* zipToPipe =  // output that cannot seek: data descriptors
      "import subprocess, sys\n"
      "p = subprocess.run(['zip', '-q', '-j', '-', sys.argv[1]], stdout=subprocess.PIPE, check=True)\n"
      "open(sys.argv[2], 'wb').write(p.stdout)\n";

  struct Case {
    const char* what;
    std::string program;
    std::vector<std::string> args;
    const char* entry;
  } cases[] = {
      {"zip deflate", "/usr/bin/zip", {"-q", "-j", "-5", "{zip}", source}, "EMPRESA_COPIA.FDB"},
      {"zip stored", "/usr/bin/zip", {"-q", "-j", "-0", "{zip}", source}, "EMPRESA_COPIA.FDB"},
      {"zip forced ZIP64", "/usr/bin/zip", {"-q", "-j", "-fz", "{zip}", source},
       "EMPRESA_COPIA.FDB"},
      {"zip from standard input (ZIP64 local header)", "/usr/bin/python3",
       {"-c", zipFromStdin, source, "{zip}"}, "-"},
      {"zip into a pipe (data descriptor)", "/usr/bin/python3", {"-c", zipToPipe, source, "{zip}"},
       "EMPRESA_COPIA.FDB"},
      {"7z deflate", "/usr/bin/7z", {"a", "-tzip", "-bd", "{zip}", source}, "EMPRESA_COPIA.FDB"},
      {"7z stored", "/usr/bin/7z", {"a", "-tzip", "-mx=0", "-bd", "{zip}", source},
       "EMPRESA_COPIA.FDB"},
      {"python seekable", "/usr/bin/python3", {"-c", pythonWrite, source, "{zip}", "seekable"},
       "EMPRESA_COPIA.FDB"},
      {"python data descriptor", "/usr/bin/python3",
       {"-c", pythonWrite, source, "{zip}", "stream"}, "EMPRESA_COPIA.FDB"},
      {"python data descriptor, ZIP64", "/usr/bin/python3",
       {"-c", pythonWrite, source, "{zip}", "zip64"}, "EMPRESA_COPIA.FDB"},
  };
  int index = 0;
  // Taken by non-const reference so the "{zip}" placeholder can be rewritten in each case's
  // arguments.
  for (auto& c : cases) {
    // Each tool writes a fresh archive of its own, so no case adds to another's file.
    std::string zip = dir / ("outro" + std::to_string(index++) + ".zip");
    for (auto& arg : c.args) {
      if (arg == "{zip}") arg = zip;
    }
    auto made = runTool(c.program, c.args);
    ASSERT_EQ(made.exitCode, 0) << c.what << "\n" << made.output;
    // Each archive must pass by name with the exact size, as the default first entry, and fail
    // with the size one too large.
    EXPECT_EQ(errorOf(VerifyZip(zip, c.entry, size)), "") << c.what;
    EXPECT_EQ(errorOf(VerifyZip(zip, "", -1)), "") << c.what;
    EXPECT_EQ(errorOf(VerifyZip(zip, c.entry, size + 1)),
              std::string("tamanho divergente em ") + c.entry)
        << c.what;
  }
}

TEST(ZipInterop, ChangedByteInAnotherToolsZipIsAChecksumError) {
  testing::TestDir dir;
  std::string source = dir / "EMPRESA_COPIA.FDB";
  writeFile(source, sampleData());
  std::string zip = dir / "stored.zip";
  // -0 stores the data as is, so a changed byte leaves no invalid Deflate stream and only the
  // CRC-32 can catch it.
  auto made = runTool("/usr/bin/zip", {"-q", "-j", "-0", zip, source});
  ASSERT_EQ(made.exitCode, 0) << made.output;
  std::string bytes = testing::readFile(zip);
  // The middle byte falls in the stored data, which takes up almost the whole archive.
  bytes[bytes.size() / 2] ^= 0x01;
  writeFile(zip, bytes);
  EXPECT_EQ(errorOf(VerifyZip(zip, "EMPRESA_COPIA.FDB", -1)),
            "EMPRESA_COPIA.FDB: erro de checksum (CRC-32 divergente)");
  auto unzip = runTool("/usr/bin/unzip", {"-t", zip});
  EXPECT_NE(unzip.exitCode, 0) << unzip.output;  // the damage is real
}

}  // namespace
}  // namespace quillmore
