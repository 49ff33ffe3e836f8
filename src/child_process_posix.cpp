// child_process.h on POSIX: fork and exec into a process group of its own, output
// through one pipe shared by stdout and stderr. The leader is left a zombie
// until the object is destroyed, so its group id cannot be reused while
// kill() may still signal it.
//
// A child is killed by the kernel when the thread that started it ends
// (PR_SET_PDEATHSIG), which covers the whole program being killed. Every
// caller starts children from a thread that waits for them and owns them to
// the end (the job's thread for gbak and the browser), so a thread's normal
// end never cuts a child short. The death signal reaches only the child
// itself; what it starts is ended by kill() through the process group, or
// ends with it on its own (the browser's helpers do).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "child_process.h"

namespace quillmore {

namespace {

std::string describeErrno(int code) { return std::strerror(code); }

class PosixProcess final : public ChildProcess {
 public:
  PosixProcess(pid_t pid, int output) : pid_(pid), output_(output) {}

  ~PosixProcess() override {
    kill();
    if (output_ >= 0) ::close(output_);
    int status;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }

  Result<std::size_t> read(char* buffer, std::size_t size) override {
    for (;;) {
      ssize_t n = ::read(output_, buffer, size);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return fail(fmt::format("erro ao ler a saída do processo: {}", describeErrno(errno)));
    }
  }

  void kill() override {
    // The leader stays unreaped until the destructor, so the group id is ours.
    ::killpg(pid_, SIGKILL);
  }

  Result<int> wait() override {
    if (auto code = exitCode()) return *code;
    siginfo_t info{};
    for (;;) {
      if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) == 0) break;
      if (errno != EINTR) return fail(fmt::format("erro ao esperar o processo: {}", describeErrno(errno)));
    }
    return record(info);
  }

  std::optional<int> waitFor(std::chrono::milliseconds timeout) override {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    for (;;) {
      if (auto code = poll()) {
        if (pidfd >= 0) ::close(pidfd);
        return code;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      if (pidfd >= 0) {
        pollfd entry{pidfd, POLLIN, 0};
        ::poll(&entry, 1, static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
      } else {
        // Kernels before 5.3 have no pidfd: look again every 20 ms.
        std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(20)));
      }
    }
    if (pidfd >= 0) ::close(pidfd);
    return std::nullopt;
  }

 private:
  std::optional<int> exitCode() {
    std::lock_guard lock(mu_);
    return code_;
  }

  std::optional<int> poll() {
    if (auto code = exitCode()) return code;
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT | WNOHANG) != 0 ||
        info.si_pid == 0) {
      return std::nullopt;
    }
    return record(info);
  }

  int record(const siginfo_t& info) {
    int code = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
    std::lock_guard lock(mu_);
    code_ = code;
    return code;
  }

  pid_t pid_;
  int output_;
  std::mutex mu_;
  std::optional<int> code_;
};

}  // namespace

Result<std::unique_ptr<ChildProcess>> startProcess(const ProcessOptions& options) {
  // Everything the child needs is prepared before fork: after it, only
  // async-signal-safe calls.
  std::vector<std::string> argStrings;
  argStrings.push_back(options.program);
  argStrings.insert(argStrings.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (auto& arg : argStrings) argv.push_back(arg.data());
  argv.push_back(nullptr);

  auto failure = [&](int code) {
    return fail(fmt::format("não foi possível iniciar {}: {}", options.program, describeErrno(code)));
  };

  int output[2], report[2];
  if (::pipe2(output, O_CLOEXEC) != 0) return failure(errno);
  const pid_t parent = ::getpid();
  if (::pipe2(report, O_CLOEXEC) != 0) {
    int code = errno;
    ::close(output[0]);
    ::close(output[1]);
    return failure(code);
  }

  pid_t pid = ::fork();
  if (pid < 0) {
    int code = errno;
    for (int fd : {output[0], output[1], report[0], report[1]}) ::close(fd);
    return failure(code);
  }
  if (pid == 0) {
    // Dies with the thread that started it; if the parent is already gone
    // (the signal would never come), gives up at once.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    ::setpgid(0, 0);
    // The program may block signals it takes on a thread of its own; the
    // child starts with none blocked.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    int devnull = ::open("/dev/null", O_RDONLY);
    if (devnull >= 0) ::dup2(devnull, 0);
    ::dup2(output[1], 1);
    ::dup2(output[1], 2);
    if (options.lowPriority) ::setpriority(PRIO_PROCESS, 0, 10);
    ::signal(SIGPIPE, SIG_DFL);
    ::execv(argv[0], argv.data());
    int code = errno;
    ssize_t ignored = ::write(report[1], &code, sizeof code);
    (void)ignored;
    ::_exit(127);
  }

  ::setpgid(pid, pid);  // also here, so kill() works even before the child ran
  ::close(output[1]);
  ::close(report[1]);
  int code = 0;
  ssize_t n;
  while ((n = ::read(report[0], &code, sizeof code)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (n == sizeof code) {
    ::close(output[0]);
    int status;
    ::waitpid(pid, &status, 0);
    return failure(code);
  }
  return std::unique_ptr<ChildProcess>(std::make_unique<PosixProcess>(pid, output[0]));
}

}  // namespace quillmore
