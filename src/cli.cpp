#include "cli.h"

#include <exception>
#include <filesystem>

#include "backup_names.h"
#include "config.h"
#include "file_logger.h"
#include "job_start.h"
#include "jobs.h"
#include "sys.h"

namespace quillmore {

namespace {

// Runs one job; a job must not throw, but if one does the command line still
// ends with the error written down, as the window does.
template <typename Job>
Status guarded(const Job& job) {
  try {
    return job();
  } catch (const std::exception& e) {
    return fail(std::string("erro inesperado: ") + e.what());
  } catch (...) {
    return fail("erro inesperado");
  }
}

}  // namespace

CliJobs defaultCliJobs() {
  return {[](const CancelSignal& ctx, const std::string& dbPath, const Logger& log, Config config) {
            return RunFull(ctx, dbPath, log, std::move(config)).status;
          },
          RunResend};
}

CliResult runCLI(const std::vector<std::string>& args, const Logger& console) {
  CancelSignal never;
  return runCLI(args, console, never);
}

CliResult runCLI(const std::vector<std::string>& args, const Logger& console,
                 const CancelSignal& cancel, const CliJobs& jobs) {
  if (args.size() < 2) return {};
  Config config = LoadConfig();
  preventSleep();

  const std::string& command = args[0];
  const std::string& path = args[1];
  JobLog job;
  Status status;
  if (command == "--copiar") {
    if (args.size() >= 3) {
      config.Client = args[2];
      config.SenderName = args[2];
    }
    job = fileLogger(WorkRoot(path), console);
    logJobStart(job.log, config);
    status = guarded([&] { return jobs.full(cancel, path, job.log, config); });
  } else if (command == "--enviar") {
    job = fileLogger(fromPath(toPath(path).parent_path()), console);
    logJobStart(job.log, config);
    status = guarded([&] { return jobs.resend(cancel, path, job.log, config); });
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
