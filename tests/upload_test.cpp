// Upload and the attachment ways, driving a real headless Chromium against
// the stand-in file-request page, which really receives the bytes.
#include "upload.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <thread>

#include "attach_file.h"
#include "browser_fixture.h"
#include "devtools_commands.h"
#include "env_guard.h"
#include "has_file.h"
#include "page_state.h"
#include "standin_fixture.h"
#include "sys.h"
#include "test_dir.h"
#include "zip_file.h"

namespace quillmore {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Collects log lines under a mutex, because the canceller threads read them through contains while
// Upload is still logging.
struct Lines {
  std::mutex mu;
  std::vector<std::string> all;
  Logger logger() {
    return Logger([this](const std::string& line) {
      std::lock_guard lock(mu);
      all.push_back(line);
    });
  }
  // Returns a snapshot under the lock, so callers can iterate without holding it.
  std::vector<std::string> copy() {
    std::lock_guard lock(mu);
    return all;
  }
  bool contains(const std::string& text) {
    auto lines = copy();
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  }
};

// A ZIP of about `megabytes` MiB of incompressible bytes, made by our packer.
std::string makeZip(const testing::TestDir& dir, const std::string& name, int megabytes) {
  // Fills megabytes << 20 bytes from the top byte of a linear congruential sequence, so the ZIP
  // stays about as large as its input.
  std::string source = dir / "EMPRESA_COPIA.FDB";
  std::string data;
  std::uint32_t x = 12345;
  for (int i = 0; i < megabytes << 20; ++i) {
    x = x * 1103515245 + 12345;
    data += static_cast<char>(x >> 24);
  }
  testing::writeFile(source, data);
  std::string zip = dir / name;
  EXPECT_TRUE(zipFile(CancelSignal(), source, zip, Logger()));
  // The source is removed so that the folder holds only the ZIP; several tests count the files in
  // dir to spot screenshots.
  fs::remove(toPath(source));
  return zip;
}

using testing::filesIn;

class UploadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    standin.start();
    // XDG_DATA_HOME points at the profiles TestDir, and TearDown checks that same path for
    // leftover processes.
    env.set("XDG_DATA_HOME", profiles.path());
    config = DefaultConfig();
    config.BrowserPath = testing::kChromium;
    config.Headless = true;
    for (const char* flag : {"no-sandbox", "disable-gpu", "disable-quic", "disable-component-update"}) {
      config.ExtraFlags[flag] = true;
    }
    config.SenderName = "";
    // 3 MiB of input, which the first test expects to be logged as "3.0 MB".
    zip = makeZip(dir, "Halvorinde_Padaria-Sao-Joao_2025-03-07_14-05.zip", 3);
  }

  void TearDown() override {
    // Whatever happened, the browser is gone and so is its profile folder.
    EXPECT_TRUE(testing::noProcessesWith(profiles.path()));
    // A profile folder left behind under the profile base fails the test and lists what remains.
    EXPECT_TRUE(filesIn(profileBase()).empty()) << ::testing::PrintToString(filesIn(profileBase()));
  }

  Status upload(const std::string& query, const CancelSignal& job = CancelSignal()) {
    config.URL = standin.url(query);
    return Upload(job, zip, lines.logger(), config, limits);
  }

  nlohmann::json receivedFiles() { return standin.received()["files"]; }

  testing::StandinPage standin;
  testing::TestDir dir, profiles;
  testing::EnvGuard env;
  Config config;
  UploadLimits limits;
  std::string zip;
  Lines lines;

  // The lines that start with `prefix`.
  std::vector<std::string> linesStartingWith(const std::string& prefix) {
    std::vector<std::string> found;
    for (const auto& line : lines.copy()) {
      if (line.starts_with(prefix)) found.push_back(line);
    }
    return found;
  }
};

