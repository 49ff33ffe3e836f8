#include "run_gbak.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "child_process.h"
#include "console_text.h"
#include "file_io.h"
#include "human.h"
#include "sys.h"
#include "text.h"

namespace quillmore {

namespace {

Error canceledRun() { return Error("operação cancelada", ErrorKind::canceled); }

bool mentionsError(std::string_view output) {
  std::string upper(output);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper.find("ERROR") != std::string::npos;
}

// The size of the file gbak writes; -1 while it does not exist.
std::int64_t currentSize(const std::string& path) { return liveFileSize(path).value_or(-1); }

// Waits for the child to end, watching `progress.file` when there is one.
// Gives the exit, or nothing when the file stopped growing for the limit
// (the child is then killed). Cancellation kills the child elsewhere, which
// ends this wait.
std::optional<Result<int>> waitWatching(ChildProcess& child, const GbakProgress& progress) {
  if (progress.file.empty()) return child.wait();
  using Clock = std::chrono::steady_clock;
  // Often enough to be late by a small part of the limit, never a busy loop.
  auto interval = std::clamp(progress.limit / 8, std::chrono::milliseconds(10),
                             std::chrono::milliseconds(5000));
  std::int64_t lastSize = currentSize(progress.file);
  auto lastGrowth = Clock::now();
  for (;;) {
    if (auto code = child.waitFor(interval)) return Result<int>(*code);
    std::int64_t size = currentSize(progress.file);
    auto now = Clock::now();
    if (size != lastSize) {
      lastSize = size;
      lastGrowth = now;
    } else if (now - lastGrowth >= progress.limit) {
      child.kill();
      return std::nullopt;
    }
  }
}

// Reads the child's output to its end on a thread of its own, so the child
// never blocks on a full pipe while we wait for it.
class OutputCollector {
 public:
  explicit OutputCollector(ChildProcess& child)
      : child_(child), thread_([this] { collect(); }) {}
  OutputCollector(const OutputCollector&) = delete;
  OutputCollector& operator=(const OutputCollector&) = delete;
  // Left early: the output would never end while the child lives.
  ~OutputCollector() {
    if (thread_.joinable()) {
      child_.kill();
      thread_.join();
    }
  }

  // Waits for the end of the output (every writer gone) and gives it.
  std::string take() {
    thread_.join();
    return std::move(text_);
  }

 private:
  void collect() {
    char buffer[64 * 1024];
    for (;;) {
      auto n = child_.read(buffer, sizeof buffer);
      if (!n || *n == 0) return;
      text_.append(buffer, *n);
    }
  }

  ChildProcess& child_;
  std::string text_;
  std::thread thread_;  // last: starts once the members it uses exist
};

}  // namespace

Status runGbak(const CancelSignal& ctx, const std::string& gbakPath,
               const std::vector<std::string>& args, const GbakProgress& progress) {
  if (ctx.fired()) return fail(canceledRun());

  ProcessOptions options;
  options.program = gbakPath;
  options.args = args;
  options.hidden = true;
  options.lowPriority = true;
  auto started = startProcess(options);
  if (!started) {
    if (ctx.fired()) return fail(canceledRun());
    return fail(started.error());
  }
  ChildProcess& child = **started;

  std::optional<Result<int>> exit;
  std::string output;
  try {
    OutputCollector collector(child);
    {
      auto watch = ctx.onFire([&child] { child.kill(); });
      exit = waitWatching(child, progress);
    }
    // gbak has ended; anything it left running would hold the output open.
    child.kill();
    output = consoleTextToUtf8(collector.take());
  } catch (const std::system_error& e) {
    // No thread could be started to read the output.
    child.kill();
    return fail(fmt::format("não foi possível acompanhar {}: {}", gbakPath, e.what()));
  }

  if (ctx.fired()) return fail(canceledRun());
  if (!exit) {
    return fail(fmt::format("o gbak ficou {} sem progresso ({} não cresceu)",
                            formatDuration(progress.limit),
                            fromPath(toPath(progress.file).filename())));
  }
  std::string trimmed(trimSpace(output));
  if (!*exit) return fail(trimmed.empty() ? exit->error() : Error(trimmed));
  if (**exit != 0) {
    return fail(trimmed.empty() ? fmt::format("exit status {}", **exit) : trimmed);
  }
  if (mentionsError(trimmed)) return fail(trimmed);
  return {};
}

}  // namespace quillmore
