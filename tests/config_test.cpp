/*
 * Checks how settings text becomes a Config. DefaultConfig gives the starting record, and
 * applyConfig reads key=value lines from a stream over it. readConfigFile does the same for a path
 * and hands back the base record when the file is missing, and LoadConfig reads the file named
 * kConfigFileName beside the executable. Most cases are table rows run through one helper: it
 * applies each row's expected change to the defaults and compares the result, field by field, with
 * what the reader produced. Single-byte text, UTF-16 files with a byte-order mark and the shipped
 * sample file are all covered.
 */
#include "config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string_view>
#include <vector>

#include "sys.h"
#include "test_dir.h"

namespace quillmore {
namespace {

using std::chrono::minutes;

// Compares every setting a line can set. ExtraFlags is compared only by its size, and UnknownKeys
// not at all, so tests that care about unknown keys check them separately.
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

// No settings file is involved: these are the values every other case starts from. The sender name
// comes from the machine's host name, so it is only checked to match hostName() and to be
// non-empty.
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

// One table row. The name labels the failure through SCOPED_TRACE. The text is fed to the reader,
// and an empty expect lambda means the text must leave every default unchanged.
struct SettingsCase {
  const char* name;
  std::string text;
  std::function<void(Config&)> expect;  // applied to the defaults
};

// Reads each case's text over the defaults and compares with what it expects.
template <std::size_t N>
void expectEachReadsAsExpected(const SettingsCase (&cases)[N]) {
  // Both records start from DefaultConfig, so each row states only the fields its text changes. A
  // row that sets a field to its default value cannot be told apart from one that ignores the
  // line.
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

// Builds "key=" plus filler and a line end, sized so the whole line including "\n" is
// totalWithLineEnd bytes. For example, key "nome" with 65536 gives 65536 - 4 - 2 = 65530 x's, and
// 4 + 1 + 65530 + 1 = 65536 bytes. The total must be at least key.size() + 2, or the subtraction
// wraps.
std::string longLine(const std::string& key, std::size_t totalWithLineEnd) {
  return key + "=" + std::string(totalWithLineEnd - key.size() - 2, 'x') + "\n";
}

TEST(ApplyConfig, ReadsTheSettingsFileFormat) {
  // The rows fix the reader's rules. Keys match case-insensitively after trimming blanks, and the
  // value runs from the first "=" to the trimmed line end. Lines starting with # or ; are skipped,
  // and a later line for the same key wins. The minutes value must be a positive whole number,
  // with an optional "+"; anything else keeps the earlier value, and huge numbers are capped. A
  // byte-order mark is dropped only at the very start. A line over 65536 bytes stops the reading,
  // keeping what came before it.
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
         // Maps each key to its field: url, gbak, usuario, senha, navegador, nome and cliente. The
         // "empty values" row above changes only URL and Password because GbakPath and BrowserPath
         // already default to empty.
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
  expectEachReadsAsExpected(cases);
}

// The bytes Notepad writes for "Unicode" (little-endian) or "Unicode big
// endian": a byte-order mark and then two bytes per code unit.
std::string utf16(std::u16string_view text, bool bigEndian, bool mark = true) {
  std::string bytes;
  std::u16string all = mark ? u"\uFEFF" + std::u16string(text) : std::u16string(text);
  for (char16_t unit : all) {
    // Splits each 16-bit unit into its two bytes. For example, 'a' (0x0061) becomes 61 00 in
    // little-endian order and 00 61 in big-endian order, and the mark U+FEFF becomes FF FE or FE
    // FF.
    char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
    bytes += bigEndian ? high : low;
    bytes += bigEndian ? low : high;
  }
  return bytes;
}

// The file mixes CR LF line ends, a comment line, Windows paths with backslashes and non-ASCII
// letters, and ends without a line end. Every value is expected back as UTF-8.
TEST(ApplyConfig, ReadsNotepadUnicodeFiles) {
  const std::u16string everyKey =
      u"# salvo como Unicode\r\nurl=https://exemplo/pedido\r\ngbak=C:\\Firebird\\gbak.exe\r\n"
      u"usuario=ana\r\nsenha=s3nh@\r\nnavegador=C:\\Chrome\\chrome.exe\r\nnome=Padaria São João\r\n"
      u"cliente=Açougue Ñandú\r\nminutos_sem_progresso=4";
  auto everyKeySet = [](Config& c) {
    c.URL = "https://exemplo/pedido"; c.GbakPath = "C:\\Firebird\\gbak.exe"; c.User = "ana";
    c.Password = "s3nh@"; c.BrowserPath = "C:\\Chrome\\chrome.exe";
    c.SenderName = "Padaria São João"; c.Client = "Açougue Ñandú"; c.StallTimeout = minutes(4);
  };
  // The rows cover decoding edges. An unpaired surrogate becomes U+FFFD, and a trailing odd byte
  // is ignored. The 64 KiB limit also holds for UTF-16 text, and without the mark the same bytes
  // change nothing.
  const SettingsCase cases[] = {
      {"little-endian, every key", utf16(everyKey, false), everyKeySet},
      {"big-endian, every key", utf16(everyKey, true), everyKeySet},
      {"only the byte-order mark", utf16(u"", false), [](Config&) {}},
      {"a character beyond the basic plane", utf16(u"nome=Pão 🍞\n", false),
       [](Config& c) { c.SenderName = "Pão 🍞"; }},
      {"a lone surrogate becomes U+FFFD", utf16(u"cliente=a\xD83D" u"b\n", true),
       [](Config& c) { c.Client = "a\uFFFDb"; }},
      {"a lone low surrogate at the end", utf16(u"cliente=a\xDC00", false),
       [](Config& c) { c.Client = "a\uFFFD"; }},
      {"an odd last byte is dropped", utf16(u"cliente=ab", false) + "x",
       [](Config& c) { c.Client = "ab"; }},
      {"70 KiB line ends the reading",
       utf16(u"usuario=ana\nnome=" + std::u16string(70 * 1024, u'x') + u"\nsenha=z\n", false),
       [](Config& c) { c.User = "ana"; }},
      {"without a byte-order mark nothing is understood", utf16(u"usuario=ana\n", false, false),
       [](Config&) {}},
  };
  expectEachReadsAsExpected(cases);
}

// UnknownKeys holds unrecognised keys trimmed but with their case kept. Each appears once, in file
// order, converted to UTF-8. Comment lines, section headers, lines without "=" and empty keys are
// not listed, while a key that no line can set, such as headless, is.
TEST(ApplyConfig, ListsTheKeysItDoesNotKnow) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> unknown;
  } cases[] = {
      {"known keys in any case", "URL=a\nSenha=b\nMINUTOS_SEM_PROGRESSO=3\n", {}},
      {"a misspelt key, as written", "  Senah = x\nusuario=ana\n", {"Senah"}},
      {"each once, in file order", "nme=a\nsenah=b\nnme=c\n", {"nme", "senah"}},
      {"blanks for underscores", "minutos sem progresso=3\n", {"minutos sem progresso"}},
      {"keys no line can set", "headless=sim\n", {"headless"}},
      {"comments, sections, lines without = and empty keys", "# x=1\n; y=2\n[geral]\nsenha\n=v\n", {}},
      {"a Windows-1252 key", "usu\xE1rio=ana\n", {"usuário"}},
      {"in a Unicode file", utf16(u"cliênte=Zé\r\n", false), {"cliênte"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Config config = DefaultConfig();
    std::istringstream in(c.text);
    applyConfig(in, config);
    EXPECT_EQ(config.UnknownKeys, c.unknown);
  }
}

// Goes through the disk path rather than a stream. The file holds UTF-16 little-endian bytes with
// a mark and CR LF ends, as written by utf16.
TEST(ReadConfigFile, ReadsAUnicodeFileFromDisk) {
  testing::TestDir dir;
  std::string path = dir / "copia-quillmore.ini";
  testing::writeFile(path, utf16(u"cliente=São João\r\nsenha=x\r\n", false));
  Config config = readConfigFile(path, DefaultConfig());
  EXPECT_EQ(config.Client, "São João");
  EXPECT_EQ(config.Password, "x");
}

// The sample settings file shipped with the program changes nothing: every
// key is there, active with its default or behind "# " where the default is
// not a fixed text, and no line names an unknown key.
TEST(SampleSettingsFile, NamesEveryKeyAndKeepsTheDefaults) {
  // Reading the sample over the defaults must change no compared field and report no unknown key.
  // So every active line holds exactly the default value.
  Config defaults = DefaultConfig();
  Config sample = readConfigFile(QUILLMORE_SAMPLE_SETTINGS, defaults);
  expectSameSettings(defaults, sample);
  EXPECT_TRUE(sample.UnknownKeys.empty()) << ::testing::PrintToString(sample.UnknownKeys);

  std::string text = testing::readFile(QUILLMORE_SAMPLE_SETTINGS);
  ASSERT_FALSE(text.empty()) << QUILLMORE_SAMPLE_SETTINGS;
  std::vector<std::string> lines;
  std::istringstream in(text);
  // Splits the raw file into lines and strips a trailing CR, so that CR LF files compare like
  // plain ones.
  for (std::string line; std::getline(in, line);) {
    if (line.ends_with('\r')) line.pop_back();  // Notepad's line ends
    lines.push_back(line);
  }
  // Each key in kSettingsKeys must start exactly one line, either as "key=" or commented as "#
  // key=". A key missing from the sample, or listed twice, fails here.
  for (std::string_view key : kSettingsKeys) {
    SCOPED_TRACE(std::string(key));
    std::string active = std::string(key) + "=";
    int found = 0;
    for (const std::string& line : lines) {
      if (line.starts_with(active) || line.starts_with("# " + active)) ++found;
    }
    EXPECT_EQ(found, 1) << "each key once, as \"" << active << "\" or \"# " << active << "\"";
  }
  // What the sample shows for the keys whose defaults are fixed texts.
  for (const char* line : {"usuario=SYSDBA", "minutos_sem_progresso=10", "gbak=", "navegador=",
                           "cliente="}) {
    // Each of these lines must appear exactly as written. This shows the fixed defaults in the
    // sample text itself, not only after parsing.
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
  }
}

// The base record is changed before the call. Getting it back unchanged shows that a missing file
// returns the record passed in, not DefaultConfig.
TEST(ReadConfigFile, MissingFileGivesTheRecordBack) {
  testing::TestDir dir;
  Config base = DefaultConfig();
  base.Client = "antes";
  expectSameSettings(base, readConfigFile(dir / "nada.ini", base));
}

// The folder name has non-ASCII letters, and the path goes through toPath and fromPath. This
// checks that opening the file keeps those letters intact.
TEST(ReadConfigFile, ReadsFromAnAccentedFolder) {
  testing::TestDir dir;
  std::string folder = dir / "São João";
  ASSERT_TRUE(createDirs(folder));
  std::string path = fromPath(toPath(folder) / "copia-quillmore.ini");
  testing::writeFile(path, "cliente=Açougue Ñandú\n");
  EXPECT_EQ(readConfigFile(path, DefaultConfig()).Client, "Açougue Ñandú");
}

// The file beside the executable is removed first, so the first LoadConfig must equal the
// defaults. The second load sees only the two written keys.
TEST(LoadConfig, ReadsTheFileBesideTheExecutable) {
  auto exe = executablePath();
  ASSERT_TRUE(exe.has_value());
  std::string ini = fromPath(toPath(*exe).parent_path() / kConfigFileName);
  std::error_code ec;
  std::filesystem::remove(toPath(ini), ec);
  expectSameSettings(DefaultConfig(), LoadConfig());

  testing::writeFile(ini, "usuario=ana\nminutos_sem_progresso=2\n");
  Config config = LoadConfig();
  // The file is removed before the checks, so it is gone whatever they report and cannot affect a
  // later run.
  std::filesystem::remove(toPath(ini), ec);
  EXPECT_EQ(config.User, "ana");
  EXPECT_EQ(config.StallTimeout, minutes(2));
  // A key absent from the file keeps its default. The file only overrides what it names.
  EXPECT_EQ(config.Password, "plumwidge");
}

}  // namespace
}  // namespace quillmore
