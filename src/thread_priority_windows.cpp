// thread_priority.h on Windows: the thread's own priority level.
#include <windows.h>

#include <string>

#include "thread_priority.h"

namespace quillmore {

Status lowerThreadPriority() {
  if (!SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL)) {
    return fail("não foi possível baixar a prioridade da thread (erro " +
                std::to_string(GetLastError()) + ")");
  }
  return {};
}

}  // namespace quillmore
