// The command line around its jobs: what it makes of a job that throws, and
// the cancellation signal it hands on. The jobs are replaced by small ones.
#include "cli.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "sys.h"
#include "test_dir.h"

namespace quillmore {
namespace {

// Keeps every line the Logger receives, so a test can check the last one printed.
struct Console {
  std::vector<std::string> lines;
  Logger logger() {
    return Logger([this](const std::string& line) { lines.push_back(line); });
  }
};

// Both jobs run `body`.
CliJobs jobsRunning(std::function<Status(const CancelSignal&)> body) {
  // The path, logger and config arguments are ignored, so body sees only the signal runCLI passes
  // on.
  return {[body](const CancelSignal& ctx, const std::string&, const Logger&, Config) { return body(ctx); },
          [body](const CancelSignal& ctx, const std::string&, const Logger&, Config) { return body(ctx); }};
}

TEST(CommandLineJobs, AnExceptionEscapingAJobBecomesItsError) {
  struct Case {
    const char* name;
    std::function<Status(const CancelSignal&)> body;
    std::string error;
  };
  // One body throws a std::exception, whose what() follows "erro inesperado: "; the other throws
  // an int, which leaves the bare prefix.
  const Case cases[] = {
      {"standard exception",
       [](const CancelSignal&) -> Status { throw std::runtime_error("vetor fora do limite"); },
       "erro inesperado: vetor fora do limite"},
      {"anything else", [](const CancelSignal&) -> Status { throw 7; }, "erro inesperado"},
  };
  testing::TestDir dir;
  for (const auto& c : cases) {
    // Both commands are tried, since each reaches a different job slot.
    for (const char* command : {"--copiar", "--enviar"}) {
      SCOPED_TRACE(std::string(c.name) + " " + command);
      Console console;
      CliResult result;
      // The database path need not exist, because the replaced job never opens it; ASSERT_NO_THROW
      // shows runCLI catches what the job throws.
      ASSERT_NO_THROW(result = runCLI({command, dir / "dados/EMPRESA.FDB"}, console.logger(), CancelSignal(),
                                      jobsRunning(c.body)));
      // A command that ran counts as handled even when its status is a failure.
      EXPECT_TRUE(result.handled);
      ASSERT_FALSE(result.status);
      EXPECT_EQ(result.status.error().text(), c.error);
      ASSERT_FALSE(console.lines.empty());
      // The failure is printed last, as "ERRO: " before the error text.
      EXPECT_EQ(console.lines.back(), "ERRO: " + c.error);
    }
  }
}

TEST(CommandLineJobs, TheJobGetsTheCommandLinesSignal) {
  testing::TestDir dir;
  CancelSignal stop;
  // The signal is fired before runCLI starts, so the job sees it fired only if runCLI passes on
  // this signal or one that follows it.
  stop.fire();  // as a stop request before the job looked
  bool sawFired = false;
  Console console;
  auto result = runCLI({"--copiar", dir / "EMPRESA.FDB"}, console.logger(), stop,
                       jobsRunning([&](const CancelSignal& ctx) -> Status {
                         sawFired = ctx.fired();
                         return fail("operação cancelada");
                       }));
  EXPECT_TRUE(sawFired);
  EXPECT_TRUE(result.handled);
  EXPECT_EQ(console.lines.back(), "ERRO: operação cancelada");
}

}  // namespace
}  // namespace quillmore
