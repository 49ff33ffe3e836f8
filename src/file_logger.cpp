/*
 * Opens the log file once, named for the date at opening, and returns a Logger that stamps each
 * line with the time of day and appends it. Every line, including those that reach no file, is
 * passed on to next.
 */
#include "file_logger.h"

#include <memory>

#include "stamps.h"
#include "sys.h"

namespace quillmore {

std::string logFileName(const std::tm& day) { return "log_" + dateText(day) + ".txt"; }

JobLog fileLogger(const std::string& folder, Logger next) {
  createDirs(folder);
  std::shared_ptr<AppendFile> file =
      openAppend(fromPath(toPath(folder) / logFileName(localNow())));
  // Both lambdas share this holder, so close() resetting it makes every copy of the Logger skip
  // the file.
  auto holder = std::make_shared<std::shared_ptr<AppendFile>>(std::move(file));

  Logger log([holder, next = std::move(next)](const std::string& line) {
    if (*holder) {
      std::string entry = timeOfDayText(localNow());
      entry += "  ";
      entry += line;
      entry += "\r\n";
      (*holder)->write(entry);  // a failed write loses the line in the file only
    }
    next.line(line);
  });
  return JobLog{std::move(log), [holder] { holder->reset(); }};
}

}  // namespace quillmore
