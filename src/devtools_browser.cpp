// Browser start, attachment to the first page and shutdown, on top of the
// process layer (process.h) and the DevTools connection.
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "devtools.h"
#include "devtools_connection.h"
#include "json_fields.h"
#include "child_process.h"
#include "text.h"

namespace quillmore {

using json = nlohmann::json;
using devtools_detail::Connection;

namespace {

constexpr std::string_view kListening = "DevTools listening on";
// Output kept for the "chrome failed to start" message.
constexpr std::size_t kMaxKeptOutput = 1024 * 1024;
constexpr auto kAttachLimit = std::chrono::seconds(15);
constexpr auto kCloseCommandLimit = std::chrono::seconds(5);
constexpr auto kExitLimit = std::chrono::seconds(10);

}  // namespace

// The started process and the thread that reads its output: first looking for
// the endpoint line, then only draining the pipe so the browser never blocks
// writing to it.
struct Browser::Launch {
  std::unique_ptr<ChildProcess> process;
  std::thread reader;
  std::mutex mu;
  std::condition_variable cv;
  std::string output;  // everything before the endpoint line
  std::optional<std::string> endpoint;
  bool ended = false;

  ~Launch() {
    if (process) process->kill();
    if (reader.joinable()) reader.join();
  }

  void read() {
    std::string line;
    char buffer[4096];
    for (;;) {
      auto n = process->read(buffer, sizeof buffer);
      if (!n || *n == 0) break;
      std::lock_guard lock(mu);
      if (endpoint) continue;
      std::string_view chunk(buffer, *n);
      if (output.size() < kMaxKeptOutput) output.append(chunk.substr(0, kMaxKeptOutput - output.size()));
      for (char c : chunk) {
        if (c != '\n') {
          if (line.size() < 64 * 1024) line += c;
          continue;
        }
        if (look(line)) break;
        line.clear();
      }
      if (endpoint) cv.notify_all();
    }
    std::lock_guard lock(mu);
    if (!endpoint) look(line);  // a last line without its line break
    ended = true;
    cv.notify_all();
  }

