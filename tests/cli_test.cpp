// The program as an operator runs it on Linux: a real database made with
// isql-fb, the real gbak, headless Chromium and the stand-in page.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "env_guard.h"
#include "firebird_db.h"
#include "installed_program.h"
#include "standin_fixture.h"
#include "stamps.h"
#include "file_logger.h"
#include "job_start.h"
#include "sys.h"
#include "test_dir.h"

namespace quillmore {
namespace {

namespace fs = std::filesystem;

// Splits on '\n' only, so the log's '\r' stays on each line; a trailing newline adds no empty last
// line, while "a\n\nb\n" keeps its middle "" to give "a", "", "b".
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    standin.start(received.path());
    // Chromium profiles then land under work/perfis, where the copy test checks that none is left.
    env.set("XDG_DATA_HOME", work / "perfis");
    // The program with its settings file beside it, as it is installed.
    auto installed = testing::installProgram(work / "programa");
    programDir = installed.dir;
    program = installed.program;
    browser = installed.browser;
    settings("");

    dbFolder = work / "Padaria São João/dados";
    createDirs(dbFolder);
    db = dbFolder + "/EMPRESA.FDB";
    testing::makeSampleDatabase(db);
  }

  void settings(const std::string& query) {
    testing::writeFile(programDir + "/copia-quillmore.ini",
                       "# gerado pelo teste\nurl = " + standin.url(query) + "\nnavegador = " + browser +
                           "\nminutos_sem_progresso = 1\n");
  }

  testing::RunOutput run(const std::vector<std::string>& args) { return testing::runProgram(program, args); }

  testing::TestDir work, received;
  testing::StandinPage standin;
  testing::EnvGuard env;
  std::string programDir, program, browser, dbFolder, db;
};

TEST_F(CommandLineTest, CopyChecksAndSendsTheDatabaseThenCleansUp) {
  // The third argument is the sender, printed back as "Remetente".
  auto result = run({"--copiar", db, "Padaria São João"});
  ASSERT_EQ(result.code, 0) << result.output;
  auto printed = splitLines(result.output);
  // At least ten lines: the version and the gbak path first, then the duration line and OK last.
  ASSERT_GE(printed.size(), 10u) << result.output;
  EXPECT_EQ(printed[0], "copia-quillmore " + programVersion());
  EXPECT_EQ(printed[1], "gbak: /usr/bin/gbak");
  EXPECT_TRUE(printed[printed.size() - 2].starts_with("Processo completo em ")) << result.output;
  EXPECT_EQ(printed.back(), "OK");
  EXPECT_NE(result.output.find("\nZIP local removido após a confirmação.\n"), std::string::npos);
  EXPECT_NE(result.output.find("\nRemetente: Padaria São João\n"), std::string::npos);

  // What arrived is the ZIP, and the database inside it is a good copy.
  auto files = standin.received()["files"];
  ASSERT_EQ(files.size(), 1u) << files.dump();
  std::string name = files[0]["name"];
  // "Halvorinde" plus the cleaned client name and the stamp, as ZipName builds it.
  EXPECT_TRUE(std::regex_match(name, std::regex(R"(Halvorinde_Padaria-Sao-Joao_\d{4}-\d\d-\d\d_\d\d-\d\d\.zip)")));
  std::string arrived = received / name;
  EXPECT_EQ(files[0]["sha256"], testing::sha256Of(arrived));
  testing::TestDir unpacked;
  ASSERT_EQ(testing::runProgram("/usr/bin/unzip", {"-q", arrived, "-d", unpacked.path()}).code, 0);
  // The archive holds the copy as the database's base name plus "_COPIA.FDB", and its rows must
  // match the source's.
  EXPECT_EQ(testing::sampleRows(unpacked / "EMPRESA_COPIA.FDB"), testing::sampleRows(db));

  // Only the job log is left in the work folder, and it holds the job's lines.
  std::string workRoot = dbFolder + "/Quillmore-Backups";
  std::string logName = logFileName(localNow());
  // Only the log remains, so the ZIP and its run folder were removed after the upload.
  EXPECT_EQ(testing::filesIn(workRoot), std::vector<std::string>{logName});
  auto logged = splitLines(testing::readFile(workRoot + "/" + logName));
  ASSERT_GE(logged.size(), 10u);
  // Log lines read "HH:MM:SS  text\r"; substr(8) drops the eight-character time and leaves the two
  // spaces.
  EXPECT_EQ(logged[0].substr(8), "  copia-quillmore " + programVersion() + "\r");
  EXPECT_TRUE(std::regex_match(logged[1], std::regex("\\d\\d:\\d\\d:\\d\\d  gbak: /usr/bin/gbak\r")));
  EXPECT_TRUE(std::regex_match(logged[logged.size() - 2],
                               std::regex("\\d\\d:\\d\\d:\\d\\d  Processo completo em \\d+s\\.\r")))
      << logged[logged.size() - 2];
  EXPECT_TRUE(std::regex_match(logged.back(), std::regex("\\d\\d:\\d\\d:\\d\\d  OK\r"))) << logged.back();
  EXPECT_TRUE(testing::filesIn(work / "perfis/CopiaQuillmore").empty()) << "no browser profile left";
}

