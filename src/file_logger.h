// file_logger.h: the job log, a dated file that also hands every line on.
// Each entry is "HH:MM:SS  line\r\n", written in one write, appended to
// "log_YYYY-MM-DD.txt" (the date the log was opened) in the caller's folder.
// The job keeps running when the folder or file cannot be made: its lines
// then reach only the next Logger. Used by one task at a time.
#pragma once

#include <functional>
#include <string>

#include "logger.h"

namespace quillmore {

struct JobLog {
  Logger log;                  // writes the file and forwards to the next Logger
  std::function<void()> close; // closes the file; later lines only go on
};

// Opens the job log in `folder` (created with its parents). `next` gets each
// finished line as text, so a "%" in it is not read again.
JobLog fileLogger(const std::string& folder, Logger next);

// "log_2025-03-07.txt" for that day.
std::string logFileName(const std::tm& day);

}  // namespace quillmore
