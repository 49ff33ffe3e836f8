// The Linux program: the command line only (the window is Windows-only).
// Each progress line and the result line also go to standard output.
//
// SIGINT and SIGTERM cancel the job instead of ending the process at once:
// the job then ends its children and deletes its files as for any
// cancellation, and the program exits with 128 + the signal's number. The
// signals are blocked in every thread (set before any thread starts) and taken
// by one thread with sigwait, so nothing runs inside a signal handler.
// SIGPIPE is ignored: a closed output only makes the console writes fail.
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "cancel.h"
#include "cli.h"

namespace {

constexpr const char* kUsage =
    "Uso:\n"
    "  copia-quillmore --copiar BANCO.FDB [cliente]   copia, verifica e envia o banco\n"
    "  copia-quillmore --enviar ARQUIVO.zip           reenvia um ZIP já gerado\n";

std::atomic<int> stopSignal{0};

sigset_t stopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

// Fires `cancel` on the first SIGINT or SIGTERM. The thread is left to the
// end of the process: it holds nothing but the signal.
void watchStopSignals(const quillmore::CancelSignal& cancel) {
  std::thread([cancel] {
    sigset_t set = stopSignals();
    for (;;) {
      int received = 0;
      if (sigwait(&set, &received) != 0) continue;
      int none = 0;
      stopSignal.compare_exchange_strong(none, received);
      cancel.fire();
    }
  }).detach();
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  sigset_t set = stopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  quillmore::CancelSignal cancel;
  watchStopSignals(cancel);

  std::vector<std::string> args(argv + 1, argv + argc);
  // A failed write (a closed pipe, a full disk) loses the line, never the job.
  quillmore::Logger console([](const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    std::clearerr(stdout);
  });
  quillmore::CliResult result = quillmore::runCLI(args, console, cancel);
  if (int received = stopSignal.load(); received != 0) return 128 + received;
  if (!result.handled) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  return result.status ? 0 : 1;
}
