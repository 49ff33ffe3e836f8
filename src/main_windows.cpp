// The Windows program's start. A GUI-subsystem program: it has no console.
// A command on the command line runs one job without a window (runCLI, whose
// lines go nowhere: the outcome is the exit status and the job log); anything
// else opens the main window.
#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

#include "app.h"
#include "cli.h"
#include "gui_windows.h"
#include "jobs.h"
#include "win_text.h"

namespace {

// The arguments after the program's name, as UTF-8.
std::vector<std::string> commandLineArguments() {
  std::vector<std::string> args;
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!argv) return args;
  for (int i = 1; i < count; ++i) args.push_back(quillmore::narrow(argv[i]));
  LocalFree(argv);
  return args;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  quillmore::CliResult cli = quillmore::runCLI(commandLineArguments(), quillmore::Logger());
  if (cli.handled) return cli.status ? 0 : 1;

  quillmore::JobFunctions jobs{
      .full = [](const quillmore::CancelSignal& ctx, const std::string& dbPath,
                 const quillmore::Logger& log, quillmore::Config config) {
        return quillmore::RunFull(ctx, dbPath, log, std::move(config)).status;
      },
      .resend = &quillmore::RunResend,
  };
  return quillmore::RunWindow(std::move(jobs));
}
