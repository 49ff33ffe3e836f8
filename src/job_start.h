// job_start.h: the opening lines of every job's log, the same for the
// command line and the window: which program wrote the log, and which keys
// of the settings file were not understood (the job goes on without them).
#pragma once

#include <string>

#include "config.h"
#include "logger.h"

namespace quillmore {

// The version this program was built from ("0.0.0-12-gabc1234", "1.2.0").
std::string programVersion();

// Logs "copia-quillmore <version>", then one line for each unknown key of
// the settings file.
void logJobStart(const Logger& log, const Config& config);

}  // namespace quillmore
