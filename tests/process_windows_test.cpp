#include <gtest/gtest.h>

#include <string>

#include "cancel.h"
#include "fake_gbak.h"
#include "child_process.h"
#include "run_gbak.h"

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

TEST(RunGbakWindows, GbakRunsHiddenAtBelowNormalPriority) {
  // Exit 0 with "error" in the output hands the output back as the error.
  auto status = runGbak(CancelSignal(), testing::fakeGbakPath(), {"startinfo", "out", "error"});
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().text(), "window=hidden priority=below-normal\nerror");
}

}  // namespace
}  // namespace quillmore
