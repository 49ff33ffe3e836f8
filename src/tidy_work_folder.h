// tidy_work_folder.h: removes what interrupted runs left behind. A job that
// was killed, or a machine that lost power, can leave a backup file or a
// restored copy in a run folder, and a browser profile folder; nothing else
// would ever delete them. ZIPs are never touched: one may be the only copy
// of a night's backup waiting for a resend.
#pragma once

#include <chrono>
#include <string>

#include "logger.h"

namespace quillmore {

// How old a leftover must be before it is removed: a job runs for hours at
// most, so nothing of a running job is ever this old.
inline constexpr std::chrono::hours kLeftoverAge{24};

// In `workRoot` (the work folder; may be empty or missing), in each run
// folder (a folder named like "2025-03-07_14-05-09") whose name is older than
// kLeftoverAge: deletes the backup files (*.FBK) and restored copies
// (*_COPIA.FDB) last written before that age, then the run folder itself when
// it is left empty. In `profileBase` (may be empty): deletes the browser
// profile folders ("navegador-" and digits) unchanged for that age. Logs one
// line for each thing removed and one for each that could not be; never
// fails the job, and never follows a link out of the two folders.
void tidyWorkFolder(const std::string& workRoot, const std::string& profileBase, const Logger& log);

}  // namespace quillmore
