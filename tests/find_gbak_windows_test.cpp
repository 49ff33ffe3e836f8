/*
 * Checks on Windows how gbakCandidates builds its fixed list from ProgramFiles, ProgramFiles(x86),
 * ProgramW6432 and FIREBIRD, and that an existing candidate wins over PATH. Also checks how
 * lookPath walks PATH with PATHEXT, including quoted entries and names that already carry a folder
 * or an extension. The cases expect batch files to be passed over, whether reached through PATHEXT
 * or named in full.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "env_guard.h"
#include "find_gbak.h"
#include "sys.h"
#include "test_dir.h"
#include "test_platform.h"

namespace quillmore {
namespace {

using testing::EnvGuard;

TEST(FindGbakWindows, CandidatesFollowTheInstallationVariables) {
  EnvGuard env;
  env.set("ProgramFiles", "D:\\Programas\\");
  env.set("ProgramFiles(x86)", std::nullopt);
  env.set("ProgramW6432", "");
  env.set("FIREBIRD", "E:/fb/2.5//");
  // An unset or empty variable adds nothing. The two fixed C: folders follow the variable-based
  // entries, and FIREBIRD adds its bin folder and then itself. Slashes become backslashes, and
  // trailing or doubled separators collapse, so "E:/fb/2.5//" gives "E:\fb\2.5\bin\gbak.exe".
  const std::vector<std::string> expected = {
      "D:\\Programas\\Firebird\\Firebird_2_5\\bin\\gbak.exe",
      "C:\\Program Files\\Firebird\\Firebird_2_5\\bin\\gbak.exe",
      "C:\\Program Files (x86)\\Firebird\\Firebird_2_5\\bin\\gbak.exe",
      "E:\\fb\\2.5\\bin\\gbak.exe",
      "E:\\fb\\2.5\\gbak.exe",
  };
  EXPECT_EQ(gbakCandidates(), expected);

  env.set("ProgramFiles", "C:\\Program Files");
  env.set("ProgramFiles(x86)", "C:\\Program Files (x86)");
  env.set("ProgramW6432", "C:\\Program Files");
  env.set("FIREBIRD", std::nullopt);
  const std::vector<std::string> standard = {
      "C:\\Program Files\\Firebird\\Firebird_2_5\\bin\\gbak.exe",
      "C:\\Program Files (x86)\\Firebird\\Firebird_2_5\\bin\\gbak.exe",
      "C:\\Program Files\\Firebird\\Firebird_2_5\\bin\\gbak.exe",
      "C:\\Program Files\\Firebird\\Firebird_2_5\\bin\\gbak.exe",
      "C:\\Program Files (x86)\\Firebird\\Firebird_2_5\\bin\\gbak.exe",
  };
  EXPECT_EQ(gbakCandidates(), standard) << "the same place may come more than once";
}

TEST(FindGbakWindows, InstallationFolderComesBeforeThePathSearch) {
  testing::TestDir dir;
  std::string programs = dir / "Arquivos de Programas";
  std::string installed = programs + "\\Firebird\\Firebird_2_5\\bin";
  ASSERT_TRUE(createDirs(installed));
  testing::writeProgram(installed + "\\gbak.exe");
  std::string bin = dir / "bin";
  createDirs(bin);
  testing::writeProgram(bin + "\\gbak.exe");
  EnvGuard env;
  env.set("ProgramFiles", std::nullopt);
  env.set("ProgramW6432", std::nullopt);
  env.set("FIREBIRD", std::nullopt);
  env.set("ProgramFiles(x86)", programs);
  env.set("PATH", bin);
  // The ProgramFiles(x86) install is chosen even though PATH also holds a gbak.exe.
  EXPECT_EQ(findGbak(Config{}), installed + "\\gbak.exe");

  env.set("ProgramFiles(x86)", std::nullopt);
  env.set("FIREBIRD", dir / "fb");
  createDirs(dir / "fb");
  testing::writeProgram(dir / "fb" + "\\gbak.exe");
  // With FIREBIRD set and no bin subfolder, the gbak.exe directly inside that folder is found.
  EXPECT_EQ(findGbak(Config{}), dir / "fb" + "\\gbak.exe");
}

TEST(FindGbakWindows, PathExtensionsAreTriedInTheirOrderProgramsOnly) {
  testing::TestDir dir;
  std::string bin = dir / "dir; com ponto";
  createDirs(bin);
  for (const char* name : {"gbak.bat", "gbak.cmd", "gbak.com", "gbak.exe"}) {
    testing::writeProgram(bin + "\\" + name);
  }
  EnvGuard env;
  env.set("PATH", "\"" + bin + "\";C:\\nada");  // quoted: the semicolon is part of the name
  struct Case {
    std::optional<std::string> pathext;
    std::string command;
    std::optional<std::string> found;  // file name inside bin
  };
  // Extensions are tried in PATHEXT order with .bat and .cmd skipped even when listed. An
  // extension without its dot is accepted, and the command's own case is kept. A command that
  // already has an extension is found only when that extension is in PATHEXT.
  const Case cases[] = {
      {std::nullopt, "gbak", "gbak.com"},  // the shell's own list: .COM;.EXE;.BAT;.CMD
      {".EXE;.COM", "gbak", "gbak.exe"},
      {".CMD;.BAT;.EXE", "gbak", "gbak.exe"},  // batch files are passed over
      {".CMD;.BAT", "gbak", std::nullopt},
      {"exe", "GBAK", "GBAK.exe"},  // without its dot, in any case
      {".COM", "gbak.exe", std::nullopt},  // .exe is not an executable extension now
      {std::nullopt, "gbak.bat", std::nullopt},
      {std::nullopt, "gbak.cmd", std::nullopt},
  };
  for (const auto& c : cases) {
    env.set("PATHEXT", c.pathext);
    // Expected results are full paths inside bin; the second PATH entry never matches.
    auto expected = c.found ? std::optional(bin + "\\" + *c.found) : std::nullopt;
    EXPECT_EQ(lookPath(c.command), expected) << "PATHEXT=" << c.pathext.value_or("(unset)") << " " << c.command;
  }
  // With only an unknown extension, no file on PATH qualifies, so findGbak reports kGbakNotFound.
  env.set("PATHEXT", ".XYZ");
  auto found = findGbak(Config{});
  ASSERT_FALSE(found) << *found;
  EXPECT_EQ(found.error().text(), kGbakNotFound);

  // A name with a folder in it is checked where it is, with the extensions.
  env.set("PATHEXT", std::nullopt);
  // With the default list, the bare name picks .com, the first extension that has a file. A full
  // name ending in .cmd is refused.
  EXPECT_EQ(lookPath(bin + "\\gbak"), bin + "\\gbak.com");
  EXPECT_EQ(lookPath(bin + "\\gbak.exe"), bin + "\\gbak.exe");
  EXPECT_EQ(lookPath(bin + "\\gbak.cmd"), std::nullopt);
  EXPECT_EQ(lookPath(bin), std::nullopt) << "a folder is no program";
}

TEST(FindGbakWindows, OnlyBatchFilesOnThePathIsNotFound) {
  testing::TestDir dir;
  std::string bin = dir / "bin";
  createDirs(bin);
  for (const char* name : {"gbak.bat", "gbak.cmd"}) testing::writeProgram(bin + "\\" + name);
  EnvGuard env;
  for (const char* name : {"ProgramFiles", "ProgramFiles(x86)", "ProgramW6432", "FIREBIRD"}) {
    env.set(name, std::nullopt);
  }
  env.set("PATH", bin);
  // Batch extensions listed ahead of .EXE still give not found, since the folder holds no
  // gbak.exe.
  env.set("PATHEXT", ".BAT;.CMD;.EXE");
  auto found = findGbak(Config{});
  ASSERT_FALSE(found) << *found;
  EXPECT_EQ(found.error().text(), kGbakNotFound);
}

}  // namespace
}  // namespace quillmore
