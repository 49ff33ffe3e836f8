// child_process.h: child processes started with separate arguments (never
// through a shell), their standard output and error read as one stream in the
// order written, killed as a whole (the process group on POSIX, a
// kill-on-close job object on Windows) and waited for. child_process_posix.cpp
// and child_process_windows.cpp implement it. (Not "process.h": MinGW's
// pthread.h includes the C library's header of that name.)
//
// THREAD-SAFETY: kill() may be called from any thread while another thread
// reads or waits; everything else belongs to one thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "error.h"

namespace quillmore {

struct ProcessOptions {
  std::string program;            // path of the executable (UTF-8), not looked up on PATH
  std::vector<std::string> args;  // arguments after the program's name, each passed as is
  bool lowPriority = false;       // Windows: BELOW_NORMAL_PRIORITY_CLASS; POSIX: nice 10
  // Windows: CREATE_NO_WINDOW and a hidden start-up window. No effect on POSIX.
  bool hidden = true;
};

class ChildProcess {
 public:
  virtual ~ChildProcess() = default;  // kills what is still running and waits for it

  // Reads the next bytes of the combined output into `buffer`; 0 at its end
  // (every process of the tree has closed it). Blocks until bytes arrive.
  virtual Result<std::size_t> read(char* buffer, std::size_t size) = 0;

  // Kills the process and everything it started. Idempotent.
  virtual void kill() = 0;

  // Waits for the process to end and gives its exit code (on POSIX a death by
  // signal N gives 128 + N).
  virtual Result<int> wait() = 0;

  // Like wait(), but gives nothing when `timeout` passes first.
  virtual std::optional<int> waitFor(std::chrono::milliseconds timeout) = 0;
};

// Starts the program; the error text says why it could not be started.
Result<std::unique_ptr<ChildProcess>> startProcess(const ProcessOptions& options);

}  // namespace quillmore
