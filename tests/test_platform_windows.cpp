/*
 * Provides Windows answers for the platform test helpers: ';' separates PATH entries, executables
 * get ".exe", and a program is a file starting with "MZ". processGone waits on a process handle
 * instead of polling.
 */
#include <windows.h>

#include "test_dir.h"
#include "test_platform.h"

namespace quillmore::testing {

char pathListSeparator() { return ';'; }

std::string executableName(const std::string& name) { return name + ".exe"; }

void writeProgram(const std::string& path) { writeFile(path, "MZ"); }

bool processGone(long long pid, std::chrono::milliseconds bound) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  // Any other failure to open the process, such as access denied, counts as not gone.
  if (!process) return GetLastError() == ERROR_INVALID_PARAMETER;  // no such process
  // The handle is signalled when the process ends, so this returns early or after `bound`.
  DWORD result = WaitForSingleObject(process, static_cast<DWORD>(bound.count()));
  CloseHandle(process);
  return result == WAIT_OBJECT_0;
}

}  // namespace quillmore::testing
