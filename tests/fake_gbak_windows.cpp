// fake_gbak_platform.h on Windows: arguments as CommandLineToArgvW splits the
// command line, output written straight to the handles (no text mode).
#include <windows.h>

#include <shellapi.h>

#include "fake_gbak_platform.h"
#include "sys.h"
#include "win_text.h"

namespace quillmore::fake {

// argc and argv are ignored; index 0 of the split line is the program, so copying starts at 1, and
// a failed split gives no arguments.
std::vector<std::string> arguments(int, char**) {
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 1; argv && i < count; ++i) args.push_back(narrow(argv[i]));
  // CommandLineToArgvW's array must be released with LocalFree.
  if (argv) LocalFree(argv);
  return args;
}

void writeTo(int stream, std::string_view data) {
  // Any stream other than 2 goes to stdout.
  HANDLE handle = GetStdHandle(stream == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  while (!data.empty()) {
    DWORD written = 0;
    // A failed WriteFile or one that wrote nothing ends the loop and drops the rest.
    if (!WriteFile(handle, data.data(), static_cast<DWORD>(data.size()), &written, nullptr) ||
        written == 0) {
      return;
    }
    data.remove_prefix(written);
  }
}

long long processId() { return GetCurrentProcessId(); }

std::optional<long long> startHangingCopy() {
  auto self = executablePath();
  if (!self) return std::nullopt;
  std::wstring program = widen(*self);
  // The path is quoted so one with blanks stays a single argument; "hang" is the copy's only step.
  std::wstring line = L"\"" + program + L"\" hang";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // With this flag and handle inheritance TRUE the child writes to our own stdout and stderr, so
  // its output shares our pipe.
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info{};
  // A plain child: it inherits our output and, by default, our job.
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                      nullptr, nullptr, &startup, &info)) {
    return std::nullopt;
  }
  // Both handles are closed at once; the child keeps running and only its id is returned.
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return info.dwProcessId;
}

std::string startupReport() {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  GetStartupInfoW(&startup);
  // Hidden only when the flag is set and the show value is SW_HIDE.
  bool hidden = (startup.dwFlags & STARTF_USESHOWWINDOW) && startup.wShowWindow == SW_HIDE;
  DWORD priority = GetPriorityClass(GetCurrentProcess());
  std::string report = hidden ? "window=hidden" : "window=shown";
  if (priority == BELOW_NORMAL_PRIORITY_CLASS) {
    report += " priority=below-normal";
  } else if (priority == NORMAL_PRIORITY_CLASS) {
    report += " priority=normal";
  } else {
    // Any other priority class is printed as its raw number.
    report += " priority=" + std::to_string(priority);
  }
  return report;
}

std::string startupFlags() {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  GetStartupInfoW(&startup);
  // wShowWindow means something only with its flag.
  std::string report = (startup.dwFlags & STARTF_USESHOWWINDOW)
                           ? "useshowwindow=yes show=" + std::to_string(startup.wShowWindow)
                           : "useshowwindow=no";
  // A console program started with CREATE_NO_WINDOW gets a console without a window.
  report += GetConsoleWindow() ? " console=window" : " console=none";
  return report;
}

}  // namespace quillmore::fake
