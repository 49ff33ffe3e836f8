// thread_priority.h on Linux: each thread has a nice value of its own, set
// through its kernel thread id (setpriority on a process id would be the main
// thread's only by accident of numbering).
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "thread_priority.h"

namespace quillmore {

namespace {

// Nice steps added: about what Windows' one level below normal gives.
constexpr int belowNormalSteps = 4;
constexpr int lowestNice = 19;

}  // namespace

Status lowerThreadPriority() {
  auto tid = static_cast<id_t>(::syscall(SYS_gettid));
  errno = 0;
  int current = ::getpriority(PRIO_PROCESS, tid);
  if (current == -1 && errno != 0) {
    return fail("não foi possível consultar a prioridade da thread: " +
                std::string(std::strerror(errno)));
  }
  int lowered = current + belowNormalSteps < lowestNice ? current + belowNormalSteps : lowestNice;
  if (::setpriority(PRIO_PROCESS, tid, lowered) != 0) {
    return fail("não foi possível baixar a prioridade da thread: " +
                std::string(std::strerror(errno)));
  }
  return {};
}

}  // namespace quillmore
