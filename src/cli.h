// cli.h: the command line, "--copiar BANCO [cliente]" and "--enviar ZIP".
// Runs one job on the calling thread with the job log and the keep-awake
// request around it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cancel.h"
#include "config.h"
#include "error.h"
#include "logger.h"

namespace quillmore {

struct CliResult {
  bool handled = false;  // a command was run; otherwise the caller opens the window
  Status status;         // the job's outcome when handled
};

// The jobs a command runs: RunFull (its status) and RunResend unless replaced.
struct CliJobs {
  std::function<Status(const CancelSignal& ctx, const std::string& dbPath, const Logger& log,
                       Config config)>
      full;
  std::function<Status(const CancelSignal& ctx, const std::string& zipPath, const Logger& log,
                       Config config)>
      resend;
};
CliJobs defaultCliJobs();

// `args` are the arguments after the program's name. `console` gets the job's
// lines and the result line ("OK" or "ERRO: ..."). The job runs with a
// cancellation signal that never fires.
CliResult runCLI(const std::vector<std::string>& args, const Logger& console);

// The same with the job's cancellation signal (fired, for example, when the
// process is asked to stop) and the jobs to run. An exception escaping a job
// ends it with "erro inesperado: ...", as in the window.
CliResult runCLI(const std::vector<std::string>& args, const Logger& console,
                 const CancelSignal& cancel, const CliJobs& jobs = defaultCliJobs());

}  // namespace quillmore
