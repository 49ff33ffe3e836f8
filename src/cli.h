// cli.h: the command line, "--copiar BANCO [cliente]" and "--enviar ZIP".
// Runs one job on the calling thread with the job log and the keep-awake
// request around it.
#pragma once

#include <string>
#include <vector>

#include "error.h"
#include "logger.h"

namespace quillmore {

struct CliResult {
  bool handled = false;  // a command was run; otherwise the caller opens the window
  Status status;         // the job's outcome when handled
};

// `args` are the arguments after the program's name. `console` gets the job's
// lines and the result line ("OK" or "ERRO: ...").
CliResult runCLI(const std::vector<std::string>& args, const Logger& console);

}  // namespace quillmore
