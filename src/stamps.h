// stamps.h: local date and time as they appear in file names and log lines.
#pragma once

#include <ctime>
#include <string>

namespace quillmore {

// The local calendar time now.
std::tm localNow();

// "2025-03-07"
std::string dateText(const std::tm& t);
// "14:05:09", the stamp in front of every log line.
std::string timeOfDayText(const std::tm& t);
// "2025-03-07_14-05-09", the name of a run folder.
std::string runStamp(const std::tm& t);
// "2025-03-07_14-05", the time in a ZIP's name.
std::string minuteStamp(const std::tm& t);

}  // namespace quillmore
