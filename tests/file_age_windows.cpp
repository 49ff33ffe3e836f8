// Windows: through a handle opened with backup semantics, the only way a
// folder's times can be set (the C library's call refuses folders).
#include <windows.h>

#include <stdexcept>

#include "file_age.h"
#include "sys.h"

namespace quillmore::testing {

void makeOlder(const std::string& path, std::chrono::hours by) {
  HANDLE handle = CreateFileW(toPath(path).c_str(), FILE_WRITE_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path);
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER value;
  value.LowPart = now.dwLowDateTime;
  value.HighPart = now.dwHighDateTime;
  value.QuadPart -= static_cast<unsigned long long>(std::chrono::seconds(by).count()) * 10000000ULL;
  FILETIME past{value.LowPart, value.HighPart};
  bool done = SetFileTime(handle, nullptr, nullptr, &past) != 0;
  CloseHandle(handle);
  if (!done) throw std::runtime_error("cannot set the time of " + path);
}

}  // namespace quillmore::testing
