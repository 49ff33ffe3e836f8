/*
 * Tests fileLogger, which turns a Logger into a JobLog: each line goes on unchanged to the next
 * logger and, when the day's file in the given folder can be made, is appended there with a time
 * stamp, two blanks and CRLF. The cases cover formatting, appending across jobs, creating missing
 * accented folders, a folder that cannot be made, lines after close(), and the file name for a
 * given day.
 */
#include "file_logger.h"

#include <gtest/gtest.h>

#include <regex>
#include <vector>

#include "stamps.h"
#include "sys.h"
#include "test_dir.h"

namespace quillmore {
namespace {

// Collects, in order, each line the job forwards to the next logger.
struct Recorder {
  std::vector<std::string> lines;
  Logger logger() {
    return Logger([this](const std::string& line) { lines.push_back(line); });
  }
};

// Builds the name from localNow(), matching the day's file the logger writes.
std::string todaysLog(const std::string& folder) {
  return fromPath(toPath(folder) / logFileName(localNow()));
}

TEST(FileLogger, WritesStampedCrLfEntriesAndForwards) {
  testing::TestDir dir;
  Recorder next;
  JobLog job = fileLogger(dir.path(), next.logger());
  // printf-style: "%s" and "%d" are filled in before the line is forwarded and stamped.
  job.log("1/4 Gerando backup (gbak) de %s (%s)...", "C:\\banco.fdb", "1.5 MB");
  job.log("   compactando... %d%%", 40);
  job.log.line("ERRO: falha\n\nO ZIP foi preservado em:\nC:\\x.zip");
  job.close();

  EXPECT_EQ(next.lines, (std::vector<std::string>{
                            "1/4 Gerando backup (gbak) de C:\\banco.fdb (1.5 MB)...",
                            "   compactando... 40%",
                            "ERRO: falha\n\nO ZIP foi preservado em:\nC:\\x.zip"}));
  std::string content = testing::readFile(todaysLog(dir.path()));
  std::regex entries(
      "\\d\\d:\\d\\d:\\d\\d  1/4 Gerando backup \\(gbak\\) de C:\\\\banco.fdb \\(1.5 MB\\)...\r\n"
      "\\d\\d:\\d\\d:\\d\\d     compactando... 40%\r\n"
      // A multi-line text is one entry: one stamp, inner breaks unchanged.
      "\\d\\d:\\d\\d:\\d\\d  ERRO: falha\n\nO ZIP foi preservado em:\nC:\\\\x.zip\r\n");
  EXPECT_TRUE(std::regex_match(content, entries)) << content;
}

TEST(FileLogger, PercentSignReachesTheNextLoggerUnchanged) {
  testing::TestDir dir;
  Recorder next;
  JobLog job = fileLogger(dir.path(), next.logger());
  // The filled-in text holds "%" signs and conversions; they must not be formatted a second time
  // on the way on.
  job.log("%s", "100% pronto %d %s");
  job.close();
  ASSERT_EQ(next.lines.size(), 1u);
  EXPECT_EQ(next.lines[0], "100% pronto %d %s");
}

TEST(FileLogger, AppendsToTheDaysFileAndLeavesOtherDaysAlone) {
  testing::TestDir dir;
  // A past day's file, which must stay byte for byte as written.
  std::string yesterday = dir / "log_2000-01-01.txt";
  testing::writeFile(yesterday, "10:00:00  velho\r\n");
  testing::writeFile(todaysLog(dir.path()), "09:00:00  antes\r\n");

  for (const char* text : {"primeiro job", "segundo job"}) {
    // A default Logger is enough here, since only the file is checked.
    JobLog job = fileLogger(dir.path(), Logger());
    job.log("%s", text);
    job.close();
  }
  EXPECT_EQ(testing::readFile(yesterday), "10:00:00  velho\r\n");
  std::string today = testing::readFile(todaysLog(dir.path()));
  // The earlier line keeps its place, and each job adds exactly one stamped line after it.
  EXPECT_TRUE(std::regex_match(today, std::regex("09:00:00  antes\r\n"
                                                 "\\d\\d:\\d\\d:\\d\\d  primeiro job\r\n"
                                                 "\\d\\d:\\d\\d:\\d\\d  segundo job\r\n")))
      << today;
}

TEST(FileLogger, CreatesMissingFoldersWithAccents) {
  testing::TestDir dir;
  // Three nested folders with non-ASCII names, none existing yet, must all be created.
  std::string folder = dir / "São João/Quillmore-Backups/ação";
  JobLog job = fileLogger(folder, Logger());
  job.log("linha");
  job.close();
  EXPECT_NE(testing::readFile(todaysLog(folder)).find("  linha\r\n"), std::string::npos);
}

TEST(FileLogger, LinesStillFlowWhenTheFileCannotBeMade) {
  testing::TestDir dir;
  // A regular file where the folder should be: neither folder nor log can be made.
  std::string blocker = dir / "arquivo";
  testing::writeFile(blocker, "x");
  Recorder next;
  // "sub" under a regular file cannot be a folder, so no log can be opened, yet both lines still
  // reach the next logger and the blocker keeps its "x".
  JobLog job = fileLogger(fromPath(toPath(blocker) / "sub"), next.logger());
  job.log("linha %d", 1);
  job.log("linha %d", 2);
  job.close();
  EXPECT_EQ(next.lines, (std::vector<std::string>{"linha 1", "linha 2"}));
  EXPECT_EQ(testing::readFile(blocker), "x");
}

TEST(FileLogger, AfterCloseLinesOnlyGoOn) {
  testing::TestDir dir;
  Recorder next;
  JobLog job = fileLogger(dir.path(), next.logger());
  job.log("antes");
  job.close();
  // After close() the line still reaches the next logger, making 2, but never the file.
  job.log("depois");
  EXPECT_EQ(next.lines.size(), 2u);
  EXPECT_EQ(testing::readFile(todaysLog(dir.path())).find("depois"), std::string::npos);
}

TEST(LogFileName, IsNamedAfterTheDay) {
  std::tm day{};
  day.tm_year = 2025 - 1900;
  // tm_mon counts from 0, so 2 is March; tm_year counts from 1900.
  day.tm_mon = 2;
  day.tm_mday = 7;
  EXPECT_EQ(logFileName(day), "log_2025-03-07.txt");
}

}  // namespace
}  // namespace quillmore