TEST_F(UploadTest, SendsTheZipAndFollowsThePageToTheConfirmation) {
  // Quotes, a backslash, a script end tag and a line separator are typed as
  // they are; the 31st character is cut.
  config.SenderName = "Zé \"Padaria\" \\ </script>\u2028ãbcdefghijklmnopqrstuvwxyz";
  // The first 30 characters of the configured name, matching the field's maxlength of 30; U+2028
  // counts as one character.
  const std::string typed = "Zé \"Padaria\" \\ </script>\u2028ãbcde";
  ASSERT_TRUE(upload("")) << ::testing::PrintToString(lines.copy());

  auto files = receivedFiles();
  ASSERT_EQ(files.size(), 1u) << files.dump();
  EXPECT_EQ(files[0]["name"], "Halvorinde_Padaria-Sao-Joao_2025-03-07_14-05.zip");
  EXPECT_EQ(files[0]["size"], fs::file_size(toPath(zip)));
  EXPECT_EQ(files[0]["sha256"], testing::sha256Of(zip));
  EXPECT_EQ(files[0]["sender"], typed);
  EXPECT_TRUE(fs::exists(toPath(zip))) << "the upload never removes the ZIP";

  auto all = lines.copy();
  // These are regular expressions, so literal dots and parentheses are escaped. The sender line is
  // only loosely matched here and is checked exactly afterwards.
  const std::vector<std::string> expected = {
      "Navegador: " + std::string(testing::kChromium),
      "Abrindo a solicitação do MEGA...",
      "Página da solicitação carregada.",
      "Selecionando Halvorinde_Padaria-Sao-Joao_2025-03-07_14-05.zip \\(3\\.0 MB\\)\\.\\.\\.",
      "   forma 1/4: direto no campo de arquivo\\.\\.\\.",
      "Arquivo na fila do MEGA \\(forma: direto no campo de arquivo\\)\\.",
      "Remetente: .*",
      "Clicando em Upload\\.\\.\\.",
      "MEGA confirmou: .+",
      "Envio concluído em \\d+s\\.",
  };
  // The count must match, so any extra or missing log line fails before the patterns are compared.
  ASSERT_EQ(all.size(), expected.size()) << ::testing::PrintToString(all);
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_TRUE(std::regex_match(all[i], std::regex(expected[i]))) << all[i];
  }
  EXPECT_EQ(all[6], "Remetente: " + typed);
  // After a successful upload the folder holds only the ZIP: no screenshot is taken.
  EXPECT_TRUE(filesIn(dir.path()) == std::vector<std::string>{fs::path(zip).filename().string()});
}

TEST_F(UploadTest, ProgressShownOnlyByTheBarIsNotAStall) {
  // About 12 s of sending in which the row's text never changes.
  config.StallTimeout = 5s;
  // With a 5 s stall time, this passes only if movement of the bar counts as progress.
  ASSERT_TRUE(upload("baronly&slow=200&chunk=262144")) << ::testing::PrintToString(lines.copy());
  EXPECT_EQ(receivedFiles().size(), 1u);
}

TEST_F(UploadTest, AStalledUploadFailsWithItsStateAndAScreenshot) {
  config.StallTimeout = 4s;
  // A 4 s stall time keeps the test short; the error must carry the last state seen.
  Status result = upload("stall=50");
  ASSERT_FALSE(result);
  EXPECT_TRUE(std::regex_match(result.error().text(),
                               std::regex("o envio ficou parado por 4s sem progresso \\(último estado: .*\\)")))
      << result.error().text();
  auto all = lines.copy();
  ASSERT_FALSE(all.empty());
  EXPECT_TRUE(std::regex_match(all.back(), std::regex("Print da página salvo em .*falha-envio-\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d\\.jpg")))
      << all.back();
  // The screenshot path is whatever follows the log prefix.
  std::string shot = all.back().substr(std::string("Print da página salvo em ").size());
  // The screenshot is saved next to the ZIP.
  EXPECT_EQ(toPath(shot).parent_path(), toPath(zip).parent_path());
  // Every JPEG starts with the bytes FF D8 FF.
  EXPECT_EQ(testing::readFile(shot).substr(0, 3), "\xFF\xD8\xFF") << "a JPEG";
  EXPECT_TRUE(standin.received()["files"].empty());
}

