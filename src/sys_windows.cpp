// sys.h on Windows: every call goes through the wide-character API.
// Profiles live under %LOCALAPPDATA%, settings under %APPDATA%.
#include <windows.h>

#include <vector>

#include "sys.h"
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

std::unique_ptr<AppendFile> openAppend(const std::string& path) {
  HANDLE handle = CreateFileW(widen(path).c_str(), FILE_APPEND_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<WindowsAppendFile>(handle);
}

}  // namespace quillmore
