#include "jobs.h"

#include <filesystem>

#include <fmt/format.h>

#include "backup_names.h"
#include "human.h"
#include "run_backup.h"
#include "sys.h"
#include "tidy_work_folder.h"
#include "upload.h"
#include "verify_zip.h"

namespace quillmore {

namespace {

// The path as the operator can find it again: whole, whatever the job was
// given (a relative path names a place only beside the current folder).
std::string absolutePath(const std::string& path) {
  std::error_code ec;
  auto whole = std::filesystem::absolute(toPath(path), ec);
  return ec ? path : fromPath(whole.lexically_normal());
}

// The work folder a ZIP chosen for a resend lies in, when it lies in a run
// folder of one; empty otherwise.
std::string workRootOfZip(const std::string& zipPath) {
  auto root = toPath(absolutePath(zipPath)).parent_path().parent_path();
  return fromPath(root.filename()) == kWorkFolderName ? fromPath(root) : std::string();
}

}  // namespace

FullJobResult RunFull(const CancelSignal& ctx, const std::string& dbPath, const Logger& log,
                      Config config) {
  auto started = std::chrono::steady_clock::now();
  tidyWorkFolder(WorkRoot(dbPath), profileBase(), log);
  BackupResult backup = RunBackup(ctx, dbPath, log, config);
  if (!backup.status) return {"", std::move(backup.status)};

  if (auto sent = Upload(ctx, backup.zipPath, log, config); !sent) {
    const Error& error = sent.error();
    std::string kept = absolutePath(backup.zipPath);
    return {kept, fail(error.retext(fmt::format(
                      "{}\n\nO ZIP foi preservado em:\n{}\nUse \"Reenviar ZIP\" para tentar de novo",
                      error.text(), kept)))};
  }

  std::error_code ec;
  if (std::filesystem::remove(toPath(backup.zipPath), ec) && !ec) {
    std::filesystem::remove(toPath(backup.runFolder), ec);  // only when empty
    log("ZIP local removido após a confirmação.");
  }
  log("Processo completo em %s.", since(started));
  return {"", {}};
}

Status RunResend(const CancelSignal& ctx, const std::string& zipPath, const Logger& log,
                 Config config) {
  tidyWorkFolder(workRootOfZip(zipPath), profileBase(), log);
  log("Verificando %s...", fromPath(toPath(zipPath).filename()));
  if (auto verified = VerifyZip(zipPath, "", -1); !verified) {
    return fail(verified.error().wrap("o ZIP está corrompido"));
  }
  if (auto sent = Upload(ctx, zipPath, log, config); !sent) {
    const Error& error = sent.error();
    return fail(error.retext(
        fmt::format("{}\n\nO ZIP continua em:\n{}", error.text(), absolutePath(zipPath))));
  }
  log("O ZIP local foi mantido (reenvio manual).");
  return {};
}

}  // namespace quillmore
