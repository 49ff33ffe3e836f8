// zip_thread_probe.h on Windows: a snapshot of the system's threads, those of
// this process asked for their priority level.
#include <windows.h>
#include <tlhelp32.h>

#include "zip_thread_probe.h"

namespace quillmore::testing {

unsigned processorCount() {
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors;
}

// The baseline is the calling thread's level. The snapshot holds threads of every process, so
// entries are filtered by owner. Threads that cannot be opened, or whose priority query fails, are
// skipped rather than counted, and a failed snapshot gives 0.
int threadsBelowNormal() {
  const int normal = GetThreadPriority(GetCurrentThread());
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  int count = 0;
  THREADENTRY32 entry{};
  // Thread32First fails unless dwSize is set to the structure's size first.
  entry.dwSize = sizeof entry;
  const DWORD self = GetCurrentProcessId();
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID != self) continue;
    HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID);
    if (!thread) continue;
    int priority = GetThreadPriority(thread);
    if (priority != THREAD_PRIORITY_ERROR_RETURN && priority < normal) ++count;
    CloseHandle(thread);
  }
  CloseHandle(snapshot);
  return count;
}

// THREAD_PRIORITY_IDLE is the lowest relative level, so a thread already there has nowhere lower
// to go.
bool priorityCanDrop() { return GetThreadPriority(GetCurrentThread()) > THREAD_PRIORITY_IDLE; }

}  // namespace quillmore::testing
