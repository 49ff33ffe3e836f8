// sys.h on Windows: every call goes through the wide-character API.
// Profiles live under %LOCALAPPDATA%, settings under %APPDATA%.
#include <windows.h>

#include <algorithm>
#include <vector>

#include "sys.h"
#include "text.h"
#include "win_text.h"

namespace quillmore {

namespace {

class WindowsAppendFile final : public AppendFile {
 public:
  explicit WindowsAppendFile(HANDLE handle) : handle_(handle) {}
  ~WindowsAppendFile() override { CloseHandle(handle_); }
  bool write(std::string_view data) override {
    DWORD written = 0;
    return WriteFile(handle_, data.data(), static_cast<DWORD>(data.size()), &written, nullptr) &&
           written == data.size();
  }

 private:
  HANDLE handle_;
};

std::string nonEmptyEnv(const char* name) {
  auto value = getEnv(name);
  return value ? *value : std::string();
}

// `base` and `rest` joined and cleaned: one backslash between folders, "." and
// ".." resolved, forward slashes turned into backslashes.
std::string joinClean(const std::string& base, const std::string& rest) {
  return fromPath((toPath(base) / toPath(rest)).lexically_normal());
}

// An existing file, not a folder.
bool isFile(const std::string& path) {
  if (path.find('\0') != std::string::npos) return false;
  DWORD attributes = GetFileAttributesW(widen(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The extensions of PATHEXT in lower case, each with its dot, that name
// programs CreateProcess runs itself (.com and .exe); the command shell's own
// list when PATHEXT is unset or empty. Batch files (.bat, .cmd) are left out:
// cmd.exe would parse their command line again, and a password or a path
// holding & or | would run a command of its own.
std::vector<std::string> executableExtensions() {
  std::string list = nonEmptyEnv("PATHEXT");
  if (list.empty()) list = ".com;.exe;.bat;.cmd";
  std::vector<std::string> extensions;
  std::size_t begin = 0;
  while (begin <= list.size()) {
    std::size_t end = std::min(list.find(';', begin), list.size());
    std::string extension = asciiLower(list.substr(begin, end - begin));
    if (!extension.empty()) {
      if (extension.front() != '.') extension.insert(0, 1, '.');
      if (extension == ".com" || extension == ".exe") extensions.push_back(std::move(extension));
    }
    begin = end + 1;
  }
  return extensions;
}

// `file` when it names a file and already ends in one of `extensions`, else
// the first of `file` + extension that names a file.
std::optional<std::string> findExecutable(const std::string& file,
                                          const std::vector<std::string>& extensions) {
  std::string extension = asciiLower(fromPath(toPath(file).extension()));
  bool hasExtension = !extension.empty() &&
                      std::find(extensions.begin(), extensions.end(), extension) != extensions.end();
  if (hasExtension && isFile(file)) return file;
  for (const auto& candidate : extensions) {
    if (isFile(file + candidate)) return file + candidate;
  }
  return std::nullopt;
}

// PATH split at semicolons, the way the command shell reads it: a semicolon
// inside double quotes belongs to the entry, and the quotes are dropped.
std::vector<std::string> pathEntries(const std::string& path) {
  std::vector<std::string> entries;
  std::string current;
  bool quoted = false;
  for (char c : path) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ';' && !quoted) {
      entries.push_back(std::move(current));
      current.clear();
    } else {
      current += c;
    }
  }
  entries.push_back(std::move(current));
  return entries;
}

}  // namespace

std::optional<std::string> getEnv(const std::string& name) {
  std::wstring wname = widen(name);
  SetLastError(ERROR_SUCCESS);
  DWORD size = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (size == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring value(size, L'\0');
  DWORD n = GetEnvironmentVariableW(wname.c_str(), value.data(), size);
  value.resize(n);
  return narrow(value);
}

void setEnv(const std::string& name, const std::optional<std::string>& value) {
  std::wstring wname = widen(name);
  if (value) {
    SetEnvironmentVariableW(wname.c_str(), widen(*value).c_str());
  } else {
    SetEnvironmentVariableW(wname.c_str(), nullptr);
  }
}

std::string tempDir() {
  wchar_t buffer[MAX_PATH + 2] = {};
  DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
  std::wstring dir(buffer, n);
  // GetTempPath ends in a backslash; drop it unless it is a drive's root.
  if (dir.size() > 3 && dir.back() == L'\\') dir.pop_back();
  return narrow(dir);
}

std::string hostName() {
  DWORD size = 0;
  GetComputerNameExW(ComputerNamePhysicalDnsHostname, nullptr, &size);
  if (size == 0) return {};
  std::wstring name(size, L'\0');
  if (!GetComputerNameExW(ComputerNamePhysicalDnsHostname, name.data(), &size)) return {};
  name.resize(size);
  return narrow(name);
}

std::optional<std::string> executablePath() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::nullopt;
    if (n < buffer.size()) return narrow(std::wstring_view(buffer.data(), n));
    if (buffer.size() >= 32768) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

std::tm localTime(std::time_t when) {
  std::tm out{};
  localtime_s(&out, &when);
  return out;
}

std::string profileBase() {
  std::string base = nonEmptyEnv("LOCALAPPDATA");
  return userFolder(base.empty() ? tempDir() : base);
}

std::string settingsDir() {
  std::string base = nonEmptyEnv("APPDATA");
  return userFolder(base.empty() ? profileBase() : base);
}

void preventSleep() { SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED); }
void allowSleep() { SetThreadExecutionState(ES_CONTINUOUS); }

std::vector<std::string> gbakCandidates() {
  const std::string tail = "Firebird\\Firebird_2_5\\bin\\gbak.exe";
  std::vector<std::string> candidates;
  for (const char* variable : {"ProgramFiles", "ProgramFiles(x86)", "ProgramW6432"}) {
    if (auto base = nonEmptyEnv(variable); !base.empty()) candidates.push_back(joinClean(base, tail));
  }
  candidates.push_back("C:\\Program Files\\" + tail);
  candidates.push_back("C:\\Program Files (x86)\\" + tail);
  if (auto firebird = nonEmptyEnv("FIREBIRD"); !firebird.empty()) {
    candidates.push_back(joinClean(firebird, "bin\\gbak.exe"));
    candidates.push_back(joinClean(firebird, "gbak.exe"));
  }
  return candidates;
}

std::vector<std::string> browserCandidates() {
  const std::string chrome = "Google\\Chrome\\Application\\chrome.exe";
  const std::string edge = "Microsoft\\Edge\\Application\\msedge.exe";
  std::vector<std::string> candidates;
  for (const char* variable : {"ProgramFiles", "ProgramFiles(x86)", "LocalAppData"}) {
    if (auto base = nonEmptyEnv(variable); !base.empty()) candidates.push_back(joinClean(base, chrome));
  }
  for (const char* variable : {"ProgramFiles(x86)", "ProgramFiles"}) {
    if (auto base = nonEmptyEnv(variable); !base.empty()) candidates.push_back(joinClean(base, edge));
  }
  return candidates;
}

std::string findBrowser() {
  for (const auto& candidate : browserCandidates()) {
    if (isFile(candidate)) return candidate;
  }
  return {};
}

std::optional<std::string> lookPath(const std::string& command) {
  if (command.empty() || command.find('\0') != std::string::npos) return std::nullopt;
  auto extensions = executableExtensions();
  if (command.find_first_of(":\\/") != std::string::npos) return findExecutable(command, extensions);
  for (const auto& dir : pathEntries(nonEmptyEnv("PATH"))) {
    // The shell would look in the current folder first; that, and entries
    // relative to it, are left out.
    if (dir.empty() || !toPath(dir).is_absolute()) continue;
    if (auto found = findExecutable(fromPath(toPath(dir) / toPath(command)), extensions)) return found;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> freeSpace(const std::string& folder) {
  if (folder.find('\0') != std::string::npos) return std::nullopt;
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(widen(folder).c_str(), &available, nullptr, nullptr)) return std::nullopt;
  return available.QuadPart;
}

std::unique_ptr<AppendFile> openAppend(const std::string& path) {
  HANDLE handle = CreateFileW(widen(path).c_str(), FILE_APPEND_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<WindowsAppendFile>(handle);
}

}  // namespace quillmore
