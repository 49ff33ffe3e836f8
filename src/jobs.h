// jobs.h: the two jobs both faces of the program run.
// RunFull copies, verifies and sends a database, then removes the local ZIP;
// RunResend verifies and sends a ZIP that is kept. Both run on the caller's
// thread and report through the job's Logger.
#pragma once

#include <string>

#include "cancel.h"
#include "config.h"
#include "error.h"
#include "logger.h"

namespace quillmore {

struct FullJobResult {
  std::string preservedZip;  // the ZIP kept after a failed upload; empty otherwise
  Status status;
};

FullJobResult RunFull(const CancelSignal& ctx, const std::string& dbPath, const Logger& log,
                      Config config);

Status RunResend(const CancelSignal& ctx, const std::string& zipPath, const Logger& log,
                 Config config);

}  // namespace quillmore
