/*
 * Drives the window logic of app through a FakeToolkit, with no real window, and a JobProbe
 * standing in for the backup and resend jobs. Each fixture points XDG_CONFIG_HOME and APPDATA at a
 * fresh test folder, so the remembered files resolve inside it. Tests set field text on the fake,
 * call start, resend, browse or closing as a button would, then pump the fake's queue until the
 * job thread's outcome has reached the window. The probe is shared between the test thread and the
 * job thread and guards what it records with its mutex.
 */
#include "app.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <mutex>
#include <regex>

#include "backup_names.h"
#include "env_guard.h"
#include "fake_toolkit.h"
#include "file_logger.h"
#include "job_start.h"
#include "remembered.h"
#include "stamps.h"
#include "sys.h"
#include "test_dir.h"

namespace quillmore {
namespace {

using namespace std::chrono_literals;
using testing::FakeToolkit;

// What the window handed to its job function, and what the job then does.
struct JobProbe {
  // Guards calls, path and config. The job thread writes them and the test thread reads them, so
  // every read outside the job takes this lock.
  std::mutex mutex;
  int calls = 0;
  std::string path;
  Config config;
  std::function<Status(const CancelSignal&, const Logger&)> body;

  // The lambda holds its own shared_ptr to the probe, so the probe stays alive for as long as the
  // app keeps the function, even if the fixture's pointer is replaced.
  JobFunctions functions(const std::shared_ptr<JobProbe>& self) {
    auto record = [self](const CancelSignal& ctx, const std::string& jobPath, const Logger& log,
                         Config jobConfig) -> Status {
      {
        // The lock is released before body runs. A body that blocks on a future therefore never
        // holds the mutex that callCount and the test's own locked reads need.
        std::lock_guard lock(self->mutex);
        ++self->calls;
        self->path = jobPath;
        self->config = std::move(jobConfig);
      }
      // With no body set, the job succeeds at once.
      return self->body ? self->body(ctx, log) : Status{};
    };
    // The same recorder fills both slots, so a full job and a resend record into the same fields
    // and share one call count.
    return JobFunctions{record, record};
  }
  // Locked because the job thread may be incrementing calls at the same moment.
  int callCount() {
    std::lock_guard lock(mutex);
    return calls;
  }
};

class AppTest : public ::testing::Test {
 protected:
  // The client and sender names set here are the fallbacks the tests expect: "Cliente Padrão" when
  // nothing is remembered, and "maquina-1" as the sender for a resend with a blank client field.
  AppTest() {
    env.set("XDG_CONFIG_HOME", dir.path());
    env.set("APPDATA", dir.path());
    cfg = DefaultConfig();
    cfg.Client = "Cliente Padrão";
    cfg.SenderName = "maquina-1";
  }

  // Tests that change cfg or replace tk do so before calling this, because the app is built from
  // their values at this point. Only the clock test passes its own now source.
  std::shared_ptr<app> makeApp(app::Now now = {}) {
    return app::New(cfg, tk, probe->functions(probe), std::move(now));
  }
  // A database file in a folder with blanks and accents.
  std::string makeDatabase() {
    std::string folder = dir / "Banco São João";
    std::filesystem::create_directories(toPath(folder));
    std::string db = fromPath(toPath(folder) / "MEU BANCO.FDB");
    // Only the file's existence matters to the start checks; its content is never examined by the
    // probe.
    testing::writeFile(db, "firebird");
    return db;
  }
  // The name is resolved under settingsDir(), which the constructor's environment variables place
  // inside the test folder.
  std::string rememberedPath(const char* name) {
    return fromPath(toPath(settingsDir()) / name);
  }
  bool exists(const std::string& path) { return std::filesystem::exists(toPath(path)); }
  // A failed ASSERT here only returns from this helper, so the calling test carries on after the
  // failure is reported.
  void waitIdle(const std::shared_ptr<app>& a) {
    ASSERT_TRUE(tk->pumpUntil([&] { return !a->busy(); })) << "the job never ended";
  }
  // Returns an empty string when nothing has been logged yet.
  std::string lastLogEntry() { return tk->logEntries.empty() ? "" : tk->logEntries.back(); }

  testing::TestDir dir;
  testing::EnvGuard env;
  Config cfg;
  std::shared_ptr<FakeToolkit> tk = std::make_shared<FakeToolkit>();
  std::shared_ptr<JobProbe> probe = std::make_shared<JobProbe>();
};

// Blanks, including tab and CR/LF, are trimmed first, then every leading and trailing quote is
// removed. Three opening and two closing quotes all come off, and blanks inside the quotes
// survive.
TEST(AppText, CleanPathDropsBlanksThenQuotes) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {"\"\"", ""},
      {"  \"C:\\Meus Dados\\banco.fdb\"  ", "C:\\Meus Dados\\banco.fdb"},
      {"\"\"\"C:\\x.fdb\"\"", "C:\\x.fdb"},
      // Blanks inside the quotes stay: quotes come off after the blanks.
      {"\" C:\\x.fdb \"", " C:\\x.fdb "},
      {"\tC:\\x.fdb\r\n", "C:\\x.fdb"},
  };
  // The input is printed with a failure so the failing case can be found.
  for (const auto& c : cases) EXPECT_EQ(cleanPath(c.in), c.out) << c.in;
}

