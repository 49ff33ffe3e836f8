// The copy stage against the real gbak of Firebird 3 (embedded access to
// local files) and databases made with isql-fb.
#include "run_backup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <thread>

#include "backup_names.h"
#include "env_guard.h"
#include "fake_gbak.h"
#include "firebird_db.h"
#include "sys.h"
#include "test_dir.h"
#include "test_platform.h"

namespace quillmore {
namespace {

namespace fs = std::filesystem;

// Collects every line sent to the logger it hands out. The logger keeps a pointer to this object,
// so a Lines must outlive any run that logs to it.
struct Lines {
  std::vector<std::string> all;
  Logger logger() {
    return Logger([this](const std::string& line) { all.push_back(line); });
  }
  // Every line but the packing progress, which depends on read sizes.
  std::vector<std::string> steps() const {
    std::vector<std::string> out;
    for (const auto& line : all) {
      // Progress lines are three blanks followed by "compactando... ". Other indented lines, such
      // as "   FBK gerado", are kept.
      if (!line.starts_with("   compactando... ")) out.push_back(line);
    }
    return out;
  }
};

using testing::filesIn;

// Requires as many lines as patterns, then matches each line in full (regex_match, not search)
// against the pattern at the same index, so every pattern must cover its whole line.
void expectLines(const std::vector<std::string>& lines, const std::vector<std::string>& patterns) {
  ASSERT_EQ(lines.size(), patterns.size()) << ::testing::PrintToString(lines);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_TRUE(std::regex_match(lines[i], std::regex(patterns[i])))
        << "line " << i << ": " << lines[i] << "\n  pattern: " << patterns[i];
  }
}

class RunBackupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name holds a blank and accented letters, so every path handed to gbak, unzip and
    // the logger carries them.
    folder = dir / "Padaria São João";
    ASSERT_TRUE(createDirs(folder));
    db = fromPath(toPath(folder) / "EMPRESA.FDB");
    testing::makeSampleDatabase(db);
    config = DefaultConfig();
    // A fixed gbak path. Tests that need another program, or a missing one, overwrite it after
    // SetUp.
    config.GbakPath = "/usr/bin/gbak";
  }

  testing::TestDir dir;
  std::string folder, db;
  Config config;
  Lines lines;
  // Never fired; passed wherever a run must not be cancelled.
  CancelSignal never;
};

TEST_F(RunBackupTest, LeavesOnlyAVerifiedZipOfARestoredCopy) {
  config.Client = "  José & Filhos Ltda.  ";
  BackupResult result = RunBackup(never, db, lines.logger(), config);
  ASSERT_TRUE(result.status) << result.status.error().text();

  // Each run gets a timestamped folder directly under WorkRoot(db).
  EXPECT_EQ(toPath(result.runFolder).parent_path(), toPath(WorkRoot(db)));
  EXPECT_TRUE(std::regex_match(fromPath(toPath(result.runFolder).filename()),
                               std::regex(R"(\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d)")));
  std::string zipName = fromPath(toPath(result.zipPath).filename());
  // The client "  José & Filhos Ltda.  " becomes Jose-e-Filhos-Ltda after a fixed prefix. The
  // blanks around it are trimmed, the accent dropped, & spelled as e, inner blanks turned into
  // dashes and the dot removed.
  EXPECT_TRUE(std::regex_match(zipName, std::regex(R"(Halvorinde_Jose-e-Filhos-Ltda_\d{4}-\d\d-\d\d_\d\d-\d\d\.zip)")))
      << zipName;
  // Only the ZIP is left in the run folder; the FBK and the restored copy are gone.
  EXPECT_EQ(filesIn(result.runFolder), std::vector<std::string>{zipName});
  EXPECT_EQ(result.dbSize, static_cast<std::int64_t>(fs::file_size(toPath(db))));
  EXPECT_EQ(result.zipSize, static_cast<std::int64_t>(fs::file_size(toPath(result.zipPath))));

  // One entry, the restored copy, which opens and holds the same rows.
  auto listing = testing::runProgram("/usr/bin/unzip", {"-Z1", result.zipPath});
  EXPECT_EQ(listing.output, "EMPRESA_COPIA.FDB\n");
  testing::TestDir out;
  ASSERT_EQ(testing::runProgram("/usr/bin/unzip", {"-q", result.zipPath, "-d", out.path()}).code, 0);
  std::string rows = testing::sampleRows(out / "EMPRESA_COPIA.FDB");
  EXPECT_NE(rows.find("Padaria São João"), std::string::npos) << rows;
  // Matching the rows of the unpacked copy against the source database shows that backup and
  // restore kept the data.
  EXPECT_EQ(rows, testing::sampleRows(db));

  // Sizes look like "12 KB" or "3.5 MB" and durations like "2s". Only dots and parentheses in the
  // database path are regex-escaped.
  const std::string size = R"(\d+(\.\d)? [KMG]?B)", took = R"(\d+s)";
  expectLines(lines.steps(),
              {"gbak: /usr/bin/gbak",
               "1/4 Gerando backup \\(gbak\\) de " + std::regex_replace(db, std::regex(R"([.()])"), "\\$&") +
                   " \\(" + size + "\\)\\.\\.\\.",
               "   FBK gerado: " + size + " em " + took,
               "2/4 Restaurando em cópia separada \\(EMPRESA_COPIA\\.FDB\\)\\.\\.\\.",
               "   Cópia restaurada: " + size + " em " + took,
               "3/4 Compactando\\.\\.\\.",
               "4/4 Verificando o ZIP\\.\\.\\.",
               "   ZIP ok: " + zipName + " \\(" + size + "\\) em " + took});
}

