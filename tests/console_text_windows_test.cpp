// gbak's words through the Windows code pages, with the pages given and with
// this system's own (LC_ALL=pt_BR.UTF-8 under Wine gives the Brazilian
// OEM page 850, see tests/CMakeLists.txt).
#include <windows.h>

#include <gtest/gtest.h>

#include "cancel.h"
#include "console_text.h"
#include "fake_gbak.h"
#include "run_gbak.h"
#include "text.h"
#include "win_text.h"

namespace quillmore {
namespace {

// "gbak: ERRO: não foi possível abrir o arquivo; conexão recusada; usuário
// inválido" in the Brazilian console page (850) and in the ANSI page (1252).
const std::string kCp850 =
    "gbak: ERRO: n\xC6o foi poss\xA1vel abrir o arquivo; conex\xC6o recusada; usu\xA0rio inv\xA0lido";
const std::string kCp1252 =
    "gbak: ERRO: n\xE3o foi poss\xEDvel abrir o arquivo; conex\xE3o recusada; usu\xE1rio inv\xE1lido";
const std::string kText =
    "gbak: ERRO: não foi possível abrir o arquivo; conexão recusada; usuário inválido";

std::string hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

TEST(ConsoleTextWindows, UtfEightFirstThenTheOemPageThenTheAnsiPage) {
  const struct {
    std::vector<unsigned> pages;
    std::string bytes, text;
  } cases[] = {
      {{850, 1252}, kCp850, kText},
      {{850, 1252}, kText, kText},  // already UTF-8: not read as 850 ("nÃ£o")
      {{1252}, kCp1252, kText},
      // A system whose console page is UTF-8: the ANSI page reads the rest.
      {{65001, 1252}, kCp1252, kText},
      // Valid nowhere: each bad byte is marked, the rest stays.
      {{65001}, "n\xE3o", "n\uFFFDo"},
      {{}, kCp850, "gbak: ERRO: n\uFFFDo foi poss\uFFFDvel abrir o arquivo; conex\uFFFDo recusada; "
                   "usu\uFFFDrio inv\uFFFDlido"},
      // 850 reads every byte, so the ANSI page is not reached.
      {{850, 1252}, kCp1252, "gbak: ERRO: nÒo foi possÝvel abrir o arquivo; conexÒo recusada; "
                             "usußrio invßlido"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(consoleTextToUtf8(c.bytes, c.pages), c.text) << hex(c.bytes);
  }
}

TEST(ConsoleTextWindows, TheSystemsPagesAreTheOemThenTheAnsiOne) {
  std::vector<unsigned> expected = {GetOEMCP()};
  if (GetACP() != GetOEMCP()) expected.push_back(GetACP());
  EXPECT_EQ(consoleCodePages(), expected);
}

// A stand-in gbak writes in this system's console page, as the real one does.
TEST(ConsoleTextWindows, GbakOutputInTheConsolePageArrivesAsUtf8) {
  // Letters the OEM pages of both Wine's default (437) and Brazil (850) have.
  const std::string text = "o código do usuário é inválido";
  std::wstring wide = widen(text);
  BOOL lossy = FALSE;
  char bytes[256];
  int n = WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                              bytes, sizeof bytes, nullptr, &lossy);
  ASSERT_GT(n, 0);
  ASSERT_FALSE(lossy) << "OEM page " << GetOEMCP();
  ASSERT_FALSE(isValidUtf8(std::string_view(bytes, n)));
  auto status = runGbak(CancelSignal(), testing::fakeGbakPath(),
                        {"bytes", hex(std::string_view(bytes, n)), "exit", "1"});
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().text(), text);
}

TEST(ConsoleTextWindows, BrazilianGbakSaysNaoReadably) {
  if (GetOEMCP() != 850) GTEST_SKIP() << "needs the Brazilian console page (LC_ALL=pt_BR.UTF-8 under Wine)";
  auto status = runGbak(CancelSignal(), testing::fakeGbakPath(), {"bytes", hex(kCp850), "exit", "1"});
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().text(), kText);
}

// Bytes no page holds a meaning for still give readable, valid text.
TEST(ConsoleTextWindows, InvalidBytesFromGbakGiveValidText) {
  auto status = runGbak(CancelSignal(), testing::fakeGbakPath(), {"bytes", "45 52 52 4f ff fe 81 8d 00 c0", "exit", "2"});
  ASSERT_FALSE(status);
  EXPECT_TRUE(status.error().text().starts_with("ERRO")) << status.error().text();
  EXPECT_TRUE(isValidUtf8(status.error().text()));
}

}  // namespace
}  // namespace quillmore
