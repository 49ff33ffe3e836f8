// The program stopped from outside while it works: asked to stop (SIGINT,
// SIGTERM), killed (SIGKILL), or left without anyone reading its output.
// The real gbak on a database made with isql-fb, headless Chromium and the
// stand-in page; the program is started here directly so that the test
// knows its process id and can signal it.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "env_guard.h"
#include "firebird_db.h"
#include "installed_program.h"
#include "standin_fixture.h"
#include "sys.h"
#include "test_dir.h"

extern char** environ;

namespace quillmore {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A process as /proc shows it; the start time tells a reused id apart.
struct Proc {
  pid_t pid = 0;
  pid_t parent = 0;
  unsigned long long start = 0;
  char state = '?';
};

std::optional<Proc> readProc(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto close = text.rfind(')');  // the command name may hold blanks
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(close + 2));
  Proc proc;
  proc.pid = pid;
  fields >> proc.state >> proc.parent;
  std::string skip;
  for (int i = 0; i < 16; ++i) fields >> skip;  // fields 5 to 21
  fields >> proc.start;                          // field 22
  return proc;
}

std::vector<Proc> allProcs() {
  std::vector<Proc> procs;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (auto proc = readProc(std::stoi(name))) procs.push_back(*proc);
  }
  return procs;
}

// Every process started, directly or not, by `root`.
std::vector<Proc> descendants(pid_t root) {
  auto procs = allProcs();
  std::vector<Proc> found;
  std::vector<pid_t> parents = {root};
  for (std::size_t i = 0; i < parents.size(); ++i) {
    for (const auto& proc : procs) {
      if (proc.parent == parents[i]) {
        found.push_back(proc);
        parents.push_back(proc.pid);
      }
    }
  }
  return found;
}

bool stillRuns(const Proc& proc) {
  auto now = readProc(proc.pid);
  return now && now->start == proc.start && now->state != 'Z' && now->state != 'X';
}

// The processes of `procs` still running after waiting up to `bound`.
std::vector<pid_t> survivors(const std::vector<Proc>& procs, Clock::duration bound) {
  auto deadline = Clock::now() + bound;
  for (;;) {
    std::vector<pid_t> left;
    for (const auto& proc : procs) {
      if (stillRuns(proc)) left.push_back(proc.pid);
    }
    if (left.empty() || Clock::now() > deadline) return left;
    std::this_thread::sleep_for(50ms);
  }
}

std::string commandOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (char& c : text) {
    if (c == '\0') c = ' ';
  }
  return text;
}

// Every file under `folder`, with its path inside it.
std::vector<std::string> filesUnder(const std::string& folder) {
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(folder, ec)) {
    if (!entry.is_directory()) files.push_back(fs::relative(entry.path(), folder).string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

class InterruptedJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    standin.start(received.path());
    env.set("XDG_DATA_HOME", work / "perfis");
    auto installed = testing::installProgram(work / "programa");
    programDir = installed.dir;
    program = installed.program;
    browser = installed.browser;
    settings("");
    dbFolder = work / "dados";
    createDirs(dbFolder);
    db = dbFolder + "/EMPRESA.FDB";
    testing::makeSampleDatabase(db);
    workRoot = dbFolder + "/Quillmore-Backups";
    output = work / "saida.txt";
  }

  void TearDown() override {
    if (pid > 0 && !exitCode) {
      ::kill(pid, SIGKILL);
      wait(30s);
    }
  }

  void settings(const std::string& query) {
    testing::writeFile(programDir + "/copia-quillmore.ini",
                       "url = " + standin.url(query) + "\nnavegador = " + browser +
                           "\nminutos_sem_progresso = 1\n");
  }

  // Starts the program with its output into the file `output`, or into a
  // pipe nobody reads (closed at once) with `closedPipe`.
  void start(const std::vector<std::string>& args, bool closedPipe = false) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipeEnds[2] = {-1, -1};
    if (closedPipe) {
      ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
      posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
      posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
    } else {
      posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int failed = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (closedPipe) {
      ::close(pipeEnds[0]);  // from now on every write to it fails
      ::close(pipeEnds[1]);
    }
    ASSERT_EQ(failed, 0);
  }

  // Waits for the program's end (bounded); its exit code, 128 + N for a signal.
  std::optional<int> wait(Clock::duration bound) {
    auto deadline = Clock::now() + bound;
    for (;;) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return exitCode;
      }
      if (Clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(20ms);
    }
  }

  std::string printed() const { return testing::readFile(output); }

  // The gbak the program runs, held still once it has begun the backup file
  // (stopped: it can neither finish nor write on).
  std::optional<Proc> holdGbakMidBackup() {
    auto deadline = Clock::now() + 120s;
    while (Clock::now() < deadline) {
      for (const auto& proc : descendants(pid)) {
        if (commandOf(proc.pid).starts_with("/usr/bin/gbak -b ")) {
          if (auto held = holdOnceWriting(proc)) return held;
        }
      }
      std::this_thread::sleep_for(1ms);
    }
    ADD_FAILURE() << "gbak was never seen running the backup; output:\n" << printed();
    return std::nullopt;
  }

  // Lets gbak run in steps of a millisecond until the backup file exists.
  std::optional<Proc> holdOnceWriting(const Proc& gbak) {
    auto deadline = Clock::now() + 60s;
    while (Clock::now() < deadline && stillRuns(gbak)) {
      ::kill(gbak.pid, SIGSTOP);
      for (const auto& file : filesUnder(workRoot)) {
        if (file.ends_with("/EMPRESA.FBK")) return gbak;
      }
      ::kill(gbak.pid, SIGCONT);
      std::this_thread::sleep_for(1ms);
    }
    return std::nullopt;
  }

  testing::TestDir work, received;
  testing::StandinPage standin;
  testing::EnvGuard env;
  std::string programDir, program, browser, dbFolder, db, workRoot, output;
  pid_t pid = -1;
  std::optional<int> exitCode;
};