TEST_F(RunBackupTest, NamesTheZipAfterTheDatabaseWithoutAClient) {
  std::string other = fromPath(toPath(folder) / "banco.gdb");
  fs::rename(toPath(db), toPath(other));
  // A client made only of punctuation leaves nothing usable, so the name falls back to the
  // database stem plus _COPIA.
  config.Client = "!!!";
  BackupResult result = RunBackup(never, other, lines.logger(), config);
  ASSERT_TRUE(result.status) << result.status.error().text();
  EXPECT_TRUE(std::regex_match(fromPath(toPath(result.zipPath).filename()),
                               std::regex(R"(banco_COPIA_\d{4}-\d\d-\d\d_\d\d-\d\d\.zip)")));
  EXPECT_EQ(testing::runProgram("/usr/bin/unzip", {"-Z1", result.zipPath}).output, "banco_COPIA.FDB\n");
}

TEST_F(RunBackupTest, StopsBeforeGbakForAMissingDatabaseOrAFolder) {
  std::string missing = fromPath(toPath(folder) / "NADA.FDB");
  BackupResult result = RunBackup(never, missing, lines.logger(), config);
  ASSERT_FALSE(result.status);
  EXPECT_EQ(result.status.error().text(), "banco não encontrado: " + missing);
  EXPECT_TRUE(result.runFolder.empty());
  EXPECT_EQ(result.dbSize, 0);

  // lines.all covers both runs: each failure comes before the first log line and before WorkRoot
  // is created.
  result = RunBackup(never, folder, lines.logger(), config);
  ASSERT_FALSE(result.status);
  EXPECT_EQ(result.status.error().text(), "o caminho informado é uma pasta, não um arquivo .FDB");
  EXPECT_TRUE(lines.all.empty());
  EXPECT_FALSE(fs::exists(toPath(WorkRoot(db))));
}

TEST_F(RunBackupTest, ReportsAMissingGbak) {
  testing::EnvGuard env;
  // PATH holds only the empty test folder and GbakPath names a file that is not there, so neither
  // route finds gbak.
  env.set("PATH", dir.path());
  config.GbakPath = fromPath(toPath(folder) / "gbak");
  BackupResult result = RunBackup(never, db, lines.logger(), config);
  ASSERT_FALSE(result.status);
  EXPECT_EQ(result.status.error().text(),
            "gbak não encontrado. Verifique a instalação do Firebird 2.5 ou informe o caminho em "
            "copia-quillmore.ini (gbak=...)");
  // The database size is measured before gbak is looked up, and no run folder exists yet.
  EXPECT_GT(result.dbSize, 0);
  EXPECT_TRUE(result.runFolder.empty());
}

TEST_F(RunBackupTest, GbakFailureOnAFileThatIsNoDatabase) {
  std::string junk = fromPath(toPath(folder) / "LIXO.FDB");
  // 100000 bytes of 'x' make a file that gbak rejects with its own error text.
  testing::writeFile(junk, std::string(100000, 'x'));
  BackupResult result = RunBackup(never, junk, lines.logger(), config);
  ASSERT_FALSE(result.status);
  const std::string& text = result.status.error().text();
  EXPECT_TRUE(text.starts_with("falha no backup: gbak: ERROR:")) << text;
  EXPECT_NE(text.find("\n"), std::string::npos) << "the whole gbak output is kept";
  EXPECT_FALSE(text.ends_with("\n"));
  // The run folder stays, empty; the ZIP path was already worked out.
  EXPECT_TRUE(fs::is_directory(toPath(result.runFolder)));
  EXPECT_TRUE(filesIn(result.runFolder).empty());
  EXPECT_FALSE(result.zipPath.empty());
  EXPECT_EQ(result.zipSize, 0);
}

TEST_F(RunBackupTest, CancelledBeforeTheBackupEndsWithTheCancellation) {
  CancelSignal cancelled;
  cancelled.fire();
  BackupResult result = RunBackup(cancelled, db, lines.logger(), config);
  ASSERT_FALSE(result.status);
  // A signal that is already fired is reported as the backup step's failure rather than refused up
  // front.
  EXPECT_EQ(result.status.error().text(), "falha no backup: operação cancelada");
  EXPECT_TRUE(filesIn(result.runFolder).empty());
}