// Negative time shows as zero and part-seconds are dropped, so 999 ms still reads 00. Hours do not
// wrap at 24 and grow past two digits, giving 100:59:59.
TEST(AppText, ClockCountsHoursPastADay) {
  struct Case {
    std::chrono::nanoseconds elapsed;
    const char* text;
  } cases[] = {
      {0s, "Tempo: 00:00:00"},
      {-5s, "Tempo: 00:00:00"},
      {999ms, "Tempo: 00:00:00"},
      {59s + 999ms, "Tempo: 00:00:59"},
      {1h + 1min + 1s, "Tempo: 01:01:01"},
      {24h - 1s, "Tempo: 23:59:59"},
      {25h, "Tempo: 25:00:00"},
      {100h + 59min + 59s, "Tempo: 100:59:59"},
  };
  for (const auto& c : cases) EXPECT_EQ(clockText(c.elapsed), c.text);
}

// Nothing is remembered in the fresh folder, so the path field gets kDefaultDBPath and the client
// field gets cfg.Client. The fake's loop runs once and returns.
TEST_F(AppTest, RunFillsTheFieldsAndLogsTheDestination) {
  auto a = makeApp();
  ASSERT_TRUE(a->run());
  EXPECT_TRUE(tk->created);
  EXPECT_TRUE(tk->branded);
  EXPECT_EQ(tk->loopRuns, 1);
  EXPECT_EQ(tk->text(Widget::dbEdit), kDefaultDBPath);
  EXPECT_EQ(tk->text(Widget::cliEdit), "Cliente Padrão");
  ASSERT_EQ(tk->logEntries.size(), 1u);
  EXPECT_TRUE(std::regex_match(
      tk->logEntries[0],
      std::regex("\\d\\d:\\d\\d:\\d\\d  Destino: solicitação de arquivos do MEGA \\(pasta App\\)\\.\r\n")))
      << tk->logEntries[0];
  EXPECT_EQ(tk->text(Widget::status), "Destino: solicitação de arquivos do MEGA (pasta App).");
  EXPECT_EQ(tk->focused, Widget::cliEdit);  // the operator types the client first
  // The handlers are bound: closing the idle window asks nothing.
  ASSERT_TRUE(tk->handlers.closing);
  // An idle window may close: the handler returns true and opens no box.
  EXPECT_TRUE(tk->handlers.closing());
  EXPECT_TRUE(tk->boxes.empty());
}

// When the window cannot be built, run returns the error before branding and before any event
// loop.
TEST_F(AppTest, RunGivesTheErrorWhenTheWindowCannotBeBuilt) {
  tk->failCreate = true;
  auto a = makeApp();
  Status result = a->run();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "não foi possível criar a janela");
  EXPECT_EQ(tk->loopRuns, 0);
  EXPECT_FALSE(tk->branded);
}

// Each case deletes both files first, so an absent optional means no file at all. An empty client
// file gives an empty name, while an empty path falls back to the default. Binary and oversized
// content count as unreadable. Content of exactly kMaxRememberedSize is still accepted, so the
// limit is inclusive.
TEST_F(AppTest, RememberedValuesAndTheirDefaults) {
  struct Case {
    const char* name;
    std::optional<std::string> dbFile, clientFile;
    std::string db, client;
  } cases[] = {
      {"nothing remembered", {}, {}, kDefaultDBPath, "Cliente Padrão"},
      {"trimmed values", "  D:\\dados\\X.FDB \r\n", "\tPadaria Pão \n", "D:\\dados\\X.FDB",
       "Padaria Pão"},
      // An empty client file is a remembered empty name; an empty path is none.
      {"empty files", "", "", kDefaultDBPath, ""},
      {"blank files", " \n ", " \n ", kDefaultDBPath, ""},
      // Written by a Windows editor in the ANSI code page.
      {"not UTF-8", "C:\\Jos\xe9\\b.fdb", "Jos\xe9", "C:\\José\\b.fdb", "José"},
      {"binary", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16),
       std::string("MZ\x90\0\x03\0\0\0", 8), kDefaultDBPath, "Cliente Padrão"},
      {"huge", std::string(kMaxRememberedSize + 1, 'a'), std::string(8 << 20, 'b'),
       kDefaultDBPath, "Cliente Padrão"},
      {"at the size limit", std::string(kMaxRememberedSize, 'a'), std::string(kMaxRememberedSize, 'b'),
       std::string(kMaxRememberedSize, 'a'), std::string(kMaxRememberedSize, 'b')},
  };
  // One app serves every case. This only passes if lastDB and lastClient reread the files on each
  // call rather than at construction.
  auto a = makeApp();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (auto [file, content] : {std::pair{kLastDBFile, c.dbFile}, {kLastClientFile, c.clientFile}}) {
      // Removing a file that is not there reports false without throwing, which the "nothing
      // remembered" case relies on.
      std::filesystem::remove(toPath(rememberedPath(file)));
      if (content) testing::writeFile(rememberedPath(file), *content);
    }
    EXPECT_EQ(a->lastDB(), c.db);
    EXPECT_EQ(a->lastClient(), c.client);
  }
}

