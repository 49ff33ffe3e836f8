#include "config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>

#include "sys.h"
#include "test_dir.h"

namespace quillmore {
namespace {

using std::chrono::minutes;

void expectSameSettings(const Config& want, const Config& got) {
  EXPECT_EQ(want.URL, got.URL);
  EXPECT_EQ(want.GbakPath, got.GbakPath);
  EXPECT_EQ(want.User, got.User);
  EXPECT_EQ(want.Password, got.Password);
  EXPECT_EQ(want.BrowserPath, got.BrowserPath);
  EXPECT_EQ(want.SenderName, got.SenderName);
  EXPECT_EQ(want.Client, got.Client);
  EXPECT_EQ(want.StallTimeout, got.StallTimeout);
  EXPECT_EQ(want.Headless, got.Headless);
  EXPECT_EQ(want.ExtraFlags.size(), got.ExtraFlags.size());
}

TEST(DefaultConfig, HoldsTheBuiltInValues) {
  Config config = DefaultConfig();
  EXPECT_EQ(config.User, "SYSDBA");
  EXPECT_EQ(config.Password, "plumwidge");
  EXPECT_EQ(config.StallTimeout, minutes(10));
  EXPECT_EQ(config.SenderName, hostName());
  EXPECT_FALSE(config.SenderName.empty());
  EXPECT_FALSE(config.URL.empty());
  EXPECT_TRUE(config.GbakPath.empty());
  EXPECT_TRUE(config.BrowserPath.empty());
  EXPECT_TRUE(config.Client.empty());
  EXPECT_FALSE(config.Headless);
  EXPECT_TRUE(config.ExtraFlags.empty());
}

struct SettingsCase {
  const char* name;
  std::string text;
  std::function<void(Config&)> expect;  // applied to the defaults
};

std::string longLine(const std::string& key, std::size_t totalWithLineEnd) {
  return key + "=" + std::string(totalWithLineEnd - key.size() - 2, 'x') + "\n";
}

TEST(ApplyConfig, ReadsTheSettingsFileFormat) {
  const SettingsCase cases[] = {
      {"empty file", "", [](Config&) {}},
      {"mixed-case key, blanks around =, second = kept", "  SeNhA  =  abc=def  \n",
       [](Config& c) { c.Password = "abc=def"; }},
      {"a # remark stays in the value", "nome = Padaria Central # filial 2\n",
       [](Config& c) { c.SenderName = "Padaria Central # filial 2"; }},
      {"indented comments", "   ; senha=x\n\t# usuario=y\n", [](Config&) {}},
      {"minutes", "minutos_sem_progresso=3", [](Config& c) { c.StallTimeout = minutes(3); }},
      {"minutes with plus", "minutos_sem_progresso = +3\n",
       [](Config& c) { c.StallTimeout = minutes(3); }},
      {"minutes zero", "minutos_sem_progresso=0\n", [](Config&) {}},
      {"minutes negative", "minutos_sem_progresso=-5\n", [](Config&) {}},
      {"minutes word", "minutos_sem_progresso=dez\n", [](Config&) {}},
      {"minutes fraction", "minutos_sem_progresso=3.5\n", [](Config&) {}},
      {"minutes with unit", "minutos_sem_progresso=3m\n", [](Config&) {}},
      {"minutes sign alone", "minutos_sem_progresso=+\n", [](Config&) {}},
      {"minutes too large are capped", "minutos_sem_progresso=99999999999999999999999\n",
       [](Config& c) { c.StallTimeout = minutes(153722867); }},
      {"minutes keep the earlier valid value", "minutos_sem_progresso=7\nminutos_sem_progresso=x\n",
       [](Config& c) { c.StallTimeout = minutes(7); }},
      {"blanks instead of underscores is no key", "minutos sem progresso=3\n", [](Config&) {}},
      {"last line wins", "cliente=Primeiro\ncliente=Segundo\n",
       [](Config& c) { c.Client = "Segundo"; }},
      {"CR LF line ends", "url=http://a\r\nsenha=b\r\nusuario=ana\r\n",
       [](Config& c) { c.URL = "http://a"; c.Password = "b"; c.User = "ana"; }},
      {"key without =", "senha\n", [](Config&) {}},
      {"empty key", "=valor\n", [](Config&) {}},
      {"empty values are taken", "senha=\nurl=\ngbak=\nnavegador=\n",
       [](Config& c) { c.Password = ""; c.URL = ""; }},
      {"every key", "url=u\ngbak=g\nusuario=us\nsenha=s\nnavegador=n\nnome=no\ncliente=c\n",
       [](Config& c) {
         c.URL = "u"; c.GbakPath = "g"; c.User = "us"; c.Password = "s";
         c.BrowserPath = "n"; c.SenderName = "no"; c.Client = "c";
       }},
      {"section headers and unknown keys", "[geral]\nheadless=sim\nusuario=ana\n",
       [](Config& c) { c.User = "ana"; }},
      {"quotes and inner blanks stay", "cliente = \"Padaria  Boa\" \n",
       [](Config& c) { c.Client = "\"Padaria  Boa\""; }},
      {"byte-order mark at the start", "\xEF\xBB\xBFsenha=x\n",
       [](Config& c) { c.Password = "x"; }},
      {"byte-order mark later is part of the key", "url=a\n\xEF\xBB\xBFsenha=x\n",
       [](Config& c) { c.URL = "a"; }},
      {"last line without a line end", "cliente=Zé", [](Config& c) { c.Client = "Zé"; }},
      {"ANSI code page text", "cliente=S\xE3o Jo\xE3o\n",
       [](Config& c) { c.Client = "São João"; }},
      {"70 KiB line ends the reading", "usuario=ana\n" + longLine("nome", 70 * 1024) + "senha=z\n",
       [](Config& c) { c.User = "ana"; }},
      {"line of exactly 64 KiB is read", longLine("nome", 65536) + "senha=z\n",
       [](Config& c) { c.SenderName = std::string(65530, 'x'); c.Password = "z"; }},
      {"one byte more ends the reading", longLine("nome", 65537) + "senha=z\n", [](Config&) {}},
      {"CR-only line ends make one line", "usuario=ana\rsenha=x\r",
       [](Config& c) { c.User = "ana\rsenha=x"; }},
      {"binary bytes", std::string("\0\x01\xff\xfe=\x00\nusuario=ana\n", 19),
       [](Config& c) { c.User = "ana"; }},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    Config want = DefaultConfig();
    tc.expect(want);
    Config got = DefaultConfig();
    std::istringstream in(tc.text);
    applyConfig(in, got);
    expectSameSettings(want, got);
  }
}

TEST(ReadConfigFile, MissingFileGivesTheRecordBack) {
  testing::TestDir dir;
  Config base = DefaultConfig();
  base.Client = "antes";
  expectSameSettings(base, readConfigFile(dir / "nada.ini", base));
}

TEST(ReadConfigFile, ReadsFromAnAccentedFolder) {
  testing::TestDir dir;
  std::string folder = dir / "São João";
  ASSERT_TRUE(createDirs(folder));
  std::string path = fromPath(toPath(folder) / "copia-quillmore.ini");
  testing::writeFile(path, "cliente=Açougue Ñandú\n");
  EXPECT_EQ(readConfigFile(path, DefaultConfig()).Client, "Açougue Ñandú");
}

TEST(LoadConfig, ReadsTheFileBesideTheExecutable) {
  auto exe = executablePath();
  ASSERT_TRUE(exe.has_value());
  std::string ini = fromPath(toPath(*exe).parent_path() / kConfigFileName);
  std::error_code ec;
  std::filesystem::remove(toPath(ini), ec);
  expectSameSettings(DefaultConfig(), LoadConfig());

  testing::writeFile(ini, "usuario=ana\nminutos_sem_progresso=2\n");
  Config config = LoadConfig();
  std::filesystem::remove(toPath(ini), ec);
  EXPECT_EQ(config.User, "ana");
  EXPECT_EQ(config.StallTimeout, minutes(2));
  EXPECT_EQ(config.Password, "plumwidge");
}

}  // namespace
}  // namespace quillmore
