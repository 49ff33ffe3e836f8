// upload.h: sends one ZIP to the file-request page by driving Chrome or Edge
// over the DevTools protocol, and follows the page until the service
// confirms it. Runs on the job's thread; the cancellation signal ends the
// browser. Never changes or removes the ZIP.
#pragma once

#include <chrono>
#include <string>

#include "cancel.h"
#include "config.h"
#include "error.h"
#include "logger.h"

namespace quillmore {

// Time limits of the upload that are not settings.
struct UploadLimits {
  // Opening the page until its upload block and its file input are there.
  std::chrono::nanoseconds pageLoad = std::chrono::seconds(90);
};

// No error means the service confirmed the upload.
Status Upload(const CancelSignal& ctx, const std::string& zipPath, const Logger& log, Config config,
              const UploadLimits& limits = {});

}  // namespace quillmore
