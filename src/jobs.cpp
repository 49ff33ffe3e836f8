#include "jobs.h"

#include <filesystem>

#include <fmt/format.h>

#include "human.h"
#include "run_backup.h"
#include "sys.h"
#include "upload.h"
#include "verify_zip.h"

namespace quillmore {

FullJobResult RunFull(const CancelSignal& ctx, const std::string& dbPath, const Logger& log,
                      Config config) {
  auto started = std::chrono::steady_clock::now();
  BackupResult backup = RunBackup(ctx, dbPath, log, config);
  if (!backup.status) return {"", std::move(backup.status)};

  if (auto sent = Upload(ctx, backup.zipPath, log, config); !sent) {
    const Error& error = sent.error();
    return {backup.zipPath,
            fail(error.retext(fmt::format(
                "{}\n\nO ZIP foi preservado em:\n{}\nUse \"Reenviar ZIP\" para tentar de novo",
                error.text(), backup.zipPath)))};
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
  log("Verificando %s...", fromPath(toPath(zipPath).filename()));
  if (auto verified = VerifyZip(zipPath, "", -1); !verified) {
    return fail(verified.error().wrap("o ZIP está corrompido"));
  }
  if (auto sent = Upload(ctx, zipPath, log, config); !sent) {
    const Error& error = sent.error();
    return fail(error.retext(fmt::format("{}\n\nO ZIP continua em:\n{}", error.text(), zipPath)));
  }
  log("O ZIP local foi mantido (reenvio manual).");
  return {};
}

}  // namespace quillmore
