/*
 * Provides POSIX answers for the platform test helpers: ':' separates PATH entries, executable
 * names are left unchanged, and a test program is a shell script made executable with mode 0755.
 * processGone polls every 20 ms until the process has ended or is a zombie, or the bound passes.
 */
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <thread>

#include "test_dir.h"
#include "test_platform.h"

namespace quillmore::testing {

char pathListSeparator() { return ':'; }

std::string executableName(const std::string& name) { return name; }

void writeProgram(const std::string& path) {
  writeFile(path, "#!/bin/sh\nexit 0\n");
  ::chmod(path.c_str(), 0755);
}

namespace {

// Ended, or a zombie nobody has reaped yet: either way it runs no more.
bool ended(long long pid) {
  // Signal 0 only probes whether the process exists; ESRCH means no such process. Other errors
  // fall through to the /proc check.
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  // An unreadable stat entry is taken to mean the process is gone.
  if (!std::getline(stat, line)) return true;
  auto close = line.rfind(')');
  // The command name in parentheses may itself contain ')', so the last one is used; the state
  // letter sits two characters after it, and 'Z' marks a zombie.
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

}  // namespace

bool processGone(long long pid, std::chrono::milliseconds bound) {
  auto deadline = std::chrono::steady_clock::now() + bound;
  while (!ended(pid)) {
    // The deadline is checked only after ended(), so a bound of zero still checks once.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace quillmore::testing