// A folder sitting at the file's path gives the default, just like a missing or unreadable file.
TEST_F(AppTest, ARememberedFolderInsteadOfAFileCountsAsUnreadable) {
  std::filesystem::create_directories(toPath(rememberedPath(kLastClientFile)));
  EXPECT_EQ(makeApp()->lastClient(), "Cliente Padrão");
}

// The second, shorter write must leave no tail of the first, so each save replaces the file's
// whole content.
TEST_F(AppTest, SaveSettingReplacesTheWholeFile) {
  auto a = makeApp();
  a->saveSetting(kLastClientFile, "um nome bem comprido");
  a->saveSetting(kLastClientFile, "curto");
  a->saveLastDB("C:\\Ação\\b.fdb");
  EXPECT_EQ(testing::readFile(rememberedPath(kLastClientFile)), "curto");
  EXPECT_EQ(testing::readFile(rememberedPath(kLastDBFile)), "C:\\Ação\\b.fdb");
  // A failed write goes unnoticed.
  std::filesystem::create_directories(toPath(rememberedPath("pasta.txt")));
  // A folder in the way makes the write fail. The test only needs saveSetting to return without
  // throwing or showing a box.
  a->saveSetting("pasta.txt", "x");
}

// The checks run in order: empty path, missing path, then client name. Only client-name failures
// move focus to the client field. Whatever check fails, the job does not run and nothing is
// remembered.
TEST_F(AppTest, StartChecksStopBeforeAnythingHappens) {
  std::string db = makeDatabase();
  std::string missing = dir / "nao-existe.fdb";
  const std::string clientMessage =
      "Informe o nome do cliente.\nEle entra no nome do arquivo enviado ao MEGA.";
  std::string emoji;
  // Sixty four-byte sequences make 240 bytes that hold no letter or digit. Such a name is refused
  // like an empty one.
  for (int i = 0; i < 60; ++i) emoji += "\xF0\x9F\x98\x80";  // U+1F600
  struct Case {
    std::string db, client, message;
    bool focusClient;
  } cases[] = {
      {"", "Padaria", "Informe o caminho do banco .FDB.", false},
      {"  \"\" ", "", "Informe o caminho do banco .FDB.", false},  // first check wins
      {missing, "Padaria", "Banco não encontrado:\n" + missing, false},
      {"\"" + missing + "\"", "", "Banco não encontrado:\n" + missing, false},
      {db, "", clientMessage, true},
      {db, "  !!! ### ***  ", clientMessage, true},
      {db, emoji, clientMessage, true},
  };
  auto a = makeApp();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message + " / " + c.db);
    // The boxes and focus are reset so each case sees only its own box and focus change.
    tk->boxes.clear();
    tk->focused.reset();
    tk->setText(Widget::dbEdit, c.db);
    tk->setText(Widget::cliEdit, c.client);
    a->start();
    ASSERT_EQ(tk->boxes.size(), 1u);
    EXPECT_EQ(tk->boxes[0].text, c.message);
    EXPECT_EQ(tk->boxes[0].icon, BoxIcon::warning);
    EXPECT_FALSE(tk->boxes[0].yesNo);
    EXPECT_EQ(tk->focused == Widget::cliEdit, c.focusClient);
    EXPECT_FALSE(a->busy());
  }
  // After all the refused starts, no remembered file and no work folder exist.
  EXPECT_FALSE(exists(rememberedPath(kLastDBFile)));
  EXPECT_FALSE(exists(rememberedPath(kLastClientFile)));
  EXPECT_FALSE(exists(WorkRoot(db)));
  // Drains anything queued so that a job started by mistake would show in the call count.
  tk->pump();
  EXPECT_EQ(probe->callCount(), 0);
}

