// The Windows program end to end under Wine, as a site runs it: the command
// line and the window, with a real Chromium and the stand-in page on the
// Linux side. Wine cannot run Linux's Chromium with its output captured, so
// a small Windows program stands in for the browser executable and announces
// the Chromium this test started; another stands in for gbak and writes real
// files. The Windows DevTools client, file server, packing, verification,
// upload and clean-up all run in the Windows build.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <regex>
#include <thread>

#include "browser_fixture.h"
#include "child_process.h"
#include "devtools_relay.h"
#include "env_guard.h"
#include "file_logger.h"
#include "firebird_db.h"
#include "run_program.h"
#include "stamps.h"
#include "standin_fixture.h"
#include "sys.h"
#include "test_dir.h"
#include "zip_file.h"

namespace quillmore {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kWindowsBuild = QUILLMORE_WINDOWS_BUILD;
const std::string kProgram = kWindowsBuild + "/copia-quillmore.exe";
const std::string kDriver = kWindowsBuild + "/tests/wine/program_driver.exe";
const std::string kBrowserStandin = kWindowsBuild + "/tests/wine/browser_standin.exe";
const std::string kGbakStandin = kWindowsBuild + "/tests/wine/gbak_standin.exe";

constexpr const char* kCloseQuestion =
    "box: Uma cópia ou envio está em andamento.|Deseja cancelar e sair?";

// A Linux path as the Windows program sees it (Wine's drive Z:).
std::string winPath(const std::string& path) {
  std::string out = "Z:" + path;
  std::replace(out.begin(), out.end(), '/', '\\');
  return out;
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// The lines of a job log without their time stamps.
std::vector<std::string> logLines(const std::string& path) {
  std::vector<std::string> lines;
  static const std::regex stamp("\\d\\d:\\d\\d:\\d\\d  (.*)");
  std::smatch m;
  for (const auto& line : splitLines(testing::readFile(path))) {
    lines.push_back(std::regex_match(line, m, stamp) ? m[1].str() : line);
  }
  return lines;
}

bool hasLine(const std::vector<std::string>& lines, const std::string& wanted) {
  return std::find(lines.begin(), lines.end(), wanted) != lines.end();
}

// Every regular file under `folder`, as paths relative to it, sorted.
std::vector<std::string> filesUnder(const std::string& folder) {
  std::vector<std::string> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (it->is_regular_file(ec)) files.push_back(fs::relative(it->path(), folder).string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// A headless Chromium on this side, its endpoint read from its output; ended
// (and checked gone) with the object.
class LinuxChromium {
 public:
  void start() {
    auto started = startProcess({.program = testing::kChromium,
                                 .args = testing::chromiumArgs(profile_.path())});
    ASSERT_TRUE(started) << started.error().text();
    process_ = std::move(*started);
    reader_ = std::thread([this] {
      std::string line;
      char buffer[4096];
      for (;;) {
        auto n = process_->read(buffer, sizeof buffer);
        if (!n || *n == 0) break;
        std::lock_guard lock(mutex_);
        if (output_.size() < (1 << 20)) output_.append(buffer, *n);
        for (char c : std::string_view(buffer, *n)) {
          if (c != '\n') {
            line += c;
            continue;
          }
          if (endpoint_.empty() && line.starts_with("DevTools listening on ")) {
            endpoint_ = line.substr(std::string("DevTools listening on ").size());
            changed_.notify_all();
          }
          line.clear();
        }
      }
    });
    std::unique_lock lock(mutex_);
    ASSERT_TRUE(changed_.wait_for(lock, 30s, [this] { return !endpoint_.empty(); }))
        << "Chromium printed no endpoint";
  }
  std::string endpoint() {
    std::lock_guard lock(mutex_);
    return endpoint_;
  }
  // What Chromium printed so far, for a failure's message.
  std::string output() {
    std::lock_guard lock(mutex_);
    return output_;
  }
  ~LinuxChromium() {
    if (process_) process_->kill();
    if (reader_.joinable()) reader_.join();
    process_.reset();
    EXPECT_TRUE(testing::noProcessesWith(profile_.path())) << "Chromium left running";
  }

 private:
  testing::TestDir profile_;
  std::unique_ptr<ChildProcess> process_;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string endpoint_;
  std::string output_;
};

class WineJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const std::string& built : {kProgram, kDriver, kBrowserStandin, kGbakStandin}) {
      ASSERT_TRUE(fs::exists(built)) << built << " is missing: build the Windows program first (scripts/build)";
    }
    standin.start(received.path());

    // The program with its settings file beside it, as it is installed.
    programDir = work / "Programa";
    fs::create_directories(programDir);
    program = programDir + "/copia-quillmore.exe";
    fs::copy_file(kProgram, program);
    settings();

    dbFolder = work / "Padaria São João/dados";
    fs::create_directories(dbFolder);
    db = dbFolder + "/EMPRESA.FDB";
    testing::makeSampleDatabase(db);
    workRoot = dbFolder + "/Quillmore-Backups";

    localAppData = work / "Local";
    appData = work / "Roaming";
    fs::create_directories(localAppData);
    fs::create_directories(appData);
    env.set("DRIVER_LOCALAPPDATA", winPath(localAppData));
    env.set("DRIVER_APPDATA", winPath(appData));
    env.set("BROWSER_STANDIN_MODE", std::nullopt);
    env.set("BROWSER_STANDIN_ENDPOINT", std::nullopt);
    env.set("GBAK_STANDIN_HANG", std::nullopt);
  }

  void TearDown() override {
    // Nothing of the Windows side is left running.
    // (The stand-ins exist only in this build; the program is marked by its
    // folder, unique to this test.)
    for (std::string marker : {std::string("browser_standin"), std::string("gbak_standin"),
                               fs::path(work.path()).filename().string()}) {
      EXPECT_TRUE(testing::noProcessesWith(marker)) << marker << " left running";
    }
  }

  void settings() {
    testing::writeFile(programDir + "/copia-quillmore.ini",
                       "url=" + standin.url() + "\nnavegador=" + winPath(kBrowserStandin) +
                           "\ngbak=" + winPath(kGbakStandin) + "\nminutos_sem_progresso=1\n");
  }

  // Runs the driver under Wine with `args`.
  testing::RunOutput drive(const std::vector<std::string>& args) {
    std::vector<std::string> all{kDriver};
    all.insert(all.end(), args.begin(), args.end());
    return testing::runProgram(QUILLMORE_WINE_RUN, all);
  }
  testing::RunOutput runCommand(const std::vector<std::string>& args) {
    std::vector<std::string> all{"run", winPath(program)};
    all.insert(all.end(), args.begin(), args.end());
    return drive(all);
  }
  testing::RunOutput runWindow(const std::vector<std::string>& script) {
    std::vector<std::string> all{"window", winPath(program), winPath(db), "Padaria São João"};
    all.insert(all.end(), script.begin(), script.end());
    return drive(all);
  }

  // A real ZIP of the sample database, made by the Linux build's packer.
  std::string makeZip(const std::string& folder) {
    fs::create_directories(folder);
    std::string zip = folder + "/Halvorinde_Padaria_2026-01-02_03-04.zip";
    auto packed = zipFile(CancelSignal(), db, zip, Logger());
    EXPECT_TRUE(packed) << (packed ? "" : packed.error().text());
    return zip;
  }

  // The log of today in `folder`.
  std::vector<std::string> jobLog(const std::string& folder) {
    return logLines(folder + "/" + logFileName(localNow()));
  }

  // The attachment ways tried, in order: all but the last failed, the last
  // one worked (nothing failed after it).
  void expectFallbackChain(const std::vector<std::string>& log) {
    std::vector<int> tried;
    std::vector<int> failed;
    std::smatch m;
    static const std::regex way("   forma (\\d)/4: .*\\.\\.\\.");
    static const std::regex wayFailed("   forma (\\d)(:| falhou:) .*");
    for (const auto& line : log) {
      if (std::regex_match(line, m, way)) tried.push_back(std::stoi(m[1]));
      if (std::regex_match(line, m, wayFailed)) failed.push_back(std::stoi(m[1]));
    }
    ASSERT_GE(tried.size(), 2u) << "a Windows path cannot reach a Linux browser: the first way fails\n"
                                << ::testing::PrintToString(log);
    for (std::size_t i = 0; i < tried.size(); ++i) EXPECT_EQ(tried[i], static_cast<int>(i) + 1);
    std::vector<int> allButLast(tried.begin(), tried.end() - 1);
    EXPECT_EQ(failed, allButLast) << ::testing::PrintToString(log);
  }

  testing::TestDir work, received;
  testing::StandinPage standin;
  testing::EnvGuard env;
  std::string programDir, program, dbFolder, db, workRoot, localAppData, appData;
};

TEST_F(WineJobTest, ResendDrivesTheRealChromiumThroughTheWindowsClient) {
  LinuxChromium chromium;
  ASSERT_NO_FATAL_FAILURE(chromium.start());
  testing::DevToolsRelay relay(chromium.endpoint());
  env.set("BROWSER_STANDIN_ENDPOINT", relay.endpoint());
  std::string zipFolder = work / "Envios";
  std::string zip = makeZip(zipFolder);

  auto run = runCommand({"--enviar", winPath(zip)});
  EXPECT_EQ(run.code, 0) << run.output << testing::readFile(zipFolder + "/" + logFileName(localNow()))
                         << "Chromium:\n" << chromium.output();

  auto files = standin.received()["files"];
  ASSERT_EQ(files.size(), 1u) << files.dump() << run.output;
  EXPECT_EQ(files[0]["name"], "Halvorinde_Padaria_2026-01-02_03-04.zip");
  EXPECT_EQ(files[0]["sha256"], testing::sha256Of(zip));
  EXPECT_EQ(testing::sha256Of(received / "Halvorinde_Padaria_2026-01-02_03-04.zip"), testing::sha256Of(zip));

  auto log = jobLog(zipFolder);
  ASSERT_FALSE(log.empty());
  expectFallbackChain(log);
  EXPECT_GT(relay.droppedPaths(), 0) << "the first ways hand the browser the ZIP's path";
  EXPECT_TRUE(hasLine(log, "O ZIP local foi mantido (reenvio manual).")) << ::testing::PrintToString(log);
  EXPECT_EQ(log.back(), "OK");
  EXPECT_TRUE(fs::exists(zip));  // a resend keeps its ZIP
  EXPECT_TRUE(filesUnder(localAppData).empty()) << "browser profile left behind";
}

TEST_F(WineJobTest, CopyPacksVerifiesSendsAndRemovesTheZip) {
  LinuxChromium chromium;
  ASSERT_NO_FATAL_FAILURE(chromium.start());
  testing::DevToolsRelay relay(chromium.endpoint());
  env.set("BROWSER_STANDIN_ENDPOINT", relay.endpoint());

  auto run = runCommand({"--copiar", winPath(db), "Padaria São João"});
  EXPECT_EQ(run.code, 0) << run.output << testing::readFile(workRoot + "/" + logFileName(localNow()))
                         << "Chromium:\n" << chromium.output();

  auto files = standin.received()["files"];
  ASSERT_EQ(files.size(), 1u) << files.dump() << run.output;
  std::string name = files[0]["name"];
  EXPECT_TRUE(std::regex_match(name, std::regex(R"(Halvorinde_Padaria-Sao-Joao_\d{4}-\d\d-\d\d_\d\d-\d\d\.zip)")))
      << name;
  std::string arrived = received / name;
  EXPECT_EQ(files[0]["sha256"], testing::sha256Of(arrived));
  // The stand-in gbak copies bytes: the packed copy is the database itself.
  testing::TestDir unpacked;
  ASSERT_EQ(testing::runProgram("/usr/bin/unzip", {"-q", arrived, "-d", unpacked.path()}).code, 0);
  EXPECT_EQ(testing::sha256Of(unpacked / "EMPRESA_COPIA.FDB"), testing::sha256Of(db));

  // Only the log is left, and it tells the whole job down to its result.
  EXPECT_EQ(filesUnder(workRoot), std::vector<std::string>{logFileName(localNow())});
  auto log = jobLog(workRoot);
  ASSERT_GE(log.size(), 2u);
  EXPECT_TRUE(log[0].starts_with("copia-quillmore ")) << log[0];
  EXPECT_EQ(log[1], "gbak: " + winPath(kGbakStandin));
  expectFallbackChain(log);
  EXPECT_TRUE(hasLine(log, "ZIP local removido após a confirmação.")) << ::testing::PrintToString(log);
  EXPECT_EQ(log.back(), "OK");
  EXPECT_TRUE(filesUnder(localAppData).empty()) << "browser profile left behind";
}

TEST_F(WineJobTest, TheWindowsStartButtonRunsTheRealJob) {
  LinuxChromium chromium;
  ASSERT_NO_FATAL_FAILURE(chromium.start());
  testing::DevToolsRelay relay(chromium.endpoint());
  env.set("BROWSER_STANDIN_ENDPOINT", relay.endpoint());

  auto run = runWindow({"finish"});
  EXPECT_EQ(run.code, 0) << run.output << testing::readFile(workRoot + "/" + logFileName(localNow()))
                         << "Chromium:\n" << chromium.output();
  auto said = splitLines(run.output);
  EXPECT_TRUE(hasLine(said, "box: Cópia enviada e confirmada pelo MEGA.")) << run.output;
  EXPECT_TRUE(hasLine(said, "exit: 0")) << run.output;

  auto files = standin.received()["files"];
  ASSERT_EQ(files.size(), 1u) << files.dump() << run.output;
  EXPECT_EQ(files[0]["sha256"], testing::sha256Of(received / files[0]["name"].get<std::string>()));
  EXPECT_EQ(filesUnder(workRoot), std::vector<std::string>{logFileName(localNow())});
  auto log = jobLog(workRoot);
  EXPECT_TRUE(hasLine(log, "==== Cópia e envio de " + winPath(db) + " (cliente: Padaria São João) ===="))
      << ::testing::PrintToString(log);
  EXPECT_EQ(log.back(), "OK: Cópia enviada e confirmada pelo MEGA.");
  // The window remembered the operator's entries.
  EXPECT_EQ(testing::readFile(appData + "/CopiaQuillmore/ultimo-cliente.txt"), "Padaria São João");
}

TEST_F(WineJobTest, ClosingTheWindowMidJobLeavesOnlyTheLogAndAKeptZip) {
  struct Case {
    std::string stage;
    std::vector<std::string> script;     // when the driver closes the window
    bool zipKept;                         // the unconfirmed ZIP stays
    std::string result;                   // the start of the log's last line
  } cases[] = {
      {"backup", {"close-at-file", winPath(dbFolder), ".FBK"}, false, "ERRO: falha no backup: "},
      {"upload", {"close-at-status", "Navegador:"}, true, "ERRO: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stage);
    std::error_code ec;
    fs::remove_all(workRoot, ec);
    env.set("GBAK_STANDIN_HANG", c.stage == "backup" ? std::optional<std::string>("1") : std::nullopt);
    // A browser that never answers holds the job in its upload stage.
    env.set("BROWSER_STANDIN_MODE", "silent");

    auto run = runWindow(c.script);
    EXPECT_EQ(run.code, 0) << run.output;
    auto said = splitLines(run.output);
    // One box only, the question: no result box left on screen behind it.
    EXPECT_EQ(std::count_if(said.begin(), said.end(), [](const std::string& l) { return l.starts_with("box: "); }),
              1) << run.output;
    EXPECT_TRUE(hasLine(said, kCloseQuestion)) << run.output;
    EXPECT_TRUE(hasLine(said, "exit: 0")) << run.output;
    if (c.stage == "backup") {
      EXPECT_TRUE(std::any_of(said.begin(), said.end(), [](const std::string& l) {
        return l.starts_with("seen: ") && l.ends_with("EMPRESA.FBK");
      })) << "the backup was caught in the middle\n" << run.output;
    }

    auto left = filesUnder(workRoot);
    std::vector<std::string> expected{logFileName(localNow())};
    auto zip = std::find_if(left.begin(), left.end(), [](const std::string& f) { return f.ends_with(".zip"); });
    if (c.zipKept) {
      ASSERT_NE(zip, left.end()) << ::testing::PrintToString(left);
      expected.push_back(*zip);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
    auto log = jobLog(workRoot);
    ASSERT_FALSE(log.empty());
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.starts_with(c.result); }))
        << ::testing::PrintToString(log);
    if (c.zipKept) {
      EXPECT_TRUE(hasLine(log, winPath(workRoot) + "\\" + fs::path(*zip).parent_path().string() + "\\" +
                                   fs::path(*zip).filename().string()))
          << "the kept ZIP's full path is in the log\n" << ::testing::PrintToString(log);
    }
    EXPECT_TRUE(filesUnder(localAppData).empty()) << "browser profile left behind";
    EXPECT_TRUE(standin.received()["files"].empty());
  }
}

