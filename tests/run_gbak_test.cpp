/*
 * Tests runGbak against the program at fakeGbakPath(), whose arguments act as a script of steps:
 * print to standard output or error, set the exit code, save its pid, start a grandchild, grow a
 * file, pause or hang. Table tests check how the exit code and the output together become success
 * or an error text. Other tests fire a CancelSignal from another thread, or set a GbakProgress
 * watch, and then use processGone to check that both gbak and the grandchild it started are gone.
 * Runs that may block go on std::async with wait_for deadlines, so a hang fails the test instead
 * of stalling it.
 */
#include "run_gbak.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "fake_gbak.h"
#include "sys.h"
#include "test_dir.h"
#include "test_platform.h"

namespace quillmore {
namespace {

using namespace std::chrono_literals;
using testing::fakeGbakPath;

TEST(RunGbak, ExitCodeAndOutputDecideTheOutcome) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    // Holds the exact error text expected, or nullopt when the run must succeed.
    std::optional<std::string> error;  // nothing: success
  };
  // Exit 0 fails only when the output holds "error" in any case, even inside a word as in
  // "TERRORS". The error text is both streams in the order written, trimmed at both ends. A
  // nonzero exit fails with the trimmed output, or with "exit status N" when that output is empty
  // or only white space, as with " \n\t".
  const Case cases[] = {
      {"quiet success", {}, std::nullopt},
      {"success with output", {"out", "gbak: backup concluído\n"}, std::nullopt},
      {"exit 0, error on stdout", {"out", "  gbak: error while reading\n\n"}, "gbak: error while reading"},
      {"exit 0, mixed case on stderr", {"out", "linha 1\n", "err", "Some ErRoR Here\r\n"},
       "linha 1\nSome ErRoR Here"},
      {"exit 0, inside a word", {"out", "no TERRORS"}, "no TERRORS"},
      {"exit 1, no output", {"exit", "1"}, "exit status 1"},
      {"exit 1, only white space", {"out", " \n\t", "exit", "1"}, "exit status 1"},
      {"exit 3, both streams", {"out", "primeira\n", "err", "segunda\n", "out", "terceira", "exit", "3"},
       "primeira\nsegunda\nterceira"},
      {"exit 2, nothing about errors", {"err", "I/O: arquivo em uso", "exit", "2"}, "I/O: arquivo em uso"},
  };
  for (const auto& c : cases) {
    // A freshly built CancelSignal is never fired, so only the script decides the outcome.
    auto status = runGbak(CancelSignal(), fakeGbakPath(), c.args);
    if (!c.error) {
      EXPECT_TRUE(status) << c.name << ": " << status.error().text();
      continue;
    }
    // An ASSERT in the loop ends the whole test at the first case that wrongly succeeds, since
    // reading error() afterwards needs a failure.
    ASSERT_FALSE(status) << c.name;
    EXPECT_EQ(status.error().text(), *c.error) << c.name;
    // An output-driven failure must stay apart from a cancellation.
    EXPECT_FALSE(status.error().isCanceled()) << c.name;
  }
}

TEST(RunGbak, MegabytesOfOutputBecomeTheWholeError) {
  // "big 6" writes 6 MiB of bigOutputByte(i) before the stderr text, so this checks that the error
  // text is not cut short.
  auto status =
      runGbak(CancelSignal(), fakeGbakPath(), {"big", "6", "err", "\n fim \n", "exit", "1"});
  ASSERT_FALSE(status);
  const std::string& text = status.error().text();
  // 6 << 20 = 6,291,456 bytes.
  const std::size_t size = std::size_t{6} << 20;
  // The "+ 5" is "\n fim \n" after trimming: the leading newline sits inside the text and stays,
  // while the trailing space and newline go, leaving 5 bytes.
  ASSERT_EQ(text.size(), size + 5);
  for (std::size_t i = 0; i < size; ++i) {
    ASSERT_EQ(text[i], testing::bigOutputByte(i)) << "at byte " << i;
  }
  EXPECT_EQ(text.substr(size), "\n fim");
}