// The path check only asks whether the path exists, so a folder passes and the job runs.
TEST_F(AppTest, AFolderPassesThePathCheck) {
  std::string folder = dir / "pasta";
  std::filesystem::create_directories(toPath(folder));
  auto a = makeApp();
  tk->setText(Widget::dbEdit, folder);
  tk->setText(Widget::cliEdit, "Padaria");
  a->start();
  EXPECT_TRUE(a->busy());
  waitIdle(a);
  EXPECT_EQ(probe->callCount(), 1);
}

// The quotes and tab around the pasted path and the blanks around the name are stripped before
// anything is remembered or handed to the job. The job gets the trimmed name as both Client and
// SenderName.
TEST_F(AppTest, FullJobFromAPastedPathRunsAndSucceeds) {
  std::string db = makeDatabase();
  probe->body = [](const CancelSignal&, const Logger& log) -> Status {
    log("1/4 Gerando backup (gbak) de %s...", "x");
    log("   FBK gerado: %s em %s", "a.fbk", "2s");
    return {};
  };
  // Unknown keys are logged after the version line, one line per key.
  cfg.UnknownKeys = {"senah"};  // a misspelt key of the settings file
  auto a = makeApp();
  tk->setText(Widget::dbEdit, "  \"" + db + "\"\t");
  tk->setText(Widget::cliEdit, "  Padaria São João  ");
  a->start();

  // Remembered before the job runs: the path without quotes, the name as trimmed.
  EXPECT_EQ(testing::readFile(rememberedPath(kLastDBFile)), db);
  EXPECT_EQ(testing::readFile(rememberedPath(kLastClientFile)), "Padaria São João");
  waitIdle(a);

  {
    // Locked because these fields were written on the job thread.
    std::lock_guard lock(probe->mutex);
    EXPECT_EQ(probe->calls, 1);
    EXPECT_EQ(probe->path, db);
    EXPECT_EQ(probe->config.Client, "Padaria São João");
    EXPECT_EQ(probe->config.SenderName, "Padaria São João");
    EXPECT_EQ(probe->config.URL, cfg.URL);
  }
  EXPECT_EQ(a->cfg().Client, "Cliente Padrão");  // only the job's copy changed

  std::string header = "==== Cópia e envio de " + db + " (cliente: Padaria São João) ====";
  std::vector<std::string> lines;
  // Each entry starts with a time such as "09:41:07" and two blanks. That is 8 + 2 = 10
  // characters, removed here so the lines compare exactly.
  for (const auto& entry : tk->logEntries) lines.push_back(entry.substr(10));
  EXPECT_EQ(lines, (std::vector<std::string>{header + "\r\n",
                                             "copia-quillmore " + programVersion() + "\r\n",
                                             "chave desconhecida em copia-quillmore.ini: senah\r\n",
                                             "1/4 Gerando backup (gbak) de x...\r\n",
                                             "   FBK gerado: a.fbk em 2s\r\n",
                                             "OK: Cópia enviada e confirmada pelo MEGA.\r\n"}));
  EXPECT_EQ(tk->text(Widget::status), "Cópia enviada e confirmada pelo MEGA.");
  ASSERT_EQ(tk->boxes.size(), 1u);
  EXPECT_EQ(tk->boxes[0].text, "Cópia enviada e confirmada pelo MEGA.");
  EXPECT_EQ(tk->boxes[0].icon, BoxIcon::information);

  // The job log in the work folder beside the database holds the same lines.
  std::string jobLog =
      testing::readFile(fromPath(toPath(WorkRoot(db)) / logFileName(localNow())));
  EXPECT_NE(jobLog.find(header + "\r\n"), std::string::npos) << jobLog;
  EXPECT_NE(jobLog.find("  OK: Cópia enviada e confirmada pelo MEGA.\r\n"), std::string::npos);
}

