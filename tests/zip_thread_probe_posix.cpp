// zip_thread_probe.h on Linux: each thread's nice value is field 19 of its
// /proc stat line (counted after the command name's closing parenthesis).
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "zip_thread_probe.h"

namespace quillmore::testing {

namespace {

// The nice value in a /proc stat file; 0 when it cannot be read.
int niceOf(const std::filesystem::path& stat) {
  std::ifstream in(stat);
  std::string line;
  if (!std::getline(in, line)) return 0;
  auto close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(line.substr(close + 1));
  std::string field;
  // After the name: state is field 3, nice is field 19.
  for (int i = 3; i <= 19; ++i) {
    if (!(fields >> field)) return 0;
  }
  return std::stoi(field);
}

}  // namespace

unsigned processorCount() {
  long count = ::sysconf(_SC_NPROCESSORS_ONLN);
  return count > 0 ? static_cast<unsigned>(count) : 0;
}

int threadsBelowNormal() {
  const int normal = niceOf("/proc/self/stat");
  int count = 0;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    if (niceOf(task.path() / "stat") > normal) ++count;
  }
  return count;
}

bool priorityCanDrop() { return niceOf("/proc/self/stat") < 19; }

}  // namespace quillmore::testing
