// child_process.h on Windows: CreateProcessW with a command line quoted the way
// CommandLineToArgvW splits it, stdout and stderr on one pipe whose write end
// is the only handle the child inherits (besides NUL as stdin), and a job
// object that kills the whole tree on kill() or when our handle closes.
#include <windows.h>

#include <algorithm>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "child_process.h"
#include "sys.h"
#include "win_text.h"

namespace quillmore {

namespace {

// Owns one kernel handle; both null and INVALID_HANDLE_VALUE mean none.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }

  HANDLE get() const { return handle_; }
  HANDLE* put() {
    reset();
    return &handle_;
  }
  explicit operator bool() const { return handle_ && handle_ != INVALID_HANDLE_VALUE; }
  void reset() {
    if (*this) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

// The attribute list of STARTUPINFOEXW, deleted with the object.
class AttributeList {
 public:
  bool init(DWORD count) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, count, 0, &size);
    if (size == 0) return false;
    storage_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!InitializeProcThreadAttributeList(list, count, 0, &size)) return false;
    list_ = list;
    return true;
  }
  ~AttributeList() {
    if (list_) DeleteProcThreadAttributeList(list_);
  }
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::vector<unsigned char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// The system's text for an error code, without the closing line break or dot.
std::string systemMessage(DWORD code) {
  wchar_t* buffer = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text;
  if (n > 0 && buffer) text.assign(buffer, n);
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' ||
                           text.back() == L'.')) {
    text.pop_back();
  }
  if (text.empty()) return fmt::format("erro {} do sistema", code);
  return narrow(text);
}

// One argument as CommandLineToArgvW will give it back: quoted when it is
// empty or holds a blank, a tab, a line break or a double quote; inside the
// quotes a run of backslashes is doubled when a quote follows it (the
// argument's own or the closing one), and the quote itself is escaped.
void appendQuoted(std::wstring& line, std::wstring_view arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    line += arg;
    return;
  }
  line += L'"';
  for (std::size_t i = 0;; ++i) {
    std::size_t backslashes = 0;
    while (i < arg.size() && arg[i] == L'\\') {
      ++backslashes;
      ++i;
    }
    if (i == arg.size()) {
      line.append(backslashes * 2, L'\\');
      break;
    }
    if (arg[i] == L'"') {
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    line += arg[i];
  }
  line += L'"';
}

// The whole command line. The program's own name is read by other rules (up
// to the next quote, no escapes), so it is only wrapped in quotes; a Windows
// path cannot hold a quote.
std::wstring commandLine(const std::wstring& program, const std::vector<std::string>& args) {
  std::wstring line = L"\"" + program + L"\"";
  for (const auto& arg : args) {
    line += L' ';
    appendQuoted(line, widen(arg));
  }
  return line;
}

class WindowsProcess final : public ChildProcess {
 public:
  WindowsProcess(Handle process, Handle job, Handle output)
      : process_(std::move(process)), job_(std::move(job)), output_(std::move(output)) {}

  ~WindowsProcess() override {
    kill();
    output_.reset();
    // Termination is immediate; the bound only guards against a stuck system.
    WaitForSingleObject(process_.get(), 30000);
  }

  Result<std::size_t> read(char* buffer, std::size_t size) override {
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1 << 30));
    for (;;) {
      DWORD n = 0;
      if (!ReadFile(output_.get(), buffer, chunk, &n, nullptr)) {
        DWORD code = GetLastError();
        if (code == ERROR_BROKEN_PIPE) return 0;
        return fail(fmt::format("erro ao ler a saída do processo: {}", systemMessage(code)));
      }
      // A zero-byte write by the child reads as success with nothing: not the end.
      if (n > 0 || chunk == 0) return static_cast<std::size_t>(n);
    }
  }

  void kill() override { TerminateJobObject(job_.get(), 1); }

  Result<int> wait() override {
    if (WaitForSingleObject(process_.get(), INFINITE) != WAIT_OBJECT_0) {
      return fail(fmt::format("erro ao esperar o processo: {}", systemMessage(GetLastError())));
    }
    return exitCode();
  }

  std::optional<int> waitFor(std::chrono::milliseconds timeout) override {
    auto ms = std::clamp<long long>(timeout.count(), 0, INFINITE - 1);
    if (WaitForSingleObject(process_.get(), static_cast<DWORD>(ms)) != WAIT_OBJECT_0) {
      return std::nullopt;
    }
    auto code = exitCode();
    if (!code) return std::nullopt;
    return *code;
  }

 private:
  Result<int> exitCode() {
    DWORD code = 0;
    if (!GetExitCodeProcess(process_.get(), &code)) {
      return fail(fmt::format("erro ao esperar o processo: {}", systemMessage(GetLastError())));
    }
    return static_cast<int>(code);
  }

  Handle process_;
  Handle job_;  // kill-on-close: whatever is left dies when this closes
  Handle output_;
};

}  // namespace