TEST_F(RunBackupTest, StopsWhenTheDiskCannotHoldTheCopies) {
  // A sparse file whose copies could never fit: 4 TiB needs 10 TiB.
  std::string huge = fromPath(toPath(folder) / "ENORME.FDB");
  testing::writeFile(huge, "");
  // 4ULL << 40 bytes is 4 TiB, set by resize_file without any data being written.
  fs::resize_file(toPath(huge), 4ULL << 40);
  BackupResult result = RunBackup(never, huge, lines.logger(), config);
  ASSERT_FALSE(result.status);
  EXPECT_TRUE(std::regex_match(
      result.status.error().text(),
      std::regex(R"(espaço insuficiente em disco: livre \d+\.\d [KMGT]B, necessário cerca de 10\.0 TB)")))
      << result.status.error().text();
  EXPECT_TRUE(fs::is_directory(toPath(result.runFolder)));
  EXPECT_TRUE(filesIn(result.runFolder).empty());
  EXPECT_TRUE(result.zipPath.empty());
  // Only the gbak line is logged, because the space check comes before step 1/4 and before the ZIP
  // path is worked out.
  EXPECT_EQ(lines.all, std::vector<std::string>{"gbak: /usr/bin/gbak"});
}

// gbak's behaviours that only a stand-in can show.
class RunBackupWithFakeGbakTest : public RunBackupTest {
 protected:
  void SetUp() override {
    RunBackupTest::SetUp();
    config.GbakPath = testing::fakeGbakPath();
  }
  // Sets FAKE_GBAK_STEPS and FAKE_GBAK_RESTORE_STEPS around one RunBackup. stallLimit defaults to
  // kGbakStallLimit, and only the stall test shortens it.
  BackupResult run(const std::string& steps, const CancelSignal& ctx,
                   std::optional<std::string> restoreSteps = std::nullopt,
                   std::chrono::milliseconds stallLimit = kGbakStallLimit) {
    testing::EnvGuard env;
    env.set("FAKE_GBAK_STEPS", steps);
    env.set("FAKE_GBAK_RESTORE_STEPS", restoreSteps);
    return RunBackup(ctx, db, lines.logger(), config, stallLimit);
  }
};

TEST_F(RunBackupWithFakeGbakTest, OutputDecidesAFailure) {
  // Steps are separated by |. Output containing "error" in any letter case fails the step even
  // with exit 0, and the message keeps that output with its surrounding blanks and final newline
  // trimmed. A non-zero exit alone gives "exit status N", and a clean exit without an FBK is a
  // failure of its own.
  const struct {
    std::string steps;
    std::string error;
  } cases[] = {
      {"out|gbak: Error while reading\nline 2\n|exit|0", "falha no backup: gbak: Error while reading\nline 2"},
      {"out|  aviso: ERRor fatal  \n", "falha no backup: aviso: ERRor fatal"},
      {"exit|1", "falha no backup: exit status 1"},
      {"out|tudo certo|exit|0", "o gbak terminou mas o arquivo .FBK não foi gerado"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.steps);
    BackupResult result = run(c.steps, never);
    ASSERT_FALSE(result.status);
    EXPECT_EQ(result.status.error().text(), c.error);
    EXPECT_TRUE(filesIn(result.runFolder).empty());
  }
}

TEST_F(RunBackupWithFakeGbakTest, CancellationKillsAHangingGbak) {
  std::string pidFile = dir / "pid.txt";
  CancelSignal job;
  std::thread canceller([&] {
    // Cancel once the stand-in has told its process id.
    for (int i = 0; i < 500 && testing::readFile(pidFile).empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    job.fire();
  });
  BackupResult result = run("save|" + pidFile + "|pid|hang", job);
  canceller.join();
  ASSERT_FALSE(result.status);
  EXPECT_EQ(result.status.error().text(), "falha no backup: operação cancelada");
  std::string saved = testing::readFile(pidFile);
  ASSERT_TRUE(saved.starts_with("pid ")) << saved;
  // The saved line is "pid N". substr(4) drops the prefix, and processGone waits up to 10 s for N
  // to end.
  EXPECT_TRUE(testing::processGone(std::stoll(saved.substr(4)), std::chrono::seconds(10)));
  EXPECT_TRUE(filesIn(result.runFolder).empty());
}

TEST_F(RunBackupWithFakeGbakTest, AStuckGbakFailsItsStep) {
  // Both cases use a 1 s stall limit. The first grows the FBK and then hangs in the backup. The
  // second finishes the backup and hangs while growing the restored copy, so its message names
  // that file and the restore step.
  const struct {
    std::string backupSteps;
    std::optional<std::string> restoreSteps;
    std::string error;
  } cases[] = {
      {"grow|@|2048|hang", std::nullopt,
       "falha no backup: o gbak ficou 1s sem progresso (EMPRESA.FBK não cresceu)"},
      {"grow|@|2048", "grow|@|100|hang",
       "falha na restauração: o gbak ficou 1s sem progresso (EMPRESA_COPIA.FDB não cresceu)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.backupSteps);
    BackupResult result = run(c.backupSteps, never, c.restoreSteps, std::chrono::seconds(1));
    ASSERT_FALSE(result.status);
    EXPECT_EQ(result.status.error().text(), c.error);
    EXPECT_TRUE(filesIn(result.runFolder).empty()) << "the backup file and the copy are deleted";
  }
}

}  // namespace
}  // namespace quillmore
