#include "run_gbak.h"

#include <memory>
#include <string_view>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "child_process.h"
#include "console_text.h"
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
               const std::vector<std::string>& args) {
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
      exit = child.wait();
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
  std::string trimmed(trimSpace(output));
  if (!*exit) return fail(trimmed.empty() ? exit->error() : Error(trimmed));
  if (**exit != 0) {
    return fail(trimmed.empty() ? fmt::format("exit status {}", **exit) : trimmed);
  }
  if (mentionsError(trimmed)) return fail(trimmed);
  return {};
}

}  // namespace quillmore
