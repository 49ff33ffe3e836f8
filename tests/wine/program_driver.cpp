// Runs the Windows program for the Linux-side end-to-end tests under Wine,
// with the per-user folders the test chose, and plays the operator at its
// window. The folders come from DRIVER_APPDATA and DRIVER_LOCALAPPDATA (Wine
// sets its own APPDATA and LOCALAPPDATA for a program started from Linux).
//
//   program_driver run PROGRAM ARG...
//       runs PROGRAM with the arguments; ends with its exit code.
//   program_driver window PROGRAM DB CLIENT finish
//       opens the window, fills the client and database fields, presses the
//       start button, answers the result box with OK and closes the window.
//   program_driver window PROGRAM DB CLIENT close-at-status PREFIX
//   program_driver window PROGRAM DB CLIENT close-at-file FOLDER SUFFIX
//       the same, but closes the window mid-job (once the status line starts
//       with PREFIX, or a non-empty file ending in SUFFIX is somewhere under
//       FOLDER) and answers Yes to the question.
// It prints what it saw, a line each: "box: TEXT" for every message box (line
// breaks as "|"), "seen: PATH" for the file it waited for, "disabled" when the
// window was disabled while it closed, "exit: N"; and ends with 0 when the
// program ended by itself, 1 when something did not happen in time.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "win_text.h"

using quillmore::narrow;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The window's controls: 100 plus their place in the program's list.
constexpr int kDbEdit = 100, kClientEdit = 101, kStartButton = 103, kStatus = 105;
constexpr int kBoxText = 0xFFFF;  // a message box's text label

void say(const std::string& line) {
  std::string text = line + "\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written,
            nullptr);
}

std::wstring textOf(HWND hwnd) {
  wchar_t buffer[8192] = {};
  DWORD_PTR got = 0;
  if (!SendMessageTimeoutW(hwnd, WM_GETTEXT, 8192, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG,
                           5000, &got)) {
    return {};
  }
  return std::wstring(buffer, got);
}

std::wstring quoted(const std::wstring& arg) {
  std::wstring out = L"\"";
  std::size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    slashes = 0;
    out += c;
  }
  out.append(slashes * 2, L'\\');
  return out + L"\"";
}

struct Child {
  HANDLE process = nullptr;
  DWORD id = 0;
};

Child start(const std::vector<std::wstring>& args) {
  std::wstring line;
  for (const auto& arg : args) line += (line.empty() ? L"" : L" ") + quoted(arg);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(args[0].c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &info)) {
    return {};
  }
  CloseHandle(info.hThread);
  return {info.hProcess, info.dwProcessId};
}