TEST_F(InterruptedJobTest, AStopRequestDuringTheBackupCancelsTheJobAndCleansUp) {
  const struct {
    int signal;
    int code;
  } cases[] = {{SIGINT, 130}, {SIGTERM, 143}};
  for (const auto& c : cases) {
    SCOPED_TRACE(strsignal(c.signal));
    fs::remove_all(workRoot);
    exitCode.reset();
    start({"--copiar", db});
    auto gbak = holdGbakMidBackup();
    ASSERT_TRUE(gbak);
    ASSERT_EQ(::kill(pid, c.signal), 0);

    auto code = wait(60s);
    ASSERT_TRUE(code) << "the program did not end; output:\n" << printed();
    EXPECT_EQ(*code, c.code) << printed();
    EXPECT_TRUE(survivors({*gbak}, 10s).empty()) << "gbak runs on";
    EXPECT_TRUE(printed().ends_with("\nERRO: falha no backup: operação cancelada\n")) << printed();
    // The backup file is gone: only the job log is left (and the empty run folder).
    auto left = filesUnder(workRoot);
    ASSERT_EQ(left.size(), 1u) << ::testing::PrintToString(left);
    EXPECT_TRUE(left[0].starts_with("log_")) << left[0];
  }
}

TEST_F(InterruptedJobTest, KilledDuringTheBackupItsGbakDiesWithIt) {
  start({"--copiar", db});
  auto gbak = holdGbakMidBackup();
  ASSERT_TRUE(gbak);
  auto children = descendants(pid);
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  ASSERT_EQ(wait(30s), 128 + SIGKILL);
  EXPECT_EQ(survivors(children, 10s), std::vector<pid_t>{}) << "processes of the job left running";
}

TEST_F(InterruptedJobTest, KilledDuringTheUploadItsBrowserDiesWithIt) {
  settings("stall=50");  // the upload goes half-way and waits there
  start({"--copiar", db});
  auto deadline = Clock::now() + 180s;
  while (printed().find("\nClicando em Upload...\n") == std::string::npos) {
    ASSERT_LT(Clock::now(), deadline) << "the upload never started; output:\n" << printed();
    ASSERT_FALSE(wait(0s)) << "the program ended early; output:\n" << printed();
    std::this_thread::sleep_for(50ms);
  }
  auto children = descendants(pid);
  std::size_t browsers = 0;
  for (const auto& child : children) browsers += commandOf(child.pid).find("navegador-") != std::string::npos;
  ASSERT_GT(browsers, 0u) << "no browser with the job's profile among the program's children";

  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  ASSERT_EQ(wait(30s), 128 + SIGKILL);
  EXPECT_EQ(survivors(children, 20s), std::vector<pid_t>{}) << "processes of the job left running";
  for (const auto& proc : allProcs()) {
    if (proc.state == 'Z') continue;
    EXPECT_EQ(commandOf(proc.pid).find(work / "perfis"), std::string::npos) << commandOf(proc.pid);
  }
}

TEST_F(InterruptedJobTest, AClosedOutputDoesNotStopTheJob) {
  start({"--copiar", db, "Padaria"}, /*closedPipe=*/true);
  auto code = wait(300s);
  ASSERT_TRUE(code) << "the program did not end";
  EXPECT_EQ(*code, 0);
  auto files = standin.received()["files"];
  ASSERT_EQ(files.size(), 1u) << files.dump();
  // Nothing of the job is left but its log.
  auto left = filesUnder(workRoot);
  ASSERT_EQ(left.size(), 1u) << ::testing::PrintToString(left);
  EXPECT_TRUE(left[0].starts_with("log_")) << left[0];
}

}  // namespace
}  // namespace quillmore
