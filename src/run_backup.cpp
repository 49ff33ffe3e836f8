/*
 * Makes a checked ZIP of a database in four steps: a gbak backup to an FBK, a gbak restore of that
 * FBK into a separate copy, packing the copy, and reading the ZIP back. The order matters: the
 * restore reads the FBK, the packing reads the copy, and the check uses the copy's size. Before
 * these steps the path, gbak's location and free disk space are checked and a dated run folder is
 * made. On each failure the files made so far are deleted and the partly filled result is returned
 * with its status set.
 */
#include "run_backup.h"

#include <filesystem>

#include <fmt/format.h>

#include "backup_names.h"
#include "find_gbak.h"
#include "human.h"
#include "run_gbak.h"
#include "stamps.h"
#include "sys.h"
#include "verify_zip.h"
#include "zip_file.h"

namespace quillmore {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Deletes files that may or may not be there; failures are not reported.
void removeFiles(std::initializer_list<const std::string*> paths) {
  // The error_code form never throws, so a path that was never made is passed over silently.
  for (const std::string* path : paths) {
    std::error_code ec;
    fs::remove(toPath(*path), ec);
  }
}

// The size of a regular file that holds something; nothing otherwise.
std::optional<std::int64_t> nonEmptySize(const std::string& path) {
  std::error_code ec;
  auto size = fs::file_size(toPath(path), ec);
  // A zero-length file counts as absent, so a tool that creates its output but writes nothing is
  // caught.
  if (ec || size == 0) return std::nullopt;
  return static_cast<std::int64_t>(size);
}

BackupResult failed(BackupResult result, std::string text) {
  result.status = fail(std::move(text));
  return result;
}

// Keeps an Error from a callee, such as findGbak's, as it is.
BackupResult failed(BackupResult result, Error error) {
  result.status = fail(std::move(error));
  return result;
}

}  // namespace

BackupResult RunBackup(const CancelSignal& ctx, const std::string& dbPath, const Logger& log,
                       Config config, std::chrono::milliseconds gbakStallLimit) {
  BackupResult result;

  std::error_code ec;
  auto dbStatus = fs::status(toPath(dbPath), ec);
  // Both tests are needed: a missing path can come back as not_found with no error code set.
  if (ec || !fs::exists(dbStatus)) {
    return failed(result, fmt::format("banco não encontrado: {}", dbPath));
  }
  if (fs::is_directory(dbStatus)) {
    return failed(result, "o caminho informado é uma pasta, não um arquivo .FDB");
  }
  auto dbSize = fs::file_size(toPath(dbPath), ec);
  if (ec) return failed(result, fmt::format("banco não encontrado: {}", dbPath));
  result.dbSize = static_cast<std::int64_t>(dbSize);

  auto gbak = findGbak(config);
  if (!gbak) return failed(result, gbak.error());
  log("gbak: %s", *gbak);

  const std::string base = baseName(dbPath);
  const std::string runFolder = fromPath(toPath(WorkRoot(dbPath)) / runStamp(localNow()));
  // An existing folder is not an error here; only a failure to create one is.
  fs::create_directories(toPath(runFolder), ec);
  if (ec) {
    return failed(result, fmt::format("não foi possível criar {}: {}", runFolder, ec.message()));
  }
  result.runFolder = runFolder;

  // Backup, restored copy and ZIP side by side: about two and a half times the database.
  auto needed = static_cast<std::uint64_t>(static_cast<double>(result.dbSize) * 2.5);
  // When the free space cannot be read, the check is skipped and the run goes on.
  if (auto available = freeSpace(runFolder); available && *available < needed) {
    return failed(result, fmt::format("espaço insuficiente em disco: livre {}, necessário cerca de {}",
                                      human(static_cast<std::int64_t>(*available)),
                                      human(static_cast<std::int64_t>(needed))));
  }

  const std::string fbk = fromPath(toPath(runFolder) / (base + ".FBK"));
  const std::string copyName = base + "_COPIA.FDB";
  const std::string copy = fromPath(toPath(runFolder) / copyName);
  const std::string zip = fromPath(toPath(runFolder) / ZipName(config.Client, base, localNow()));
  result.zipPath = zip;

  // 1/4: backup.
  log("1/4 Gerando backup (gbak) de %s (%s)...", dbPath, human(result.dbSize));
  auto started = Clock::now();
  // GbakProgress carries the FBK path and the stall limit, so gbak is ended once that file stops
  // growing for that long.
  if (auto done = runGbak(ctx, *gbak,
                          {"-b", "-g", "-user", config.User, "-password", config.Password, dbPath,
                           fbk},
                          GbakProgress{fbk, gbakStallLimit});
      !done) {
    // The copy does not exist yet, but removing a missing file does nothing.
    removeFiles({&fbk, &copy});
    return failed(result, done.error().wrap("falha no backup"));
  }
  auto fbkSize = nonEmptySize(fbk);
  if (!fbkSize) {
    removeFiles({&fbk, &copy});
    return failed(result, "o gbak terminou mas o arquivo .FBK não foi gerado");
  }
  log("   FBK gerado: %s em %s", human(*fbkSize), since(started));

  // 2/4: restore into a separate copy.
  log("2/4 Restaurando em cópia separada (%s)...", copyName);
  started = Clock::now();
  // Cleared first so that the size checked after the restore can only come from this run's gbak.
  removeFiles({&copy});
  if (auto done = runGbak(ctx, *gbak,
                          {"-c", "-user", config.User, "-password", config.Password, fbk, copy},
                          GbakProgress{copy, gbakStallLimit});
      !done) {
    removeFiles({&fbk, &copy});
    return failed(result, done.error().wrap("falha na restauração"));
  }
  auto copySize = nonEmptySize(copy);
  if (!copySize) {
    removeFiles({&fbk, &copy});
    return failed(result, "a restauração terminou mas a cópia .FDB não foi gerada");
  }
  log("   Cópia restaurada: %s em %s", human(*copySize), since(started));

  // 3/4 and 4/4: pack, then read the ZIP back.
  log("3/4 Compactando...");
  started = Clock::now();
  if (auto done = zipFile(ctx, copy, zip, log); !done) {
    removeFiles({&zip, &fbk, &copy});
    return failed(result, done.error().wrap("falha ao compactar"));
  }
  log("4/4 Verificando o ZIP...");
  if (auto done = VerifyZip(zip, copyName, *copySize); !done) {
    removeFiles({&zip, &fbk, &copy});
    return failed(result, done.error().wrap("ZIP inválido"));
  }
  auto zipSize = fs::file_size(toPath(zip), ec);
  if (ec) {
    // Verified a moment ago but gone or unreadable now: nothing safe to send.
    removeFiles({&zip, &fbk, &copy});
    return failed(result, fmt::format("ZIP inválido: {}", ec.message()));
  }
  result.zipSize = static_cast<std::int64_t>(zipSize);
  log("   ZIP ok: %s (%s) em %s", fromPath(toPath(zip).filename()), human(result.zipSize),
      since(started));

  // Success leaves only the ZIP in the run folder; result.status was never set, so it keeps its
  // default.
  removeFiles({&fbk, &copy});
  return result;
}

}  // namespace quillmore
