// upload.h: sends one ZIP to the file-request page by driving Chrome or Edge
// over the DevTools protocol, and follows the page until the service
// confirms it. Runs on the job's thread; the cancellation signal ends the
// browser. Never changes or removes the ZIP.
#pragma once

#include <string>

#include "cancel.h"
#include "config.h"
#include "error.h"
#include "logger.h"

namespace quillmore {

// No error means the service confirmed the upload.
Status Upload(const CancelSignal& ctx, const std::string& zipPath, const Logger& log, Config config);

}  // namespace quillmore
