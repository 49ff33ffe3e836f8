// zip_file.h: packing one file into a new ZIP with progress lines and
// cancellation (zipFile), and the reader wrapper that reports the progress
// (progressReader). Called on the job's thread, which reads the file, logs
// and writes the ZIP; the Deflate work runs on every core meanwhile
// (parallel_deflate.h). The cancellation signal is only read here.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "cancel.h"
#include "error.h"
#include "file_io.h"
#include "logger.h"

namespace quillmore {

// The error a packing stopped by the job's signal ends with.
Error packingCanceled();

// Wraps the source file while it is copied into the ZIP: stops when the
// signal has fired and logs "   compactando... N%" each time another `step`
// percent of `total` has been read (never 0% or 100%).
struct progressReader {
  File* r = nullptr;
  std::int64_t total = 0;
  std::int64_t done = 0;
  CancelSignal ctx;
  Logger log;
  int step = 10;
  int lastPct = 0;

  // Reads into `buffer`; 0 bytes at the end of the source.
  Result<std::size_t> Read(std::span<unsigned char> buffer);
};

// Packs `source` into a new ZIP at `zipPath` (replacing any file there) with
// one Deflate entry named like the source without its folder, and forces the
// ZIP to the disk before returning. Exactly the size the source had at the
// start is packed: a source that grows or shrinks meanwhile fails. On failure the half-written ZIP is left
// for the caller to delete; it holds no central directory.
Status zipFile(const CancelSignal& ctx, const std::string& source, const std::string& zipPath,
               const Logger& log);

}  // namespace quillmore
