/*
 * Windows checks for startProcess's hidden and lowPriority options, read back from the started
 * program's own report. They also check the refusal to start .bat and .cmd files, both directly
 * and through runGbak, which must report the same error. runGbak is shown to start gbak hidden at
 * below-normal priority.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "cancel.h"
#include "fake_gbak.h"
#include "child_process.h"
#include "run_gbak.h"
#include "sys.h"
#include "test_dir.h"
#include "test_platform.h"

namespace quillmore {
namespace {

TEST(ProcessWindows, HiddenWindowAndBelowNormalPriorityWhenAsked) {
  struct Case {
    bool hidden, low;
    std::string report;
  };
  const Case cases[] = {
      {true, true, "window=hidden priority=below-normal\n"},
      {false, false, "window=shown priority=normal\n"},
  };
  for (const auto& c : cases) {
    ProcessOptions options;
    options.program = testing::fakeGbakPath();
    options.args = {"startinfo"};
    options.hidden = c.hidden;
    options.lowPriority = c.low;
    auto child = startProcess(options);
    ASSERT_TRUE(child) << child.error().text();
    std::string out;
    char buffer[256];
    for (;;) {
      auto n = (*child)->read(buffer, sizeof buffer);
      ASSERT_TRUE(n) << n.error().text();
      if (*n == 0) break;
      out.append(buffer, *n);
    }
    EXPECT_EQ(out, c.report);
    EXPECT_EQ((*child)->wait().value_or(-1), 0);
  }
}

// cmd.exe would parse the arguments again: "abc&echo.X" would run a second
// command, a folder "A&B" would split the path. Batch files are never started.
TEST(ProcessWindows, BatchFilesAreRefusedBeforeAnythingRuns) {
  testing::TestDir dir;
  std::string marker = dir / "rodou.txt";
  // The names vary in letter case and some end in a dot or a blank, which Windows drops from a
  // file name. A check on the literal extension alone would miss them.
  for (const char* name : {"gbak.bat", "GBAK.CMD", "gbak.bat.", "gbak.cmd "}) {
    // The script is written as gbak.bat or gbak.cmd, the file each name reaches once case, the
    // trailing dot or the trailing blank is ignored. So the refusal is not simply a missing file.
    std::string script = dir / "gbak.bat";
    if (std::string_view(name).find("cmd") != std::string_view::npos ||
        std::string_view(name).find("CMD") != std::string_view::npos) {
      script = dir / "gbak.cmd";
    }
    // If the script ran, it would write its arguments into the marker file, and the final check
    // looks for that file.
    testing::writeFile(script, "@echo off\r\necho %* > \"" + marker + "\"\r\n");
    std::string program = dir / name;
    ProcessOptions options;
    options.program = program;
    options.args = {"-user", "SYSDBA", "-password", "abc&echo.X", "C:\\Dados\\A&B\\BANCO.FDB"};
    auto child = startProcess(options);
    ASSERT_FALSE(child) << name;
    EXPECT_EQ(child.error().text(), "não foi possível iniciar " + program +
                                        ": arquivos de lote (.bat ou .cmd) não são executados; "
                                        "informe um programa .exe");
    // runGbak with the same program fails with the same text, before anything runs.
    auto status = runGbak(CancelSignal(), program, {"-b", "x.fdb", "x.fbk"});
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().text(), child.error().text());
  }
  EXPECT_FALSE(std::filesystem::exists(toPath(marker))) << "a batch file ran";
}

TEST(RunGbakWindows, GbakRunsHiddenAtBelowNormalPriority) {
  // Exit 0 with "error" in the output hands the output back as the error.
  auto status = runGbak(CancelSignal(), testing::fakeGbakPath(), {"startinfo", "out", "error"});
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().text(), "window=hidden priority=below-normal\nerror");
}

}  // namespace
}  // namespace quillmore
