// The command line's result line, in the job log as well as on the console:
// a scheduled run has no console, so the log must say how the job ended.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "cli.h"
#include "file_logger.h"
#include "stamps.h"
#include "sys.h"
#include "test_dir.h"

namespace quillmore {
namespace {

TEST(CommandLineResult, AFailedJobWritesItsReasonIntoTheJobLog) {
  testing::TestDir dir;
  std::string dbFolder = dir / "Loja São João";
  std::filesystem::create_directories(toPath(dbFolder));
  std::string missingDb = fromPath(toPath(dbFolder) / "SUMIU.FDB");
  std::string brokenZip = fromPath(toPath(dbFolder) / "vazio.zip");
  testing::writeFile(brokenZip, std::string("PK\x05\x06", 4) + std::string(18, '\0'));

  struct Case {
    std::vector<std::string> args;
    std::string logFolder;  // where the job log is expected
    std::string result;     // the result line
  } cases[] = {
      {{"--copiar", missingDb, "Loja"},
       fromPath(toPath(dbFolder) / "Quillmore-Backups"),
       "ERRO: banco não encontrado: " + missingDb},
      {{"--enviar", brokenZip}, dbFolder, "ERRO: o ZIP está corrompido: ZIP vazio"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::string logPath = fromPath(toPath(c.logFolder) / logFileName(localNow()));
    std::error_code ec;
    std::filesystem::remove(toPath(logPath), ec);
    std::vector<std::string> console;
    CliResult result = runCLI(c.args, Logger([&](const std::string& line) { console.push_back(line); }));
    EXPECT_TRUE(result.handled);
    ASSERT_FALSE(result.status);
    ASSERT_FALSE(console.empty());
    EXPECT_EQ(console.back(), c.result);

    std::string logged = testing::readFile(logPath);
    std::smatch m;
    EXPECT_TRUE(std::regex_search(logged, m, std::regex("(^|\n)\\d\\d:\\d\\d:\\d\\d  ([^\r]*)\r\n$")))
        << logged;
    EXPECT_EQ(m[2].str(), c.result) << logged;
  }
}

}  // namespace
}  // namespace quillmore