  // Takes the endpoint from a "DevTools listening on" line. Caller holds mu.
  bool look(const std::string& line) {
    if (!line.starts_with(kListening)) return false;
    endpoint = std::string(trimSpace(std::string_view(line).substr(kListening.size())));
    return true;
  }
};

Result<std::unique_ptr<Browser>> Browser::Start(const LaunchOptions& options, const CancelSignal& job) {
  if (job.fired()) return fail(job.error());
  std::unique_ptr<Browser> browser(new Browser);
  browser->launch_ = std::make_unique<Launch>();
  Launch& launch = *browser->launch_;

  ProcessOptions process;
  process.program = options.program;
  process.args = options.args;
  // A normal windowed program: Chrome takes its first window's show state
  // from the start-up info, so a hidden start would hide the page it drives.
  process.hidden = false;
  auto started = startProcess(process);
  if (!started) return fail(started.error());
  launch.process = std::move(*started);
  launch.reader = std::thread([&launch] { launch.read(); });
  // The job's cancellation ends the browser at once, whatever it is doing.
  browser->jobWatch_ = job.onFire([&launch] {
    launch.process->kill();
    { std::lock_guard lock(launch.mu); }
    launch.cv.notify_all();
  });

  std::string endpoint;
  {
    std::unique_lock lock(launch.mu);
    bool settled = launch.cv.wait_for(lock, options.endpointTimeout,
                                      [&] { return launch.endpoint || launch.ended || job.fired(); });
    if (job.fired()) {
      lock.unlock();
      browser->Close();
      return fail(job.error());
    }
    if (!settled) {
      lock.unlock();
      browser->Close();
      return fail("websocket url timeout reached");
    }
    if (!launch.endpoint) {
      std::string output = launch.output;
      lock.unlock();
      browser->Close();
      return fail("chrome failed to start:\n" + output);
    }
    endpoint = *launch.endpoint;
  }
  return attach(std::move(browser), endpoint, job);
}

Result<std::unique_ptr<Browser>> Browser::Connect(const std::string& endpoint, const CancelSignal& job) {
  if (job.fired()) return fail(job.error());
  return attach(std::unique_ptr<Browser>(new Browser), endpoint, job);
}

Result<std::unique_ptr<Browser>> Browser::attach(std::unique_ptr<Browser> browser, const std::string& endpoint,
                                                 const CancelSignal& job) {
  browser->endpoint_ = endpoint;
  browser->tabSignal_ = job.child();
  auto setup = browser->tabSignal_.withTimeout(kAttachLimit);
  auto failed = [&](Error error) {
    browser->Close();
    return fail(job.fired() ? job.error() : std::move(error));
  };

  auto connection = Connection::Open(endpoint, setup, [tab = browser->tabSignal_] { tab.fire(); });
  if (!connection) return failed(connection.error());
  browser->connection_ = *connection;
  Connection& c = *browser->connection_;

  // The first page target; a browser just started may list it a moment late.
  std::string targetId;
  for (;;) {
    auto targets = c.call("", "Target.getTargets", json::object(), setup);
    if (!targets) return failed(targets.error());
    for (const auto& info : field(*targets, "targetInfos")) {
      if (info.is_object() && stringField(info, "type") == "page") {
        targetId = stringField(info, "targetId");
        break;
      }
    }
    if (!targetId.empty()) break;
    if (setup.waitFor(std::chrono::milliseconds(100))) return failed(setup.error());
  }

  auto attached = c.call("", "Target.attachToTarget", {{"targetId", targetId}, {"flatten", true}}, setup);
  if (!attached) return failed(attached.error());
  std::string sessionId = stringField(*attached, "sessionId");
  if (sessionId.empty()) return failed(Error("o navegador não abriu sessão para a aba"));

  // The tab's signal also fires when the page target goes away.
  CancelSignal tabSignal = browser->tabSignal_;
  browser->watches_.push_back(c.subscribe("", [tabSignal, sessionId, targetId](const std::string& method,
                                                                               const json& params) {
    if (method == "Target.detachedFromTarget" && stringField(params, "sessionId") == sessionId) tabSignal.fire();
    if (method == "Target.targetDestroyed" && stringField(params, "targetId") == targetId) tabSignal.fire();
    if (method == "Target.targetCrashed" && stringField(params, "targetId") == targetId) tabSignal.fire();
  }));
  browser->watches_.push_back(c.subscribe(sessionId, [tabSignal](const std::string& method, const json&) {
    if (method == "Inspector.detached" || method == "Inspector.targetCrashed") tabSignal.fire();
  }));

  for (const char* method : {"Page.enable", "Inspector.enable"}) {
    if (auto r = c.call(sessionId, method, json::object(), setup); !r) return failed(r.error());
  }
  if (auto r = c.call(sessionId, "Page.setLifecycleEventsEnabled", {{"enabled", true}}, setup); !r) {
    return failed(r.error());
  }
  browser->tab_ = Tab(browser->connection_, sessionId, browser->tabSignal_);
  return browser;
}

Browser::~Browser() { Close(); }

void Browser::Close() {
  if (closed_) return;
  closed_ = true;
  if (launch_ && connection_) {
    auto ignored = connection_->call("", "Browser.close", json::object(),
                                     CancelSignal().withTimeout(kCloseCommandLimit));
    (void)ignored;
  }
  tabSignal_.fire();
  watches_.clear();
  if (connection_) connection_->close();
  if (launch_ && launch_->process) {
    // Only a browser that was asked to close gets time to do so.
    if (!connection_ || !launch_->process->waitFor(kExitLimit)) launch_->process->kill();
    auto ignored = launch_->process->wait();
    (void)ignored;
  }
  jobWatch_ = CancelWatch();
  launch_.reset();  // kills what is left of the tree and joins the reader
}

Result<json> Tab::call(std::string_view method, const json& params) const {
  if (!connection_) return fail("aba do navegador não conectada");
  return connection_->call(sessionId_, method, params, signal_);
}

void Tab::send(std::string_view method, const json& params) const {
  if (connection_) connection_->send(sessionId_, method, params);
}

EventSubscription Tab::listen(EventHandler handler) const {
  if (!connection_) return {};
  return connection_->subscribe(sessionId_, std::move(handler));
}

Tab Tab::withSignal(CancelSignal signal) const { return Tab(connection_, sessionId_, std::move(signal)); }

}  // namespace quillmore