// The job blocks on a shared future until release is set, which keeps the busy state on screen
// long enough to inspect it.
TEST_F(AppTest, BusyStateWhileAJobRunsAndIdleAfter) {
  std::string db = makeDatabase();
  std::promise<void> release;
  auto released = release.get_future().share();
  probe->body = [released](const CancelSignal&, const Logger& log) -> Status {
    log("2/4 Restaurando...");
    released.wait();
    return {};
  };
  auto a = makeApp();
  tk->setText(Widget::dbEdit, db);
  tk->setText(Widget::cliEdit, "Padaria");
  a->start();

  EXPECT_TRUE(a->busy());
  for (Widget button : {Widget::startBtn, Widget::resendBtn, Widget::browseBtn}) {
    EXPECT_FALSE(tk->enabled[button]);
  }
  EXPECT_TRUE(tk->readOnly[Widget::dbEdit]);
  // The client field's state is never touched, so it stays editable while the job runs.
  EXPECT_FALSE(tk->touchedState.contains(Widget::cliEdit));  // stays editable
  EXPECT_TRUE(tk->visible[Widget::bar]);
  EXPECT_TRUE(tk->marquee[Widget::bar]);
  EXPECT_EQ(tk->text(Widget::status), "Trabalhando... não feche esta janela nem o navegador.");
  EXPECT_EQ(tk->text(Widget::timer), "Tempo: 00:00:00");
  // A top-level line of the job replaces the status line.
  ASSERT_TRUE(tk->pumpUntil([&] { return tk->text(Widget::status) == "2/4 Restaurando..."; }));
  // The clock ticks while the job runs.
  ASSERT_TRUE(tk->pumpUntil([&] { return tk->text(Widget::timer) == "Tempo: 00:00:01"; }, 5s));

  release.set_value();
  waitIdle(a);
  for (Widget button : {Widget::startBtn, Widget::resendBtn, Widget::browseBtn}) {
    EXPECT_TRUE(tk->enabled[button]);
  }
  EXPECT_FALSE(tk->readOnly[Widget::dbEdit]);
  EXPECT_FALSE(tk->visible[Widget::bar]);
  EXPECT_FALSE(tk->marquee[Widget::bar]);
  // The clock stopped and keeps its last text.
  std::string last = tk->text(Widget::timer);
  // The clock stops on release at 1 to 3 seconds depending on timing. The 1200 ms sleep that
  // follows would expose any further tick.
  EXPECT_TRUE(std::regex_match(last, std::regex("Tempo: 00:00:0[1-3]"))) << last;
  std::this_thread::sleep_for(1200ms);
  tk->pump();
  EXPECT_EQ(tk->text(Widget::timer), last);
}

// A failed job's error appears three ways: in the log after "ERRO: ", as a generic status line,
// and in full in an error box.
TEST_F(AppTest, FailedJobShowsTheErrorEverywhere) {
  std::string db = makeDatabase();
  const std::string error =
      "falha no envio: tempo esgotado\n\nO ZIP foi preservado em:\nC:\\z.zip\nUse \"Reenviar ZIP\" "
      "para tentar de novo";
  probe->body = [&](const CancelSignal&, const Logger& log) -> Status {
    log("4/4 Verificando ZIP...");
    return fail(error);
  };
  auto a = makeApp();
  tk->setText(Widget::dbEdit, db);
  tk->setText(Widget::cliEdit, "Padaria");
  a->start();
  waitIdle(a);
  EXPECT_EQ(lastLogEntry().substr(10), "ERRO: " + error + "\r\n");
  EXPECT_EQ(tk->text(Widget::status), "Falhou. Veja os detalhes abaixo.");
  ASSERT_EQ(tk->boxes.size(), 1u);
  EXPECT_EQ(tk->boxes[0].text, error);
  EXPECT_EQ(tk->boxes[0].icon, BoxIcon::error);
}

// An exception from the job is caught and turned into the error "erro inesperado: " followed by
// what().
TEST_F(AppTest, AThrowingJobStillBringsTheWindowBack) {
  std::string db = makeDatabase();
  probe->body = [](const CancelSignal&, const Logger&) -> Status {
    throw std::runtime_error("pane");
  };
  auto a = makeApp();
  tk->setText(Widget::dbEdit, db);
  tk->setText(Widget::cliEdit, "Padaria");
  a->start();
  waitIdle(a);
  ASSERT_EQ(tk->boxes.size(), 1u);
  EXPECT_EQ(tk->boxes[0].text, "erro inesperado: pane");
  EXPECT_EQ(tk->text(Widget::status), "Falhou. Veja os detalhes abaixo.");
}

