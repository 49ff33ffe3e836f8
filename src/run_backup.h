// run_backup.h: the copy stage. Backs the database up with gbak, restores
// the backup into a separate copy, packs the copy into a ZIP and reads the
// ZIP back. Runs on the job's thread; the cancellation signal kills gbak and
// stops the packing.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "cancel.h"
#include "config.h"
#include "error.h"
#include "logger.h"

namespace quillmore {

// What the stage leaves for the job. On failure the fields reached so far
// are filled: no run folder before it was made, no ZIP size until success.
struct BackupResult {
  std::string runFolder;   // the dated folder inside the work folder
  std::string zipPath;     // full path of the ZIP; the only file left there on success
  std::int64_t dbSize = 0;
  std::int64_t zipSize = 0;
  Status status;
};

// How long gbak may go without its file (the backup file, then the restored
// copy) growing before it is taken for stuck and ended.
inline constexpr std::chrono::milliseconds kGbakStallLimit = std::chrono::minutes(30);

// Reads GbakPath, User, Password and Client from `config`. The backup file
// and the restored copy are deleted whatever happens; the ZIP is deleted
// when packing or verifying fails.
BackupResult RunBackup(const CancelSignal& ctx, const std::string& dbPath, const Logger& log,
                       Config config, std::chrono::milliseconds gbakStallLimit = kGbakStallLimit);

}  // namespace quillmore