TEST(RunGbak, MissingProgramGivesTheStartFailure) {
  testing::TestDir dir;
  std::string missing = dir / testing::executableName("gbak");
  // The TestDir is new, so nothing exists at this path and the start itself fails.
  auto status = runGbak(CancelSignal(), missing, {"-b"});
  ASSERT_FALSE(status);
  std::string prefix = "não foi possível iniciar " + missing + ": ";
  // Only the prefix is compared, because the reason after ": " comes from the system.
  EXPECT_EQ(status.error().text().substr(0, prefix.size()), prefix) << status.error().text();
}

TEST(RunGbak, CancellationKillsGbakAndWhatItStarted) {
  testing::TestDir dir;
  std::string pids = dir / "pids.txt";
  CancelSignal ctx;
  auto run = std::async(std::launch::async, [&] {
    // The script saves "pid N" and "grandchild M" lines to pids, prints "error", then never ends
    // on its own.
    return runGbak(ctx, fakeGbakPath(), {"save", pids, "pid", "grandchild", "out", "error", "hang"});
  });

  // Fire once both processes are known to run.
  std::string saved;
  auto deadline = std::chrono::steady_clock::now() + 20s;
  // Waits for the newline after the grandchild line, so the number read later is complete and not
  // half written.
  auto running = [&saved] {
    auto at = saved.find("grandchild ");
    return at != std::string::npos && saved.find('\n', at) != std::string::npos;
  };
  while (!running()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the fake never started: " << saved;
    std::this_thread::sleep_for(10ms);
    saved = testing::readFile(pids);
  }
  ctx.fire();

  // A run that never returns means the kill did not reach gbak.
  ASSERT_EQ(run.wait_for(20s), std::future_status::ready) << "gbak was not killed";
  auto status = run.get();
  ASSERT_FALSE(status);
  // The cancellation message replaces the "error" the script printed.
  EXPECT_EQ(status.error().text(), "operação cancelada");
  EXPECT_TRUE(status.error().isCanceled());

  // The offset 4 skips "pid " and the offset 11 skips "grandchild ".
  long long pid = std::stoll(saved.substr(saved.find("pid ") + 4));
  long long grandchild = std::stoll(saved.substr(saved.find("grandchild ") + 11));
  EXPECT_TRUE(testing::processGone(pid, 10s));
  EXPECT_TRUE(testing::processGone(grandchild, 10s));
}

TEST(RunGbak, AFiredSignalStartsNothing) {
  testing::TestDir dir;
  std::string marker = dir / "ran.txt";
  CancelSignal ctx;
  // The signal is fired before the call, so the run must refuse to start at all.
  ctx.fire();
  auto status = runGbak(ctx, fakeGbakPath(), {"save", marker, "out", "ran"});
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().text(), "operação cancelada");
  // The marker file would exist had the script run its "save" step.
  EXPECT_FALSE(std::filesystem::exists(toPath(marker)));
}

TEST(RunGbak, LeftoverChildOfAFinishedGbakIsEnded) {
  // gbak itself ends, but something it started keeps the output open: the
  // run must not wait for it, and must not leave it running.
  testing::TestDir dir;
  std::string pids = dir / "pids.txt";
  auto run = std::async(std::launch::async, [&] {
    // Exit 0 and output without "error", so this run must succeed once gbak itself ends.
    return runGbak(CancelSignal(), fakeGbakPath(), {"save", pids, "grandchild", "out", "feito"});
  });
  // The grandchild outlives gbak; a run still waiting on it would miss this deadline.
  ASSERT_EQ(run.wait_for(20s), std::future_status::ready) << "waited for the grandchild";
  EXPECT_TRUE(run.get());
  std::string saved = testing::readFile(pids);
  ASSERT_NE(saved.find("grandchild "), std::string::npos) << saved;
  EXPECT_TRUE(testing::processGone(std::stoll(saved.substr(saved.find("grandchild ") + 11)), 10s));
}

