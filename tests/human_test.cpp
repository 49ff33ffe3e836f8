/*
 * Table-driven checks of human, formatDuration and since: each case pairs an input with the exact
 * text expected, and the input is printed beside any mismatch.
 */
#include "human.h"

#include <gtest/gtest.h>

#include <limits>

namespace quillmore {
namespace {

// Negative sizes stay in bytes. The unit is picked from the raw count, so 1048575 bytes, just
// under 1 MB, stays in KB and rounds up to 1024.0 KB rather than reading 1.0 MB.
TEST(Human, WritesSizesWithTheUnitChosenBeforeRounding) {
  const struct {
    std::int64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {-5, "-5 B"},
      {-1048576, "-1048576 B"},
      {1024, "1.0 KB"},
      {1536, "1.5 KB"},
      {1048575, "1024.0 KB"},
      {1048576, "1.0 MB"},
      {10LL << 30, "10.0 GB"},
      {25LL << 30, "25.0 GB"},
      {20LL << 30, "20.0 GB"},
      {1LL << 40, "1.0 TB"},
      {1LL << 50, "1.0 PB"},
      {std::numeric_limits<std::int64_t>::max(), "8.0 EB"},
  };
  for (const auto& c : cases) EXPECT_EQ(human(c.bytes), c.text) << c.bytes;
}

// 59500 ms rounds up to 60 s and prints as 1m0s, while 59499 ms stays 59s; negative time prints as
// 0s.
TEST(FormatDuration, RoundsHalvesUpAndShowsOnlyNeededUnits) {
  using namespace std::chrono;
  const struct {
    nanoseconds elapsed;
    const char* text;
  } cases[] = {
      {nanoseconds(0), "0s"},
      {milliseconds(499), "0s"},
      {milliseconds(500), "1s"},
      {seconds(45), "45s"},
      {milliseconds(59499), "59s"},
      {milliseconds(59500), "1m0s"},
      {minutes(2), "2m0s"},
      {hours(1) + seconds(7), "1h0m7s"},
      {hours(26) + minutes(3) + seconds(9), "26h3m9s"},
      {seconds(-3), "0s"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatDuration(c.elapsed), c.text) << c.elapsed.count();
}

TEST(Since, MeasuresFromTheGivenInstant) {
  // Halves round up, so "2m0s" holds only while since runs within half a second of this line.
  auto start = std::chrono::steady_clock::now() - std::chrono::minutes(2);
  EXPECT_EQ(since(start), "2m0s");
}

}  // namespace
}  // namespace quillmore
