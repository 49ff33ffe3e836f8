/*
 * Formats byte counts and elapsed times into the short texts of the progress lines.
 */
#include "human.h"

#include <fmt/format.h>
#include <fmt/printf.h>

namespace quillmore {

std::string human(std::int64_t bytes) {
  if (bytes < 1024) return fmt::sprintf("%d B", bytes);
  static constexpr char kUnits[] = "KMGTPE";
  std::int64_t quotient = bytes / 1024;
  double unitSize = 1024.0;
  int unit = 0;
  // The unit is picked by whole divisions: 1536 gives quotient 1, so "1.5 KB"; an int64 can be
  // divided at most six times before dropping below 1024, so the index stays within "KMGTPE".
  while (quotient >= 1024) {
    quotient /= 1024;
    unitSize *= 1024.0;
    ++unit;
  }
  return fmt::sprintf("%.1f %cB", static_cast<double>(bytes) / unitSize, kUnits[unit]);
}

std::string formatDuration(std::chrono::nanoseconds elapsed) {
  using namespace std::chrono;
  if (elapsed < nanoseconds::zero()) elapsed = nanoseconds::zero();
  // Round to the nearest second, halves up.
  std::int64_t total = duration_cast<seconds>(elapsed + milliseconds(500)).count();
  std::int64_t hours = total / 3600;
  // Example: 3725 s gives 1 hour, 2 minutes and 5 seconds, printed "1h2m5s".
  std::int64_t minutes = total / 60 % 60;
  std::int64_t secs = total % 60;
  if (hours > 0) return fmt::format("{}h{}m{}s", hours, minutes, secs);
  if (minutes > 0) return fmt::format("{}m{}s", minutes, secs);
  return fmt::format("{}s", secs);
}

std::string since(std::chrono::steady_clock::time_point start) {
  return formatDuration(std::chrono::steady_clock::now() - start);
}

}  // namespace quillmore
