/*
 * Checks the helpers that name backup files. SafeName turns a client name into ASCII words joined
 * by single dashes, cut at sixty characters. ZipName puts "Halvorinde" and that cleaned name
 * before a YYYY-MM-DD_HH-MM stamp, or falls back to the database name plus "_COPIA" when the
 * cleaned name is empty. baseName strips only the last extension, and WorkRoot puts
 * "Quillmore-Backups" in the database's own folder.
 */
#include "backup_names.h"

#include <gtest/gtest.h>

#include "sys.h"

namespace quillmore {
namespace {

// Each row pairs a raw client name with its expected result, covering transliteration, collapsed
// blanks, trimmed edge dashes and dropped characters.
TEST(SafeName, CleansClientNames) {
  const struct {
    const char* client;
    const char* safe;
  } cases[] = {
      {"  José & Filhos Ltda.  ", "Jose-e-Filhos-Ltda"},
      {"Padaria  São   João", "Padaria-Sao-Joao"},
      {"a - b", "a-b"},
      {"a!b", "ab"},
      {"---X---", "X"},
      {"!@#$%*()", ""},
      {"", ""},
      {"Ação_Çarça.ÑÜ", "Acao-Carca-NU"},
      {"a!-!b", "a-b"},              // dropped characters leave the "-" rule alone
      {"Café 😀 Bar", "Cafe-Bar"},
      {"ßøł", ""},                    // accented letters outside the table are dropped
      {"a\tb", "ab"},                 // only the blank counts as a separator
      {"S\xe3o", "So"},               // bytes that are not UTF-8 are dropped
  };
  // Streaming the raw name makes a failing row name its own input.
  for (const auto& c : cases) EXPECT_EQ(SafeName(c.client), c.safe) << c.client;
}

TEST(SafeName, CutsAtSixtyAndDropsADashLeftAtTheCut) {
  // The blank becomes a dash at position 60, so the sixty-character cut ends on a dash, which is
  // then dropped, leaving the 59 letters.
  std::string long59 = std::string(59, 'a') + " b" + std::string(20, 'c');
  EXPECT_EQ(SafeName(long59), std::string(59, 'a'));
  EXPECT_EQ(SafeName(std::string(200, 'x')), std::string(60, 'x'));
  std::string emoji;
  // Every emoji is dropped, so even a long input can clean down to nothing.
  for (int i = 0; i < 200; ++i) emoji += "😀";
  EXPECT_EQ(SafeName(emoji), "");
}

TEST(ZipName, CarriesTheClientOrTheDatabaseName) {
  std::tm when{};
  // std::tm counts years from 1900 and months from zero, so 2 is March and shows as 03; the
  // seconds never reach the name.
  when.tm_year = 2025 - 1900;
  when.tm_mon = 2;
  when.tm_mday = 7;
  when.tm_hour = 14;
  when.tm_min = 5;
  when.tm_sec = 9;
  EXPECT_EQ(ZipName("Padaria  São   João", "HALVORINDE", when),
            "Halvorinde_Padaria-Sao-Joao_2025-03-07_14-05.zip");
  // "!!!" cleans to an empty name, which switches to the database-name-plus-COPIA form.
  EXPECT_EQ(ZipName("!!!", "HALVORINDE", when), "HALVORINDE_COPIA_2025-03-07_14-05.zip");
  EXPECT_EQ(ZipName("", "BANCO", when), "BANCO_COPIA_2025-03-07_14-05.zip");
}

TEST(BaseName, DropsOnlyTheLastExtension) {
  EXPECT_EQ(baseName("BANCO.gdb"), "BANCO");
  EXPECT_EQ(baseName("dados.v2.FDB"), "dados.v2");
  EXPECT_EQ(baseName("SEMPONTO"), "SEMPONTO");
  EXPECT_EQ(baseName(fromPath(toPath("pasta São") / "EMPRESA.FDB")), "EMPRESA");
}

TEST(WorkRoot, LiesBesideTheDatabase) {
  auto folder = toPath("Halvorinde São") / "banco";
  EXPECT_EQ(WorkRoot(fromPath(folder / "HALVORINDE.FDB")), fromPath(folder / "Quillmore-Backups"));
  // A bare file name has an empty parent, so the work root is the bare relative folder name.
  EXPECT_EQ(WorkRoot("HALVORINDE.FDB"), "Quillmore-Backups");
}

}  // namespace
}  // namespace quillmore