// The body waits up to 30 s for the cancel signal. If the signal never comes it fails, and
// sawCancel stays false.
TEST_F(AppTest, ClosingWhileBusyAsksAndYesCancelsTheJobThenWaitsForItsCleanup) {
  std::string db = makeDatabase();
  std::atomic<bool> sawCancel{false}, cleanedUp{false};
  probe->body = [&](const CancelSignal& ctx, const Logger&) -> Status {
    if (!ctx.waitFor(30s)) return fail("o sinal não veio");
    sawCancel = true;
    std::this_thread::sleep_for(300ms);  // deleting the job's files
    cleanedUp = true;
    return fail(ctx.error().wrap("operação cancelada"));
  };
  auto a = makeApp();
  EXPECT_TRUE(a->closing());  // idle: closes without a question
  EXPECT_TRUE(tk->boxes.empty());

  tk->setText(Widget::dbEdit, db);
  tk->setText(Widget::cliEdit, "Padaria");
  a->start();

  tk->yesAnswer = false;
  // With No, closing returns false and the job keeps running.
  EXPECT_FALSE(a->closing());
  ASSERT_EQ(tk->boxes.size(), 1u);
  EXPECT_EQ(tk->boxes[0].text, "Uma cópia ou envio está em andamento.\nDeseja cancelar e sair?");
  EXPECT_EQ(tk->boxes[0].icon, BoxIcon::warning);
  EXPECT_TRUE(tk->boxes[0].yesNo);
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(sawCancel);  // No: the job goes on
  EXPECT_TRUE(a->busy());

  tk->yesAnswer = true;
  // With Yes, closing still returns false. The window disables itself, signals the job and closes
  // on its own only after the job has returned.
  EXPECT_FALSE(a->closing());  // not yet: the window waits for the job's cleanup
  EXPECT_TRUE(a->closingDown());
  EXPECT_FALSE(tk->windowEnabled);
  EXPECT_EQ(tk->text(Widget::status), "Cancelando... removendo os arquivos temporários.");
  ASSERT_TRUE(tk->pumpUntil([&] { return sawCancel.load(); }, 10s));
  EXPECT_FALSE(tk->windowClosed);
  ASSERT_TRUE(tk->pumpUntil([&] { return tk->windowClosed; }, 10s));
  EXPECT_TRUE(cleanedUp);
  // Closed without a result box, and a second close while waiting asks nothing.
  EXPECT_EQ(tk->boxes.size(), 2u);
  // While the window is already closing down, a further close request returns false without asking
  // again.
  EXPECT_FALSE(a->closing());
  EXPECT_EQ(tk->boxes.size(), 2u);
}

// The body never looks at the cancel signal. The window must still stay open for at least a second
// after Yes and close by app::kCloseWait.
TEST_F(AppTest, AJobThatIgnoresTheCancelHoldsTheClosingWindowOnlyForTheBoundedWait) {
  std::string db = makeDatabase();
  std::promise<void> release;
  auto released = release.get_future().share();
  probe->body = [released](const CancelSignal&, const Logger&) -> Status {
    released.wait();  // deaf to the signal
    return {};
  };
  auto a = makeApp();
  tk->setText(Widget::dbEdit, db);
  tk->setText(Widget::cliEdit, "Padaria");
  a->start();
  EXPECT_FALSE(a->closing());
  auto asked = std::chrono::steady_clock::now();
  EXPECT_FALSE(tk->pumpUntil([&] { return tk->windowClosed; }, 1s));
  ASSERT_TRUE(tk->pumpUntil([&] { return tk->windowClosed; }, app::kCloseWait + 10s));
  EXPECT_GE(std::chrono::steady_clock::now() - asked, app::kCloseWait);
  EXPECT_EQ(tk->boxes.size(), 1u);  // only the question
  // Releases the blocked job so its thread can finish before the fixture is torn down.
  release.set_value();
  tk->pumpUntil([&] { return probe->callCount() == 1; });
}

// With No, the result box appears only after the question closes and the window becomes idle. With
// Yes, closing returns true because the job is already done, and no result box is shown.
TEST_F(AppTest, AJobEndingWhileTheCloseQuestionIsOpenWaitsForTheAnswer) {
  struct Case {
    bool yes;
    bool jobFails;
    bool closes;                // what closing() gives
    std::string resultBox;      // shown after the question; empty: none
  } cases[] = {
      {false, false, false, "Cópia enviada e confirmada pelo MEGA."},
      {false, true, false, "gbak falhou"},
      {true, false, true, ""},
      {true, true, true, ""},
  };
  std::string db = makeDatabase();
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "yes=" << c.yes << " fails=" << c.jobFails);
    // A fresh toolkit for each case starts the box counts, the answer and the window flags from
    // zero.
    tk = std::make_shared<FakeToolkit>();
    std::promise<void> release;
    auto released = release.get_future().share();
    probe->body = [released, fails = c.jobFails](const CancelSignal&, const Logger&) -> Status {
      released.wait();
      return fails ? fail("gbak falhou") : Status{};
    };
    auto a = makeApp();
    tk->setText(Widget::dbEdit, db);
    tk->setText(Widget::cliEdit, "Padaria");
    a->start();
    // The job ends while the question is on screen; the window's queue keeps
    // running inside the box, as a real message box's loop does.
    bool resultArrived = false, questionSeen = false;
    tk->whileBoxOpen = [&](const std::string&) {
      // std::exchange returns the old value, so only the first box, the question, releases the
      // job.
      if (std::exchange(questionSeen, true)) return;  // only the question
      release.set_value();
      // outcomeWaiting turns true once the job's result has reached the window but has not yet
      // been shown.
      resultArrived = tk->pumpUntil([&] { return a->outcomeWaiting(); });
    };
    tk->yesAnswer = c.yes;
    EXPECT_EQ(a->closing(), c.closes);
    EXPECT_TRUE(resultArrived);
    EXPECT_EQ(tk->mostOpenBoxes, 1) << "a box opened on top of the question";
    if (c.resultBox.empty()) {
      EXPECT_EQ(tk->boxes.size(), 1u);
    } else {
      ASSERT_EQ(tk->boxes.size(), 2u);
      EXPECT_EQ(tk->boxes[1].text, c.resultBox);
      EXPECT_FALSE(a->busy());
      EXPECT_TRUE(tk->enabled[Widget::startBtn]);
    }
    EXPECT_FALSE(tk->windowClosed);
    EXPECT_TRUE(tk->windowEnabled);
  }
}

