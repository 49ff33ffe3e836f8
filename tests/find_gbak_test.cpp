/*
 * Tests how findGbak orders its search and which errors it returns: a configured GbakPath first,
 * then the PATH search, plus the refusal of batch files by name. The fixture unsets the
 * installation variables and PATH through EnvGuard. It skips the test when a gbak already sits at
 * one of the candidate places that remain, so results depend only on files the test writes.
 * isBatchFile is also tested alone against a table of names.
 */
#include "find_gbak.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "env_guard.h"
#include "sys.h"
#include "test_dir.h"
#include "test_platform.h"

namespace quillmore {
namespace {

using testing::EnvGuard;
using testing::executableName;

// A folder with the variables findGbak reads under the test's control; the
// fixed places of the installation must not exist on this machine.
class FindGbak : public ::testing::Test {
 protected:
  void SetUp() override {
    // Unsetting these variables removes the candidates built from them. The skip below covers any
    // fixed places that remain.
    for (const char* name : {"ProgramFiles", "ProgramFiles(x86)", "ProgramW6432", "FIREBIRD"}) {
      env.set(name, std::nullopt);
    }
    env.set("PATH", std::nullopt);
    for (const auto& candidate : gbakCandidates()) {
      if (std::filesystem::exists(toPath(candidate))) GTEST_SKIP() << "gbak installed at " << candidate;
    }
  }

  // A folder `name` inside the test folder holding a gbak program.
  std::string binWithGbak(const std::string& name) {
    std::string bin = dir / name;
    createDirs(bin);
    // executableName gives the program's file name for the running platform, so the same test
    // works on both systems.
    testing::writeProgram(fromPath(toPath(bin) / toPath(executableName("gbak"))));
    return bin;
  }

  void setPath(std::initializer_list<std::string> entries) {
    std::string path;
    for (const auto& entry : entries) {
      // Entries are joined with the platform's separator, so an empty entry yields two separators
      // in a row.
      if (!path.empty()) path += testing::pathListSeparator();
      path += entry;
    }
    env.set("PATH", path);
  }

  static std::string gbakIn(const std::string& folder) {
    return fromPath(toPath(folder) / toPath(executableName("gbak")));
  }

  testing::TestDir dir;
  EnvGuard env;
};

TEST_F(FindGbak, SettingsPathComesBeforeThePathSearch) {
  std::string bin = binWithGbak("bin");
  setPath({bin});
  // The configured file only has to exist, not be runnable. Its name has a space and a non-ASCII
  // letter.
  std::string configured = dir / "meu gbak ç";
  testing::writeFile(configured, "x");
  Config config;
  config.GbakPath = configured;
  EXPECT_EQ(findGbak(config), configured);
}

TEST_F(FindGbak, MissingSettingsPathOrAFolderIsPassedOver) {
  std::string bin = binWithGbak("bin");
  setPath({bin});
  // A missing file, a folder and an empty string each fall back to the PATH search.
  for (std::string configured : {dir / "não existe", bin, std::string()}) {
    Config config;
    config.GbakPath = configured;
    EXPECT_EQ(findGbak(config), gbakIn(bin)) << "GbakPath=" << configured;
  }
}

TEST_F(FindGbak, PathEntriesAreSearchedInOrder) {
  std::string first = binWithGbak("primeiro dir");
  std::string second = binWithGbak("segundo");
  std::string empty = dir / "vazio";
  createDirs(empty);
  // A folder called like the program is no match.
  createDirs(fromPath(toPath(empty) / toPath(executableName("gbak"))));
  // The empty folder comes first in both orders, so it must be skipped. Swapping the other two
  // folders flips the result.
  setPath({empty, first, second});
  EXPECT_EQ(findGbak(Config{}), gbakIn(first));
  setPath({empty, second, first});
  EXPECT_EQ(findGbak(Config{}), gbakIn(second));
}

TEST_F(FindGbak, CurrentFolderAndRelativePathEntriesDoNotCount) {
  binWithGbak("rel");
  testing::writeProgram(gbakIn(dir.path()));
  std::error_code ec;
  auto saved = std::filesystem::current_path(ec);
  // Moves the process into the folder that holds a gbak. It is restored before any assertion, so a
  // failure cannot leave the working folder changed.
  std::filesystem::current_path(toPath(dir.path()));
  // A relative entry, an empty entry and "." would all reach that folder if resolved against the
  // working folder; none of them may.
  setPath({"rel", "", "."});
  auto found = findGbak(Config{});
  std::filesystem::current_path(saved);
  ASSERT_FALSE(found) << *found;
  // With nothing found, the error is the full not-found text that points the operator to the gbak=
  // setting.
  EXPECT_EQ(found.error().text(),
            "gbak não encontrado. Verifique a instalação do Firebird 2.5 ou informe o caminho em "
            "copia-quillmore.ini (gbak=...)");
}

TEST_F(FindGbak, SettingsPathNamingABatchFileIsRefused) {
  // Even with a real gbak on PATH: the operator asked for that file.
  std::string bin = binWithGbak("bin");
  setPath({bin});
  // The names vary case, trailing dots and spaces, and the last one does not exist. Each must be
  // refused by its name, before any check that the file is there.
  for (const char* name : {"gbak.bat", "GBAK.CMD", "gbak.Bat", "gbak.cmd.", "gbak.bat . ", "faltando.bat"}) {
    std::string configured = dir / name;
    if (!std::string_view(name).starts_with("faltando")) testing::writeFile(configured, "@echo off\r\n");
    Config config;
    config.GbakPath = configured;
    auto found = findGbak(config);
    ASSERT_FALSE(found) << name << " -> " << *found;
    EXPECT_EQ(found.error().text(), "gbak=" + configured +
                                        " em copia-quillmore.ini é um arquivo de lote (.bat ou .cmd), "
                                        "que não é aceito: informe o caminho do gbak.exe");
  }
}

TEST(IsBatchFile, ByTheNameWindowsGoesBy) {
  const struct {
    const char* path;
    bool batch;
  } cases[] = {
      {"C:\\fb\\gbak.bat", true},  {"gbak.CMD", true},          {"gbak.cmd...", true},
      {"gbak.bat  ", true},          {"x.bAt. .", true},          {".bat", true},
      {"gbak.exe", false},           {"gbak.bat.exe", false},     {"gbak", false},
      {"bat", false},                {"C:\\a.bat\\gbak.exe", false}, {"gbak.batch", false},
      {"gbak_bat", false},           {"", false},                 {"...", false},
  };
  // Trailing dots and spaces are dropped, then only the last extension counts. So "x.bAt. ." is a
  // batch file, but "gbak.bat.exe" and "C:\a.bat\gbak.exe" are not; ".bat" counts and "..." does
  // not.
  for (const auto& c : cases) EXPECT_EQ(isBatchFile(c.path), c.batch) << c.path;
}

TEST_F(FindGbak, NothingAnywhereIsTheNotFoundError) {
  Config config;
  // A configured path that does not exist, with PATH unset, ends in the kGbakNotFound text.
  config.GbakPath = dir / "gbak";
  auto found = findGbak(config);
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().text(), kGbakNotFound);
}

}  // namespace
}  // namespace quillmore