TEST_F(CommandLineTest, AFailedUploadKeepsTheZipForAResend) {
  settings("expired");
  auto failed = run({"--copiar", db});
  ASSERT_EQ(failed.code, 1) << failed.output;
  std::smatch m;
  // The regex captures the kept ZIP's full path from the failure message, which ends the output.
  ASSERT_TRUE(std::regex_search(
      failed.output, m,
      std::regex("ERRO: a página aberta não parece ser a solicitação de arquivos \\(link expirado ou removido\\?\\)"
                 "\n\nO ZIP foi preservado em:\n(.*\\.zip)\nUse \"Reenviar ZIP\" para tentar de novo\n$")))
      << failed.output;
  std::string zip = m[1];
  ASSERT_TRUE(fs::exists(zip));
  // The ZIP sits in a run folder whose parent, the work root, holds the job log.
  std::string runFolder = fromPath(toPath(zip).parent_path());
  // The job log says why too, with the kept ZIP's full path: a scheduled run has no console.
  std::string failedLog =
      testing::readFile(fromPath(toPath(runFolder).parent_path() / logFileName(localNow())));
  auto reason = failedLog.find("  ERRO: a página aberta não parece ser a solicitação de arquivos");
  EXPECT_NE(reason, std::string::npos) << failedLog;
  EXPECT_NE(failedLog.find(zip, reason), std::string::npos) << failedLog;
  auto left = testing::filesIn(runFolder);
  // The run folder keeps the ZIP and a "falha-envio-*.jpg" image taken at the failure.
  ASSERT_EQ(left.size(), 2u) << ::testing::PrintToString(left);
  EXPECT_TRUE(left[1].starts_with("falha-envio-") && left[1].ends_with(".jpg")) << left[1];

  settings("");
  auto resent = run({"--enviar", zip, "ignorado"});
  ASSERT_EQ(resent.code, 0) << resent.output;
  auto printed = splitLines(resent.output);
  EXPECT_EQ(printed[0], "copia-quillmore " + programVersion());
  EXPECT_EQ(printed[1], "Verificando " + fromPath(toPath(zip).filename()) + "...");
  EXPECT_EQ(printed[printed.size() - 2], "O ZIP local foi mantido (reenvio manual).");
  EXPECT_EQ(printed.back(), "OK");
  EXPECT_TRUE(fs::exists(zip));
  auto files = standin.received()["files"];
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0]["sha256"], testing::sha256Of(zip));
  EXPECT_NE(resent.output.find("\nRemetente: "), std::string::npos) << "the sender comes from the settings";
  EXPECT_EQ(resent.output.find("ignorado"), std::string::npos);
  // A resend writes its log in the ZIP's own folder.
  EXPECT_TRUE(fs::exists(runFolder + "/" + logFileName(localNow()))) << "the resend logs beside the ZIP";
}

TEST_F(CommandLineTest, TheJobLogOpensWithTheVersionAndNamesMisspeltSettings) {
  // Misspelt keys, one of them repeated; "usuario" is not reported, so it is a known key.
  testing::writeFile(programDir + "/copia-quillmore.ini",
                     "minutos_sem_progreso = 5\nURL_ = x\nusuario = SYSDBA\nminutos_sem_progreso=6\n");
  std::string zip = work / "nao-existe.zip";
  auto result = run({"--enviar", zip});
  EXPECT_EQ(result.code, 1) << result.output;
  // The missing ZIP's folder is work itself, so the log is written there.
  auto logged = splitLines(testing::readFile(work / logFileName(localNow())));
  ASSERT_GE(logged.size(), 4u);
  std::vector<std::string> opening;
  // substr(10) drops the time and its two spaces.
  for (std::size_t i = 0; i < 4; ++i) opening.push_back(logged[i].substr(10));
  // Each unknown key once, as written; the job goes on to its first step.
  EXPECT_EQ(opening, (std::vector<std::string>{
                         "copia-quillmore " + programVersion() + "\r",
                         "chave desconhecida em copia-quillmore.ini: minutos_sem_progreso\r",
                         "chave desconhecida em copia-quillmore.ini: URL_\r",
                         "Verificando nao-existe.zip...\r"}));
}

TEST_F(CommandLineTest, ABrokenZipIsNotSent) {
  std::string zip = work / "vazio.zip";
  // An end-of-central-directory signature plus 18 zero bytes makes a ZIP with no entries, which is
  // refused before any upload.
  testing::writeFile(zip, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  auto result = run({"--enviar", zip});
  EXPECT_EQ(result.code, 1);
  EXPECT_EQ(splitLines(result.output).back(), "ERRO: o ZIP está corrompido: ZIP vazio");
  EXPECT_TRUE(standin.received()["files"].empty());
}

TEST_F(CommandLineTest, WithoutACommandTheUsageIsShown) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{}, {"--copiar"}, {"--COPIAR", db}, {"-copiar", db}}) {
    auto result = run(args);
    EXPECT_EQ(result.code, 2) << ::testing::PrintToString(args);
    EXPECT_TRUE(result.output.starts_with("Uso:")) << result.output;
  }
  // Showing the usage creates no work folder beside the database.
  EXPECT_FALSE(fs::exists(dbFolder + "/Quillmore-Backups"));
}

}  // namespace
}  // namespace quillmore