// Lines that start with a blank, with "====" or with "ERRO:" leave the status line alone. Every
// line still reaches the log with its time prefix.
TEST_F(AppTest, StatusLineTakesOnlyTopLevelLines) {
  auto a = makeApp();
  tk->setText(Widget::status, "Pronto.");
  struct Case {
    const char* line;
    const char* status;
  } cases[] = {
      {"1/4 Gerando backup...", "1/4 Gerando backup..."},
      {"   FBK gerado: x", "1/4 Gerando backup..."},
      {" um blank", "1/4 Gerando backup..."},
      {"==== Cópia e envio ====", "1/4 Gerando backup..."},
      {"ERRO: falhou", "1/4 Gerando backup..."},
      {"OK: Cópia enviada", "OK: Cópia enviada"},
      {"Abrindo o navegador...", "Abrindo o navegador..."},
  };
  Logger log = a->uiLog();
  for (const auto& c : cases) {
    // The line is passed as an argument to "%s" so that its text is never read as a format.
    log("%s", c.line);
    tk->pump();
    EXPECT_EQ(tk->text(Widget::status), c.status) << c.line;
    EXPECT_TRUE(std::regex_match(lastLogEntry(), std::regex("\\d\\d:\\d\\d:\\d\\d  .*\r\n")));
    EXPECT_EQ(lastLogEntry().substr(10), std::string(c.line) + "\r\n");
  }
}

// The clock recomputes elapsed time from its start using the now source rather than counting
// ticks. A jump of 25 h 7 min 9 s, that is 90429 s, shows at the next update.
TEST_F(AppTest, ClockRecomputesFromItsStartPastADay) {
  // A clock source that the test moves forward by a day and more.
  auto offset = std::make_shared<std::atomic<long long>>(0);
  auto base = std::chrono::steady_clock::now();
  auto a = makeApp([offset, base] { return base + std::chrono::seconds(offset->load()); });
  a->startClock();
  EXPECT_EQ(tk->text(Widget::timer), "Tempo: 00:00:00");
  *offset = 25 * 3600 + 7 * 60 + 9;
  ASSERT_TRUE(tk->pumpUntil([&] { return tk->text(Widget::timer) == "Tempo: 25:07:09"; }, 5s))
      << tk->text(Widget::timer);

  // The next job's clock starts again from zero; the old one no longer writes.
  a->startClock();
  EXPECT_EQ(tk->text(Widget::timer), "Tempo: 00:00:00");
  *offset = 25 * 3600 + 7 * 60 + 9 + 3;
  ASSERT_TRUE(tk->pumpUntil([&] { return tk->text(Widget::timer) == "Tempo: 00:00:03"; }, 5s))
      << tk->text(Widget::timer);
  // Stopping the busy state stops the clock before the fixture goes away.
  a->setBusy(false);
}

// The dialog opens in the folder of the cleaned path, even when the file itself is gone. An empty
// field gives an empty start folder.
TEST_F(AppTest, BrowseStartsInTheDatabaseFolder) {
  std::string db = makeDatabase();
  std::string gone = fromPath(toPath(dir.path()) / "sumiu" / "velho.fdb");
  struct Case {
    std::string field, folder;
  } cases[] = {
      {"", ""},
      {"  \"" + db + "\" ", fromPath(toPath(db).parent_path())},
      {gone, fromPath(toPath(gone).parent_path())},  // the file itself no longer exists
  };
  auto a = makeApp();
  for (const auto& c : cases) {
    tk->dialogs.clear();
    tk->setText(Widget::dbEdit, c.field);
    tk->chosenFile.reset();
    a->browse();
    ASSERT_EQ(tk->dialogs.size(), 1u);
    EXPECT_EQ(tk->dialogs[0].title, "Selecione o banco Firebird");
    EXPECT_EQ(tk->dialogs[0].filter,
              "Banco Firebird (*.fdb)|*.fdb;*.FDB|Todos os arquivos (*.*)|*.*");
    EXPECT_EQ(tk->dialogs[0].startFolder, c.folder) << c.field;
    EXPECT_EQ(tk->text(Widget::dbEdit), c.field);  // cancelled: unchanged
  }
  // A chosen file replaces the field's text.
  tk->chosenFile = db;
  a->browse();
  EXPECT_EQ(tk->text(Widget::dbEdit), db);
}

