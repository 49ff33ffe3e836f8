/*
 * Drives ChildProcess through startProcess with the program at fakeGbakPath(), whose arguments
 * name the steps it takes. Output is read through the single read call until it returns 0, and
 * then wait or waitFor gives the exit code. The tests check that kill and destruction end the
 * whole process tree, and that arguments and program paths arrive unchanged.
 */
#include "child_process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "fake_gbak.h"
#include "sys.h"
#include "test_dir.h"
#include "test_platform.h"

namespace quillmore {
namespace {

using namespace std::chrono_literals;
using testing::fakeGbakPath;

// Starts the program with args, by default the one at fakeGbakPath(). A start failure is recorded
// as a test failure and yields nullptr, so callers ASSERT on the pointer.
std::unique_ptr<ChildProcess> startFake(std::vector<std::string> args,
                                        const std::string& program = fakeGbakPath()) {
  ProcessOptions options;
  options.program = program;
  options.args = std::move(args);
  auto child = startProcess(options);
  EXPECT_TRUE(child) << child.error().text();
  return child ? std::move(*child) : nullptr;
}

// The whole output up to its end; nothing when it has not ended within `bound`
// (the child is then killed, so the reading thread can finish).
std::optional<std::string> readAll(ChildProcess& child, std::chrono::milliseconds bound = 20s) {
  // Reading runs on its own thread so that the wait below can give up. A read error or 0 bytes
  // ends the loop, and whatever came before it is returned.
  auto reading = std::async(std::launch::async, [&child] {
    std::string out;
    char buffer[16384];
    for (;;) {
      auto n = child.read(buffer, sizeof buffer);
      if (!n || *n == 0) return out;
      out.append(buffer, *n);
    }
  });
  // The thread must have finished before this returns, because its lambda holds a reference to
  // child. That is why wait() follows the kill.
  if (reading.wait_for(bound) != std::future_status::ready) {
    child.kill();
    reading.wait();
    return std::nullopt;
  }
  return reading.get();
}

// Reads until the output holds a whole line starting with `prefix` and gives
// the rest of that line ("" when the output ended first).
std::string readLineStarting(ChildProcess& child, std::string& seen, const std::string& prefix) {
  // A match whose line has no newline yet is not used: more output is read and the search starts
  // again from the beginning of seen. For example, seen "pid 12" plus a read of "34\n" gives
  // "1234".
  for (;;) {
    auto at = seen.find(prefix);
    if (at != std::string::npos) {
      auto end = seen.find('\n', at);
      if (end != std::string::npos) return seen.substr(at + prefix.size(), end - at - prefix.size());
    }
    char buffer[4096];
    auto n = child.read(buffer, sizeof buffer);
    if (!n || *n == 0) return {};
    seen.append(buffer, *n);
  }
}

TEST(Process, ExitCodeAndBothStreamsInWriteOrder) {
  struct Case {
    std::vector<std::string> args;
    std::string output;
    int code;
  };
  // Each case gives the steps, the combined output and the exit code. The third case interleaves
  // the two streams to show they arrive as one output in write order.
  const Case cases[] = {
      {{}, "", 0},
      {{"out", "a", "exit", "7"}, "a", 7},
      {{"out", "1 ", "err", "2 ", "out", "3 ", "err", "4", "exit", "200"}, "1 2 3 4", 200},
      {{"err", "só erro\n", "exit", "1"}, "só erro\n", 1},
  };
  for (const auto& c : cases) {
    auto child = startFake(c.args);
    ASSERT_TRUE(child);
    EXPECT_EQ(readAll(*child), c.output);
    auto code = child->wait();
    ASSERT_TRUE(code) << code.error().text();
    EXPECT_EQ(*code, c.code);
    EXPECT_EQ(child->waitFor(0ms), c.code) << "an ended process keeps its code";
  }
}

TEST(Process, MegabytesOfOutputArriveWhole) {
  auto child = startFake({"big", "8", "err", "fim"});
  ASSERT_TRUE(child);
  auto out = readAll(*child);
  ASSERT_TRUE(out);
  // 8 << 20 is 8 MiB (8,388,608 bytes). It is followed by the three bytes of "fim", written to the
  // error stream.
  const std::size_t size = std::size_t{8} << 20;
  ASSERT_EQ(out->size(), size + 3);
  for (std::size_t i = 0; i < size; ++i) {
    ASSERT_EQ((*out)[i], testing::bigOutputByte(i)) << "at byte " << i;
  }
  EXPECT_EQ(out->substr(size), "fim");
  EXPECT_EQ(child->wait().value_or(-1), 0);
}

TEST(Process, KillEndsTheProcessAndEverythingItStarted) {
  auto child = startFake({"pid", "grandchild", "hang"});
  ASSERT_TRUE(child);
  std::string seen;
  long long pid = std::stoll(readLineStarting(*child, seen, "pid "));
  long long grandchild = std::stoll(readLineStarting(*child, seen, "grandchild "));
  // A 200 ms wait that returns nullopt shows that waitFor gives no code while the process still
  // runs.
  EXPECT_EQ(child->waitFor(200ms), std::nullopt) << "still hanging";

  child->kill();
  child->kill();  // a second kill does no harm
  EXPECT_TRUE(child->waitFor(20s));
  // The grandchild shares the output: it ends only when the grandchild is gone too.
  EXPECT_TRUE(readAll(*child)) << "the grandchild still holds the output";
  EXPECT_TRUE(testing::processGone(grandchild, 10s));
  child.reset();
  EXPECT_TRUE(testing::processGone(pid, 10s));
}

TEST(Process, DestroyingARunningProcessKillsItsTree) {
  auto child = startFake({"pid", "grandchild", "hang"});
  ASSERT_TRUE(child);
  std::string seen;
  long long pid = std::stoll(readLineStarting(*child, seen, "pid "));
  long long grandchild = std::stoll(readLineStarting(*child, seen, "grandchild "));
  child.reset();
  EXPECT_TRUE(testing::processGone(pid, 10s));
  EXPECT_TRUE(testing::processGone(grandchild, 10s));
}

TEST(Process, ArgumentsArriveExactlyAsGiven) {
  // The arguments that a command-line quoting step could alter: empty and blank-only ones,
  // embedded quotes, runs of backslashes before a quote or at the end, shell metacharacters, a
  // leading dash and a newline.
  const std::vector<std::string> args = {
      "simples",
      "",
      "com espaço",
      "tab\there",
      "aspas \"dentro\" dela",
      "\"",
      "\\",
      "termina\\",
      "termina com espaço\\",
      "C:\\Program Files\\Firebird\\",
      "\\\\servidor\\pasta\\",
      "barra\\\"aspas",
      "a\\\\\\\"b",
      "  ",
      "São João & Cia; 100% (ç)",
      "-password",
      "linha\nnova",
  };
  std::vector<std::string> steps = {"argv"};
  steps.insert(steps.end(), args.begin(), args.end());
  auto child = startFake(steps);
  ASSERT_TRUE(child);
  std::string expected;
  // The program echoes each argument in brackets on its own line, so an empty or blank-only
  // argument still shows as [] or [  ].
  for (const auto& arg : args) expected += "[" + arg + "]\n";
  EXPECT_EQ(readAll(*child), expected);
  EXPECT_EQ(child->wait().value_or(-1), 0);
}

TEST(Process, ProgramPathWithBlanksAndAccents) {
  testing::TestDir dir;
  std::string folder = dir / "São João dir";
  ASSERT_TRUE(createDirs(folder));
  std::string program = fromPath(toPath(folder) / toPath(testing::executableName("gbák falso")));
  std::filesystem::copy_file(toPath(fakeGbakPath()), toPath(program));

  auto child = startFake({"argv", "ok"}, program);
  ASSERT_TRUE(child);
  EXPECT_EQ(readAll(*child), "[ok]\n");
  EXPECT_EQ(child->wait().value_or(-1), 0);
}

TEST(Process, MissingProgramFailsToStartWithTheReason) {
  testing::TestDir dir;
  std::string missing = dir / testing::executableName("não existe");
  ProcessOptions options;
  options.program = missing;
  auto child = startProcess(options);
  ASSERT_FALSE(child);
  // Only the prefix is fixed. The system's reason after it varies, so the test only requires that
  // something follows.
  std::string prefix = "não foi possível iniciar " + missing + ": ";
  EXPECT_EQ(child.error().text().substr(0, prefix.size()), prefix) << child.error().text();
  EXPECT_GT(child.error().text().size(), prefix.size()) << "the system's reason follows";
}

}  // namespace
}  // namespace quillmore