// About 3 s of sending, so that what the page does while it sends happens
// before the confirmation.
constexpr const char* kSlowSend = "slow=100&chunk=131072";

// The page's own alert, confirm and leave-page dialogs are answered at every
// stage and logged; a healthy page then finishes the upload.
TEST_F(UploadTest, ThePagesOwnDialogsNeverHoldUpTheUpload) {
  // 20 s lets a page that has lost its upload fail quickly, while each case sends for only about 3
  // s.
  config.StallTimeout = 20s;  // a page that lost its upload fails soon
  struct Case {
    std::string query;
    std::vector<std::string> dialogLines;
  };
  const std::vector<Case> cases = {
      {"alertload", {"   diálogo da página: alerta: Bem-vindo à solicitação de arquivos"}},
      {std::string("alert=1500&") + kSlowSend, {"   diálogo da página: alerta: Conexão lenta detectada"}},
      // The same reminder over and over is logged once.
      {std::string("alertevery=1000&") + kSlowSend, {"   diálogo da página: alerta: Lembrete: sua sessão continua aberta"}},
      // Asked whether to leave while sending, the page stays and finishes.
      {std::string("leave=1500&guard&") + kSlowSend, {"   diálogo da página: sair da página"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    // Each case checks only its own lines.
    lines.all.clear();
    ASSERT_TRUE(upload(c.query)) << ::testing::PrintToString(lines.copy());
    // Exactly the listed dialog lines must appear, so the reminder shown every second yields one
    // line.
    EXPECT_EQ(linesStartingWith("   diálogo da página:"), c.dialogLines) << ::testing::PrintToString(lines.copy());
    EXPECT_TRUE(std::regex_match(lines.copy().back(), std::regex("Envio concluído em \\d+s\\.")));
    // The record is cleared between cases, so each case's upload is counted on its own.
    ASSERT_TRUE(standin.reset());
  }
}

// A page that stops answering (a script that never ends) or that is left for
// another while sending makes no progress: the stall rule ends the job with
// the last state known.
TEST_F(UploadTest, AFrozenOrAbandonedPageEndsWithTheStallError) {
  config.StallTimeout = 4s;
  struct Case {
    std::string query;
    std::string lastState;  // pattern
  };
  const std::vector<Case> cases = {
      {"freeze=5000&slow=200&chunk=65536", R"(.*\d+% · .* de 3\.0 MB.*)"},
      {"leave=1500&slow=200&chunk=65536", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    lines.all.clear();
    // A job that never ends would end here, failing instead of hanging.
    Status result = upload(c.query, CancelSignal().withTimeout(150s));
    ASSERT_FALSE(result);
    // For the leave case the pattern is empty, so the last state must be empty; for the freeze
    // case it must show a percentage and the size out of 3.0 MB.
    EXPECT_TRUE(std::regex_match(result.error().text(),
                                 std::regex("o envio ficou parado por 4s sem progresso \\(último estado: " +
                                            c.lastState + "\\)")))
        << result.error().text();
    EXPECT_TRUE(standin.received()["files"].empty());
  }
}

// A page that shows its upload block but no plain file input has loaded: the
// other ways of attaching get their turn and the upload finishes.
TEST_F(UploadTest, APageWithoutAFileInputStillGetsTheFile) {
  // A shorter page-load limit, so a page that never shows the plain field does not wait long.
  limits.pageLoad = 8s;
  struct Case {
    std::string query;
    std::string way;
  };
  const std::vector<Case> cases = {
      {"noinput", "arrastar e soltar"},
      {"noinput&nochooser", "arrastar e soltar"},
      {"nochooser", "direto no campo de arquivo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    lines.all.clear();
    ASSERT_TRUE(upload(c.query)) << ::testing::PrintToString(lines.copy());
    EXPECT_TRUE(lines.contains("Arquivo na fila do MEGA (forma: " + c.way + ").")) << ::testing::PrintToString(lines.copy());
    // The missing-field line appears exactly when the query starts with noinput; with nochooser
    // alone the plain field still works as way 1.
    EXPECT_EQ(lines.contains("   a página não mostrou campo de arquivo; seguindo para as formas de anexar"),
              c.query.starts_with("noinput"));
    EXPECT_EQ(receivedFiles().size(), 1u);
    ASSERT_TRUE(standin.reset());
  }
}

// Without its upload block the page still counts as not loaded.
TEST_F(UploadTest, APageWithoutTheUploadBlockDidNotLoad) {
  limits.pageLoad = 5s;
  // /_received serves JSON and has no upload block, so loading fails when the 5 s page-load limit
  // runs out.
  config.URL = standin.origin() + "/_received";
  Status result = Upload(CancelSignal(), zip, lines.logger(), config, limits);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "a página do MEGA não carregou (verifique a internet): context deadline exceeded");
}

// A consent dialog over a dark overlay that catches the mouse: its accept
// button is pressed first, or, without one, the script press gets through.
TEST_F(UploadTest, AnOverlayCannotSwallowTheUploadPress) {
  struct Case {
    std::string query;
    std::vector<std::string> coverLines;
  };
  const std::vector<Case> cases = {
      {"consent", {"   janela sobre o botão Upload: Usamos cookies para melhorar sua experiência. Configurar Aceitar todos",
                   "   pressionado \"Aceitar todos\" na janela"}},
      {"consent&noaccept", {"   janela sobre o botão Upload: Usamos cookies para melhorar sua experiência. Configurar"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    lines.all.clear();
    ASSERT_TRUE(upload(c.query)) << ::testing::PrintToString(lines.copy());
    std::vector<std::string> cover;
    for (const auto& line : lines.copy()) {
      if (line.starts_with("   janela sobre") || line.starts_with("   pressionado")) cover.push_back(line);
    }
    EXPECT_EQ(cover, c.coverLines);
    // The first press must already get through the overlay, so no second press is ever logged.
    EXPECT_FALSE(lines.contains("O envio não começou; clicando em Upload novamente..."));
    EXPECT_EQ(receivedFiles().size(), 1u);
    ASSERT_TRUE(standin.reset());
  }
}

TEST_F(UploadTest, AnExpiredLinkIsNoFileRequestPage) {
  Status result = upload("expired");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(),
            "a página aberta não parece ser a solicitação de arquivos (link expirado ou removido?)");
  // The failure leaves a screenshot next to the ZIP.
  EXPECT_EQ(filesIn(dir.path()).size(), 2u) << "the ZIP and the screenshot";
}

TEST_F(UploadTest, FailedNavigationNamesThePageLoadError) {
  // Port 81 on the loopback address has no listener, so navigation fails with a net::ERR_ code;
  // this call uses Upload's default limits.
  config.URL = "http://127.0.0.1:81/filerequest";  // nothing listens there
  Status result = Upload(CancelSignal(), zip, lines.logger(), config);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().text().starts_with(
      "a página do MEGA não carregou (verifique a internet): page load error net::ERR_"))
      << result.error().text();
}

TEST_F(UploadTest, CancellationEndsTheBrowserWithoutAScreenshot) {
  CancelSignal job;
  std::thread canceller([&] {
    // Waits up to 600 × 50 ms = 30 s for the press of Upload, then 3 s more, while the stall=10
    // page keeps the upload from finishing.
    for (int i = 0; i < 600 && !lines.contains("Clicando em Upload..."); ++i) std::this_thread::sleep_for(50ms);
    std::this_thread::sleep_for(3s);
    job.fire();
  });
  Status result = upload("stall=10", job);
  canceller.join();
  ASSERT_FALSE(result);
  // Either message is accepted here.
  EXPECT_TRUE(result.error().text() == "o navegador foi fechado ou a operação foi cancelada antes da confirmação" ||
              result.error().text() == "o navegador foi fechado antes da confirmação do MEGA")
      << result.error().text();
  // Only the ZIP remains: a cancelled job takes no screenshot.
  EXPECT_EQ(filesIn(dir.path()).size(), 1u) << "no screenshot after a cancellation";
}

TEST_F(UploadTest, CancellationDuringThePageLoad) {
  CancelSignal job;
  std::thread canceller([&] {
    // Polls every 5 ms, up to 3 s, so the cancellation lands while the page is still loading.
    for (int i = 0; i < 600 && !lines.contains("Abrindo a solicitação do MEGA..."); ++i) std::this_thread::sleep_for(5ms);
    job.fire();
  });
  Status result = upload("", job);
  canceller.join();
  ASSERT_FALSE(result);
  // Cancellation during navigation is reported as a page-load error that still counts as
  // cancelled.
  EXPECT_EQ(result.error().text(), "a página do MEGA não carregou (verifique a internet): context canceled");
  EXPECT_TRUE(result.error().isCanceled());
  EXPECT_EQ(filesIn(dir.path()).size(), 1u);
}

TEST_F(UploadTest, CancellationDuringTheAttachment) {
  CancelSignal job;
  std::thread canceller([&] {
    // The first way hands the file over, but the page ignores it: cancel
    // while its listing wait runs.
    for (int i = 0; i < 600 && !lines.contains("   forma 1/4: direto no campo de arquivo..."); ++i) {
      std::this_thread::sleep_for(50ms);
    }
    std::this_thread::sleep_for(2s);
    job.fire();
  });
  // deafinput makes the page ignore the file handed to its input, so way 1 waits for a listing
  // that never comes.
  Status result = upload("deafinput", job);
  canceller.join();
  ASSERT_FALSE(result);
  // Cancellation during the attachment gives the bare cancellation text, with no prefix.
  EXPECT_EQ(result.error().text(), "context canceled");
  EXPECT_TRUE(result.error().isCanceled());
  // The cancelled wait still ends way 1 with its own line, but no later way is started.
  EXPECT_TRUE(lines.contains("   forma 1: o MEGA não listou o arquivo")) << ::testing::PrintToString(lines.copy());
  EXPECT_FALSE(lines.contains("   forma 2/4: botão Adicionar > Fazer upload de arquivo..."))
      << "no way starts after the cancellation";
  EXPECT_EQ(filesIn(dir.path()).size(), 1u) << "no screenshot after a cancellation";
}

TEST_F(UploadTest, ProblemsBeforeTheBrowserStarts) {
  // A missing ZIP is reported with its full path before any browser starts.
  Status missing = Upload(CancelSignal(), dir / "nada.zip", lines.logger(), config);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "arquivo não encontrado: " + (dir / "nada.zip"));

  config.BrowserPath = dir / "sem-navegador";
  Status noBrowser = Upload(CancelSignal(), zip, lines.logger(), config);
  ASSERT_FALSE(noBrowser);
  EXPECT_TRUE(noBrowser.error().text().starts_with("não foi possível abrir o navegador: ")) << noBrowser.error().text();

  config.BrowserPath = testing::kChromium;
  // window-size is set to the number 800 instead of true, and the browser refuses to start with
  // it.
  config.ExtraFlags["window-size"] = 800;
  Status badFlag = Upload(CancelSignal(), zip, lines.logger(), config);
  ASSERT_FALSE(badFlag);
  EXPECT_EQ(badFlag.error().text(), "não foi possível abrir o navegador: invalid exec pool flag");
}

// Each way of attaching, on its own, gets the file into the page's queue.
class AttachWayTest : public UploadTest {
 protected:
  // Starts the fixture's own browser, opens the configured page within 30 s, and waits up to 10 s
  // for its upload block before any way is tried.
  void open(const std::string& query) {
    browser.start();
    ASSERT_TRUE(navigate(browser.tab().withTimeout(30s), standin.url(query)));
    ASSERT_TRUE(waitForSelector(browser.tab().withTimeout(10s), ".content-upload-block"));
  }
  bool listed() {
    // True once the page's listed names include the ZIP's file name, within 10 s.
    return waitFor(browser.tab(), 10s, [&](const pageState& s) { return hasFile(s.Names, base()); });
  }
  std::string base() { return fs::path(zip).filename().string(); }
  // Replaces UploadTest's checks with none; the browser is a member, so it is destroyed only after
  // TearDown returns.
  void TearDown() override {}

  testing::TestBrowser browser;
};

TEST_F(AttachWayTest, ChooserWithALateMenu) {
  // The menu appears 1500 ms after it is asked for, so the chooser way has to wait for it.
  open("menudelay=1500");
  ASSERT_TRUE(attachViaChooser(browser.tab(), zip));
  EXPECT_TRUE(listed());
}

TEST_F(AttachWayTest, Drop) {
  open("");
  ASSERT_TRUE(attachViaDrop(browser.tab(), zip));
  EXPECT_TRUE(listed());
}

TEST_F(AttachWayTest, DownloadFromTheLoopbackServer) {
  open("");
  // The expected size is the real one, so the downloaded file is accepted and listed.
  ASSERT_TRUE(attachViaFetch(browser.tab(), zip, static_cast<std::int64_t>(fs::file_size(zip))));
  EXPECT_TRUE(listed());
  // A size that differs from what arrives is refused with what arrived.
  Status wrong = attachViaFetch(browser.tab(), zip, 7);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().text(), "tamanho recebido " + std::to_string(fs::file_size(zip)));
}

TEST_F(AttachWayTest, WithoutAFileInputTheDropGetsThrough) {
  open("noinput");
  auto way = attachFile(browser.tab(), zip, lines.logger());
  ASSERT_TRUE(way) << ::testing::PrintToString(lines.copy());
  EXPECT_EQ(*way, "arrastar e soltar");
  auto all = lines.copy();
  // Ways 1 and 2 each log a start, a failure and a diagnosis, then way 3 starts and succeeds:
  // seven lines, and way 4 is never tried.
  ASSERT_EQ(all.size(), 7u) << ::testing::PrintToString(all);
  EXPECT_EQ(all[0], "   forma 1/4: direto no campo de arquivo...");
  EXPECT_EQ(all[1], "   forma 1 falhou: campo de arquivo não encontrado na página");
  // The diagnosis lists the page's blocks, its file fields and its queue; here only the folder
  // input, empty, is found.
  EXPECT_EQ(all[2], "   diagnóstico: {\"blocos\":[\"block-empty\"],\"campos\":[\"folderInput(pasta)=0\"],\"fila\":[]}");
  EXPECT_EQ(all[3], "   forma 2/4: botão Adicionar > Fazer upload de arquivo...");
  EXPECT_EQ(all[4], "   forma 2 falhou: o seletor de arquivos não abriu");
  EXPECT_TRUE(all[5].starts_with("   diagnóstico: {\"blocos\":")) << all[5];
  EXPECT_EQ(all[6], "   forma 3/4: arrastar e soltar...");
}

TEST_F(AttachWayTest, DiagnosisEscapesWhatCouldEndAScript) {
  open("");
  // Adds two queue entries, one with <, &, >, U+2028 and spaces around it, and one of spaces only.
  ASSERT_TRUE(evaluate(browser.tab().withTimeout(5s),
                       "for (const t of [' <a&b>\u2028x ', '  ']) { const s = document.createElement('span'); "
                       "s.className = 'item-name'; s.textContent = t; document.querySelector('.fr-list').append(s); } true"));
  std::string line = diagnose(browser.tab());
  EXPECT_NE(line.find("\"fila\":[\"\\u003ca\\u0026b\\u003e\\u2028x\"]"), std::string::npos) << line;
}

TEST(FetchTimeLimit, GrowsOneMinutePerStartedGibibyte) {
  EXPECT_EQ(fetchTimeLimit(0), std::chrono::minutes(3));
  EXPECT_EQ(fetchTimeLimit(1073741823), std::chrono::minutes(3));
  EXPECT_EQ(fetchTimeLimit(1073741824), std::chrono::minutes(4));
  // 3 minutes plus one per whole gibibyte: 1073741823 bytes adds none, 2^30 adds one, and 5 GiB
  // gives 3 + 5 = 8.
  EXPECT_EQ(fetchTimeLimit(5LL << 30), std::chrono::minutes(8));
}

}  // namespace
}  // namespace quillmore
