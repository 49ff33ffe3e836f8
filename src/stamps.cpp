/*
 * Formats a std::tm as zero-padded texts; the stamps use dashes, not colons, between time fields.
 */
#include "stamps.h"

#include <fmt/format.h>

#include "sys.h"

namespace quillmore {

std::tm localNow() { return localTime(std::time(nullptr)); }

std::string dateText(const std::tm& t) {
  // std::tm counts years from 1900 and months from 0: tm_year 125, tm_mon 2 print as 2025-03.
  return fmt::format("{:04}-{:02}-{:02}", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
}

std::string timeOfDayText(const std::tm& t) {
  return fmt::format("{:02}:{:02}:{:02}", t.tm_hour, t.tm_min, t.tm_sec);
}

std::string runStamp(const std::tm& t) {
  return fmt::format("{}_{:02}-{:02}-{:02}", dateText(t), t.tm_hour, t.tm_min, t.tm_sec);
}

std::string minuteStamp(const std::tm& t) {
  return fmt::format("{}_{:02}-{:02}", dateText(t), t.tm_hour, t.tm_min);
}

}  // namespace quillmore