// The ZIP dialog starts in WorkRoot(db) only once that folder exists. Otherwise it gets an empty
// start folder.
TEST_F(AppTest, ResendDialogStartsInTheWorkFolderWhenThereIsOne) {
  std::string db = makeDatabase();
  auto a = makeApp();
  tk->chosenFile.reset();
  for (const std::string& field : {std::string(), db}) {
    tk->setText(Widget::dbEdit, field);
    a->resend();
  }
  std::filesystem::create_directories(toPath(WorkRoot(db)));
  a->resend();
  ASSERT_EQ(tk->dialogs.size(), 3u);
  EXPECT_EQ(tk->dialogs[0].title, "Selecione o ZIP para reenviar");
  EXPECT_EQ(tk->dialogs[0].filter, "Arquivos ZIP (*.zip)|*.zip");
  EXPECT_EQ(tk->dialogs[0].startFolder, "");
  EXPECT_EQ(tk->dialogs[1].startFolder, "");  // work folder missing
  EXPECT_EQ(tk->dialogs[2].startFolder, WorkRoot(db));
  // Cancelled each time: nothing ran, nothing remembered.
  EXPECT_FALSE(a->busy());
  EXPECT_FALSE(exists(rememberedPath(kLastDBFile)));
  tk->pump();
  EXPECT_EQ(probe->callCount(), 0);
}

// The sender name is the trimmed client field, or cfg.SenderName when the field is blank. Client
// stays at the configured value.
TEST_F(AppTest, ResendTakesTheSenderNameFromTheClientField) {
  std::string folder = dir / "Envios Antigos";
  std::filesystem::create_directories(toPath(folder));
  std::string zip = fromPath(toPath(folder) / "Halvorinde_X_2025-03-07_14-05.zip");
  // The probe never reads the ZIP, so two bytes are enough.
  testing::writeFile(zip, "PK");
  struct Case {
    std::string field, sender;
  } cases[] = {{"", "maquina-1"}, {"   ", "maquina-1"}, {"  Padaria Pão  ", "Padaria Pão"}};
  auto a = makeApp();
  tk->chosenFile = zip;
  for (const auto& c : cases) {
    tk->logEntries.clear();
    tk->boxes.clear();
    tk->setText(Widget::cliEdit, c.field);
    a->resend();
    waitIdle(a);
    // The lock is held to the end of the iteration. The job has already ended, so nothing waits on
    // it.
    std::lock_guard lock(probe->mutex);
    EXPECT_EQ(probe->path, zip);
    EXPECT_EQ(probe->config.SenderName, c.sender);
    EXPECT_EQ(probe->config.Client, "Cliente Padrão");
    ASSERT_FALSE(tk->logEntries.empty());
    EXPECT_EQ(tk->logEntries.front().substr(10), "==== Reenvio de " + zip + " ====\r\n");
    ASSERT_EQ(tk->boxes.size(), 1u);
    EXPECT_EQ(tk->boxes[0].text, "ZIP enviado e confirmado pelo MEGA.");
    EXPECT_EQ(tk->text(Widget::status), "ZIP enviado e confirmado pelo MEGA.");
  }
  // The job log sits beside the ZIP; the resend remembers nothing.
  EXPECT_TRUE(exists(fromPath(toPath(folder) / logFileName(localNow()))));
  EXPECT_FALSE(exists(rememberedPath(kLastClientFile)));
}

// Ten thousand lines followed by one 100 KiB line must all reach the window, none dropped or
// merged.
TEST_F(AppTest, EveryLineOfAFloodArrivesInOrder) {
  std::string db = makeDatabase();
  const std::string longLine(100 * 1024, 'x');
  constexpr int kLines = 10000;
  probe->body = [&](const CancelSignal&, const Logger& log) -> Status {
    for (int i = 0; i < kLines; ++i) log("   linha %d", i);
    log("%s", longLine);
    return {};
  };
  auto a = makeApp();
  tk->setText(Widget::dbEdit, db);
  tk->setText(Widget::cliEdit, "Padaria");
  a->start();
  waitIdle(a);
  // Header, version, the lines, the long line, the OK line.
  ASSERT_EQ(tk->logEntries.size(), kLines + 4u);
  for (int i = 0; i < kLines; ++i) {
    ASSERT_EQ(tk->logEntries[i + 2].substr(10), "   linha " + std::to_string(i) + "\r\n");
  }
  EXPECT_EQ(tk->logEntries[kLines + 2].substr(10), longLine + "\r\n");
}

}  // namespace
}  // namespace quillmore