TEST_F(WineJobTest, ABrowserThatFailsToStartIsAClearErrorAndTheZipStays) {
  struct Case {
    std::string mode;
    std::string error;  // in the result line
  } cases[] = {
      {"exit", "chrome failed to start:"},
      {"silent", "websocket url timeout reached"},  // after the 20 s bound
  };
  std::string zipFolder = work / "Envios";
  std::string zip = makeZip(zipFolder);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    env.set("BROWSER_STANDIN_MODE", c.mode);
    std::error_code ec;
    fs::remove(zipFolder + "/" + logFileName(localNow()), ec);
    auto run = runCommand({"--enviar", winPath(zip)});
    EXPECT_EQ(run.code, 1) << run.output;
    auto log = jobLog(zipFolder);
    ASSERT_FALSE(log.empty());
    std::string all;
    for (const auto& line : log) all += line + "\n";
    EXPECT_NE(all.find("ERRO: não foi possível abrir o navegador: " + c.error), std::string::npos) << all;
    EXPECT_NE(all.find("O ZIP continua em:\n" + winPath(zip) + "\n"), std::string::npos) << all;
    if (c.mode == "exit") {
      EXPECT_NE(all.find("stand-in: sem navegador nesta execução"), std::string::npos) << all;
    }
    EXPECT_TRUE(fs::exists(zip));
    EXPECT_TRUE(filesUnder(localAppData).empty()) << "browser profile left behind";
  }
  EXPECT_TRUE(standin.received()["files"].empty());
}

}  // namespace
}  // namespace quillmore