Result<std::unique_ptr<ChildProcess>> startProcess(const ProcessOptions& options) {
  auto failure = [&](DWORD code) {
    return fail(fmt::format("não foi possível iniciar {}: {}", options.program, systemMessage(code)));
  };
  if (options.program.find('\0') != std::string::npos) return failure(ERROR_INVALID_NAME);
  // CreateProcess hands a batch file to cmd.exe, which parses the arguments
  // again: our quoting no longer holds and an & in one runs a command.
  if (isBatchFile(options.program)) {
    return fail(fmt::format("não foi possível iniciar {}: arquivos de lote (.bat ou .cmd) não são "
                            "executados; informe um programa .exe",
                            options.program));
  }
  for (const auto& arg : options.args) {
    if (arg.find('\0') != std::string::npos) return failure(ERROR_INVALID_PARAMETER);
  }

  // Both ends are made non-inheritable; the write end is then marked
  // inheritable and named in the handle list, so no other handle of ours
  // (nor one another thread marks meanwhile) reaches the child.
  Handle readEnd, writeEnd;
  if (!CreatePipe(readEnd.put(), writeEnd.put(), nullptr, 0)) return failure(GetLastError());
  if (!SetHandleInformation(writeEnd.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
    return failure(GetLastError());
  }
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle nul(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!nul) return failure(GetLastError());

  HANDLE inherited[] = {writeEnd.get(), nul.get()};
  AttributeList attributes;
  if (!attributes.init(1) ||
      !UpdateProcThreadAttribute(attributes.get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                 sizeof inherited, nullptr, nullptr)) {
    return failure(GetLastError());
  }

  Handle job(CreateJobObjectW(nullptr, nullptr));
  if (!job) return failure(GetLastError());
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                               sizeof limits)) {
    return failure(GetLastError());
  }

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = nul.get();
  startup.StartupInfo.hStdOutput = writeEnd.get();
  startup.StartupInfo.hStdError = writeEnd.get();
  if (options.hidden) {
    startup.StartupInfo.dwFlags |= STARTF_USESHOWWINDOW;
    startup.StartupInfo.wShowWindow = SW_HIDE;
  }
  startup.lpAttributeList = attributes.get();

  DWORD flags = CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT;
  if (options.hidden) flags |= CREATE_NO_WINDOW;
  if (options.lowPriority) flags |= BELOW_NORMAL_PRIORITY_CLASS;

  std::wstring program = widen(options.program);
  std::wstring line = commandLine(program, options.args);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                      &startup.StartupInfo, &info)) {
    return failure(GetLastError());
  }
  Handle process(info.hProcess), thread(info.hThread);

  // Still suspended: it runs only once it is in the job, so nothing it
  // starts can escape the kill.
  if (!AssignProcessToJobObject(job.get(), process.get())) {
    DWORD code = GetLastError();
    TerminateProcess(process.get(), 1);
    WaitForSingleObject(process.get(), 30000);
    return failure(code);
  }
  // The creation flag already asks for the class; setting it again before the
  // first instruction runs covers systems that ignore the flag (Wine does).
  if (options.lowPriority) SetPriorityClass(process.get(), BELOW_NORMAL_PRIORITY_CLASS);
  if (ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
    DWORD code = GetLastError();
    TerminateJobObject(job.get(), 1);
    WaitForSingleObject(process.get(), 30000);
    return failure(code);
  }
  return std::unique_ptr<ChildProcess>(
      std::make_unique<WindowsProcess>(std::move(process), std::move(job), std::move(readEnd)));
}

}  // namespace quillmore
