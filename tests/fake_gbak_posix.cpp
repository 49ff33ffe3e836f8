// fake_gbak_platform.h on POSIX.
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

#include "fake_gbak_platform.h"
#include "sys.h"

namespace quillmore::fake {

std::vector<std::string> arguments(int argc, char** argv) {
  // argv[0] is the program name, so the copy starts at argv + 1; with argc 1 the range is empty.
  return std::vector<std::string>(argv + 1, argv + argc);
}

void writeTo(int stream, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(stream, data.data(), data.size());
    // A write interrupted by a signal is retried; any other error or a zero-byte write drops the
    // rest.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    // A partial write moves the view forward, so the loop resumes where the system stopped.
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

long long processId() { return ::getpid(); }

std::optional<long long> startHangingCopy() {
  auto self = executablePath();
  if (!self) return std::nullopt;
  // A plain child: same process group, same stdout and stderr.
  pid_t pid = ::fork();
  if (pid < 0) return std::nullopt;
  // The child runs the fake again with the single step "hang"; if exec fails it leaves through
  // _exit with 127.
  if (pid == 0) {
    ::execl(self->c_str(), self->c_str(), "hang", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

std::string startupReport() {
  // Cleared first because -1 is a valid nice value as well as the error return.
  errno = 0;
  int nice = ::getpriority(PRIO_PROCESS, 0);
  return "nice=" + std::to_string(nice);
}

// POSIX has no separate raw details, so startflags prints the same "nice=N".
std::string startupFlags() { return startupReport(); }

}  // namespace quillmore::fake
