#include "cli.h"

#include <filesystem>

#include "backup_names.h"
#include "config.h"
#include "file_logger.h"
#include "job_start.h"
#include "jobs.h"
#include "sys.h"

namespace quillmore {

CliResult runCLI(const std::vector<std::string>& args, const Logger& console) {
  if (args.size() < 2) return {};
  Config config = LoadConfig();
  preventSleep();

  const std::string& command = args[0];
  const std::string& path = args[1];
  CancelSignal never;
  JobLog job;
  Status status;
  if (command == "--copiar") {
    if (args.size() >= 3) {
      config.Client = args[2];
      config.SenderName = args[2];
    }
    job = fileLogger(WorkRoot(path), console);
    logJobStart(job.log, config);
    status = RunFull(never, path, job.log, config).status;
  } else if (command == "--enviar") {
    job = fileLogger(fromPath(toPath(path).parent_path()), console);
    logJobStart(job.log, config);
    status = RunResend(never, path, job.log, config);
  } else {
    allowSleep();
    return {};
  }

  if (status) {
    console("OK");
  } else {
    console("ERRO: %s", status.error().text());
  }
  job.close();
  allowSleep();
  return {true, std::move(status)};
}

}  // namespace quillmore