bool waitUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// The first visible top-level window of `process` with the class `className`.
HWND findWindow(DWORD process, const wchar_t* className) {
  struct Search {
    DWORD process;
    const wchar_t* className;
    HWND found;
  } search{process, className, nullptr};
  EnumWindows(
      [](HWND hwnd, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        DWORD owner = 0;
        GetWindowThreadProcessId(hwnd, &owner);
        wchar_t name[64] = {};
        GetClassNameW(hwnd, name, 64);
        if (owner == s->process && IsWindowVisible(hwnd) && std::wstring(name) == s->className) {
          s->found = hwnd;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

bool running(const Child& child) { return WaitForSingleObject(child.process, 0) == WAIT_TIMEOUT; }

// Waits for a message box of the program, reports its text and answers it.
bool answerBox(const Child& child, WPARAM answer, std::chrono::seconds limit) {
  HWND box = nullptr;
  if (!waitUntil([&] { return (box = findWindow(child.id, L"#32770")) != nullptr || !running(child); },
                 limit) ||
      !box) {
    return false;
  }
  std::this_thread::sleep_for(300ms);
  std::string text = narrow(textOf(GetDlgItem(box, kBoxText)));
  for (char& c : text) {
    if (c == '\n') c = '|';
  }
  std::erase(text, '\r');
  say("box: " + text);
  PostMessageW(box, WM_COMMAND, answer, 0);
  return waitUntil([&] { return !IsWindow(box); }, 10s);
}

bool fileUnder(const std::wstring& folder, const std::wstring& suffix) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    const std::wstring name = it->path().filename().wstring();
    if (name.size() >= suffix.size() && name.ends_with(suffix) && it->is_regular_file(ec) &&
        it->file_size(ec) > 0) {
      say("seen: " + narrow(it->path().wstring()));
      return true;
    }
  }
  return false;
}

int finish(const Child& child, int status) {
  if (WaitForSingleObject(child.process, 60000) != WAIT_OBJECT_0) {
    say("the program did not end");
    TerminateProcess(child.process, 99);
    return 1;
  }
  DWORD code = 0;
  GetExitCodeProcess(child.process, &code);
  say("exit: " + std::to_string(code));
  return status;
}

int runWindow(const std::vector<std::wstring>& args) {
  if (args.size() < 4) return 2;
  const std::wstring &program = args[0], &db = args[1], &client = args[2], &mode = args[3];
  Child child = start({program});
  if (!child.process) {
    say("could not start the program");
    return 1;
  }
  HWND window = nullptr;
  if (!waitUntil([&] { return (window = findWindow(child.id, L"QuillmoreMainWindow")) != nullptr; },
                 60s)) {
    say("the window did not open");
    TerminateProcess(child.process, 99);
    return 1;
  }
  // The window fills its fields before its loop runs: wait for its first line.
  waitUntil([&] { return !textOf(GetDlgItem(window, kStatus)).empty(); }, 20s);
  SendMessageW(GetDlgItem(window, kClientEdit), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(client.c_str()));
  SendMessageW(GetDlgItem(window, kDbEdit), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(db.c_str()));
  PostMessageW(window, WM_COMMAND, MAKEWPARAM(kStartButton, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(window, kStartButton)));

  if (mode == L"finish") {
    if (!answerBox(child, IDOK, 600s)) {
      say("no result box");
      TerminateProcess(child.process, 99);
      return 1;
    }
    PostMessageW(window, WM_CLOSE, 0, 0);
    return finish(child, 0);
  }

  bool reached = false;
  if (mode == L"close-at-status" && args.size() >= 5) {
    reached = waitUntil([&] { return textOf(GetDlgItem(window, kStatus)).starts_with(args[4]); }, 300s);
  } else if (mode == L"close-at-file" && args.size() >= 6) {
    reached = waitUntil([&] { return fileUnder(args[4], args[5]); }, 300s);
  }
  if (!reached) {
    say("the job did not reach the point to close at; status: " +
        narrow(textOf(GetDlgItem(window, kStatus))));
    TerminateProcess(child.process, 99);
    return 1;
  }
  std::this_thread::sleep_for(1s);  // well inside the stage
  PostMessageW(window, WM_CLOSE, 0, 0);
  if (!answerBox(child, IDYES, 30s)) {
    say("no close question");
    TerminateProcess(child.process, 99);
    return 1;
  }
  bool disabled = false;
  while (running(child) && IsWindow(window)) {
    if (!IsWindowEnabled(window)) disabled = true;
    if (HWND box = findWindow(child.id, L"#32770")) {
      say("box: " + narrow(textOf(GetDlgItem(box, kBoxText))));
      PostMessageW(box, WM_COMMAND, IDOK, 0);
    }
    std::this_thread::sleep_for(20ms);
  }
  if (disabled) say("disabled");
  return finish(child, 0);
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::wstring> args;
  for (int i = 1; argv && i < count; ++i) args.emplace_back(argv[i]);
  if (argv) LocalFree(argv);
  if (args.size() < 2) {
    say("usage: program_driver run|window PROGRAM ...");
    return 2;
  }
  for (const wchar_t* name : {L"APPDATA", L"LOCALAPPDATA"}) {
    wchar_t value[2048] = {};
    std::wstring from = std::wstring(L"DRIVER_") + name;
    if (GetEnvironmentVariableW(from.c_str(), value, 2048)) SetEnvironmentVariableW(name, value);
  }
  std::vector<std::wstring> rest(args.begin() + 1, args.end());
  if (args[0] == L"run") {
    Child child = start(rest);
    if (!child.process) {
      say("could not start the program");
      return 1;
    }
    if (WaitForSingleObject(child.process, 15 * 60 * 1000) != WAIT_OBJECT_0) TerminateProcess(child.process, 99);
    DWORD code = 0;
    GetExitCodeProcess(child.process, &code);
    return static_cast<int>(code);
  }
  if (args[0] == L"window") return runWindow(rest);
  return 2;
}
