#include "cli.h"

#include <filesystem>

#include "backup_names.h"
#include "config.h"
#include "file_logger.h"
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
    status = RunFull(never, path, job.log, config).status;
  } else if (command == "--enviar") {
    job = fileLogger(fromPath(toPath(path).parent_path()), console);
    status = RunResend(never, path, job.log, config);
  } else {
    allowSleep();
    return {};
  }

  // The result line goes through the job log too: a scheduled run has no
  // console, and the log is then the only place that says why it failed.
  if (status) {
    job.log.line("OK");
  } else {
    job.log.line("ERRO: " + status.error().text());
  }
  job.close();
  allowSleep();
  return {true, std::move(status)};
}

}  // namespace quillmore
