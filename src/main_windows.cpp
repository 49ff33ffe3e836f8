// The Windows program's start. A GUI-subsystem program: it has no console.
// A command on the command line runs one job without a window (runCLI, not
// yet in this build); anything else opens the main window.
#include <windows.h>

#include "app.h"
#include "gui_windows.h"

namespace {

using quillmore::CancelSignal;
using quillmore::Config;
using quillmore::Logger;
using quillmore::Status;

// The jobs are not part of this build yet: the window says so honestly.
Status jobNotAvailable(const Logger& log) {
  log("O envio ainda não está disponível nesta versão.");
  return quillmore::fail("envio ainda não disponível nesta versão");
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Here the command line goes to runCLI first (with a Logger that discards
  // every line); when it handled a command, the process ends with its status.

  quillmore::JobFunctions jobs{
      .full = [](const CancelSignal&, const std::string&, const Logger& log,
                 Config) { return jobNotAvailable(log); },
      .resend = [](const CancelSignal&, const std::string&, const Logger& log,
                   Config) { return jobNotAvailable(log); },
  };
  return quillmore::RunWindow(std::move(jobs));
}