TEST(RunGbak, AFileThatStopsGrowingEndsGbak) {
  // gbak writes its file and then stops (a locked file, a share that no
  // longer answers): after the limit without growth it is ended, with what
  // it started, and the error names the file and the time.
  struct Case {
    const char* name;
    std::vector<std::string> steps;  // "@" is the watched file
  };
  // The three cases cover growth then silence, no file at all, and growth too small to keep going.
  const Case cases[] = {
      {"stops after writing", {"grow", "@", "4096", "hang"}},
      {"never creates the file", {"hang"}},
      {"writes a little, then stops", {"grow", "@", "1", "grow", "@", "1", "hang"}},
  };
  for (const auto& c : cases) {
    testing::TestDir dir;
    std::string watched = dir / "EMPRESA.FBK";
    std::string pids = dir / "pids.txt";
    std::vector<std::string> args = {"save", pids, "pid", "grandchild"};
    // Swaps every "@" for the watched file's full path.
    for (const auto& step : c.steps) args.push_back(step == "@" ? watched : step);
    // Long enough for the stand-in to start its grandchild first, even under Wine.
    auto run = std::async(std::launch::async, [&] {
      // The limit is 5s; the 50s wait below leaves room for slow starts before growth stops being
      // checked.
      return runGbak(CancelSignal(), fakeGbakPath(), args, GbakProgress{watched, 5s});
    });
    ASSERT_EQ(run.wait_for(50s), std::future_status::ready) << c.name << ": gbak was waited for without end";
    auto status = run.get();
    ASSERT_FALSE(status) << c.name;
    // The message gives the limit as "5s" and the file by its name only, not its folder.
    EXPECT_EQ(status.error().text(), "o gbak ficou 5s sem progresso (EMPRESA.FBK não cresceu)") << c.name;
    EXPECT_FALSE(status.error().isCanceled()) << c.name;
    std::string saved = testing::readFile(pids);
    ASSERT_NE(saved.find("grandchild "), std::string::npos) << c.name << ": " << saved;
    // Both gbak and its grandchild must be ended when the limit is reached, not only gbak.
    EXPECT_TRUE(testing::processGone(std::stoll(saved.substr(saved.find("pid ") + 4)), 10s)) << c.name;
    EXPECT_TRUE(testing::processGone(std::stoll(saved.substr(saved.find("grandchild ") + 11)), 10s))
        << c.name;
  }
}

TEST(RunGbak, AGrowingFileKeepsGbakAlivePastTheLimit) {
  // Ten writes 300 ms apart: three seconds in all, far past a limit of one
  // second, but never a second without growth.
  testing::TestDir dir;
  std::string watched = dir / "EMPRESA_COPIA.FDB";
  std::vector<std::string> args;
  for (int i = 0; i < 10; ++i) {
    // The empty string marks where the watched path goes, so each round appends "grow <watched>
    // 512 pause 300".
    for (const char* step : {"grow", "", "512"}) args.push_back(*step ? step : watched);
    args.insert(args.end(), {"pause", "300"});
  }
  auto status = runGbak(CancelSignal(), fakeGbakPath(), args, GbakProgress{watched, 1s});
  EXPECT_TRUE(status) << status.error().text();
  // Ten writes of 512 bytes give 5120 bytes, which shows the run was not cut short.
  EXPECT_EQ(std::filesystem::file_size(toPath(watched)), 5120u);
}

TEST(RunGbak, CancellationEndsAWatchedGbakAtOnce) {
  testing::TestDir dir;
  std::string watched = dir / "EMPRESA.FBK";
  std::string pids = dir / "pids.txt";
  CancelSignal ctx;
  auto run = std::async(std::launch::async, [&] {
    return runGbak(ctx, fakeGbakPath(), {"save", pids, "pid", "grow", watched, "10", "hang"},
                   GbakProgress{watched, std::chrono::minutes(30)});
  });
  auto deadline = std::chrono::steady_clock::now() + 20s;
  // The first full line in pids shows that the script has begun.
  while (testing::readFile(pids).find('\n') == std::string::npos) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the fake never started";
    std::this_thread::sleep_for(10ms);
  }
  ctx.fire();
  // Far below the limit: the watch does not hold the cancellation up.
  ASSERT_EQ(run.wait_for(20s), std::future_status::ready) << "the watch ignored the cancellation";
  auto status = run.get();
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().text(), "operação cancelada");
  std::string saved = testing::readFile(pids);
  // The process is checked as ended, not only the run as returned.
  EXPECT_TRUE(testing::processGone(std::stoll(saved.substr(saved.find("pid ") + 4)), 10s));
}

}  // namespace
}  // namespace quillmore
