/*
 * On POSIX, both startProcess with lowPriority and runGbak must raise the child's nice value,
 * which the child reads back and prints itself.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <string>

#include "cancel.h"
#include "fake_gbak.h"
#include "child_process.h"
#include "run_gbak.h"

namespace quillmore {
namespace {

// Gives the nice value the child should report: the caller's own, or ten more capped at 19 when
// low. An own value of 0 gives "nice=10", and one of 15 gives "nice=19".
std::string expectedNice(bool low) {
  int own = ::getpriority(PRIO_PROCESS, 0);
  return "nice=" + std::to_string(low ? std::min(own + 10, 19) : own);
}

TEST(ProcessPosix, LowPriorityRaisesNiceByTen) {
  for (bool low : {false, true}) {
    ProcessOptions options;
    options.program = testing::fakeGbakPath();
    options.args = {"startinfo"};
    options.lowPriority = low;
    auto child = startProcess(options);
    ASSERT_TRUE(child) << child.error().text();
    std::string out;
    char buffer[256];
    // Reads until read reports 0 bytes, the end of the output.
    for (;;) {
      auto n = (*child)->read(buffer, sizeof buffer);
      ASSERT_TRUE(n);
      if (*n == 0) break;
      out.append(buffer, *n);
    }
    EXPECT_EQ(out, expectedNice(low) + "\n") << "lowPriority=" << low;
  }
}

TEST(RunGbakPosix, GbakRunsAtLowPriority) {
  // Exit 0 with "error" in the output hands the output back as the error.
  auto status = runGbak(CancelSignal(), testing::fakeGbakPath(), {"startinfo", "out", "error"});
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().text(), expectedNice(true) + "\nerror");
}

}  // namespace
}  // namespace quillmore
