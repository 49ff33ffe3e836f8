// devtools.h: the Chrome DevTools Protocol client. A Browser is a started
// (or reached) Chrome/Edge with one WebSocket connection, attached to its
// first page target; a Tab is a cheap handle to that page plus the
// cancellation signal every command on it runs under (its deadline included).
//
// THREAD-SAFETY: Tab::call and Tab::listen may be used from any thread.
// Replies are read and events delivered on the client's own threads; event
// handlers run one at a time on the client's event thread and must not block
// for long. Browser::Close belongs to the thread that started the browser.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "cancel.h"
#include "error.h"

namespace quillmore {

namespace devtools_detail {
class Connection;
}

// A protocol event of the tab: its method ("Page.fileChooserOpened") and params.
using EventHandler = std::function<void(const std::string& method, const nlohmann::json& params)>;

// Keeps an event handler registered; removes it when destroyed. If the handler
// is running at that moment on the event thread, the destructor waits for it.
class [[nodiscard]] EventSubscription {
 public:
  EventSubscription() = default;
  explicit EventSubscription(std::function<void()> remove) : remove_(std::move(remove)) {}
  EventSubscription(EventSubscription&& other) noexcept : remove_(std::exchange(other.remove_, {})) {}
  EventSubscription& operator=(EventSubscription&& other) noexcept {
    if (this != &other) {
      reset();
      remove_ = std::exchange(other.remove_, {});
    }
    return *this;
  }
  EventSubscription(const EventSubscription&) = delete;
  EventSubscription& operator=(const EventSubscription&) = delete;
  ~EventSubscription() { reset(); }

  void reset() {
    if (auto remove = std::exchange(remove_, {})) remove();
  }

 private:
  std::function<void()> remove_;
};

// The tab context: the attached page target and the signal its commands obey.
class Tab {
 public:
  Tab() = default;

  // Sends a command to the page target and waits for its reply. Fails with
  // the signal's error ("context canceled" / "context deadline exceeded",
  // Error kinds canceled / deadline_exceeded) when the signal fires first, with
  // the browser's error message when the command is refused, and with a
  // connection error when the browser is gone.
  Result<nlohmann::json> call(std::string_view method,
                              const nlohmann::json& params = nlohmann::json::object()) const;

  // Sends a command to the page target without waiting for its reply, whose
  // outcome is dropped. For event handlers, which must not wait on the client
  // that calls them. Nothing is sent once the connection has ended.
  void send(std::string_view method, const nlohmann::json& params = nlohmann::json::object()) const;

  // Runs `handler` for every event of this page until the subscription ends.
  EventSubscription listen(EventHandler handler) const;

  const CancelSignal& signal() const { return signal_; }

  // The same page under another signal (a child of this one, normally).
  Tab withSignal(CancelSignal signal) const;
  // The same page under a child signal that also fires `timeout` from now.
  Tab withTimeout(std::chrono::steady_clock::duration timeout) const {
    return withSignal(signal_.withTimeout(timeout));
  }

  // Whether the tab is attached (a default-made Tab is not).
  explicit operator bool() const { return static_cast<bool>(connection_); }

 private:
  friend class Browser;
  Tab(std::shared_ptr<devtools_detail::Connection> connection, std::string sessionId, CancelSignal signal)
      : connection_(std::move(connection)), sessionId_(std::move(sessionId)), signal_(std::move(signal)) {}

  std::shared_ptr<devtools_detail::Connection> connection_;
  std::string sessionId_;
  CancelSignal signal_;
};

struct LaunchOptions {
  std::string program;            // the browser executable (UTF-8 path)
  std::vector<std::string> args;  // its switches (see browser_switches.h)
  // How long the browser may take to print "DevTools listening on".
  std::chrono::milliseconds endpointTimeout{20000};
};

class Browser {
 public:
  // Starts the program, reads its combined output for "DevTools listening on
  // <ws-url>", connects and attaches to the first page. Errors: "websocket url
  // timeout reached" (no endpoint in time), "chrome failed to start:\n" and the
  // output (output ended first), the start or connection error, or the job
  // signal's error. The browser is killed when `job` fires; the tab's signal
  // is a child of `job` that also fires when the connection is lost, the page
  // target goes away, or Close() is called.
  static Result<std::unique_ptr<Browser>> Start(const LaunchOptions& options, const CancelSignal& job);

  // Attaches to the first page of a browser already listening at `endpoint`
  // (a ws:// address); Close() then only disconnects.
  static Result<std::unique_ptr<Browser>> Connect(const std::string& endpoint, const CancelSignal& job);

  ~Browser();  // Close()
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

  const Tab& tab() const { return tab_; }
  const std::string& endpoint() const { return endpoint_; }

  // Asks the browser to close (Browser.close, 5 s), waits up to 10 s for the
  // process to exit, kills its whole tree if it has not, and stops the
  // client's threads. Idempotent.
  void Close();

  struct Launch;  // the started process and its output reader (devtools_browser.cpp)

 private:
  Browser() = default;
  static Result<std::unique_ptr<Browser>> attach(std::unique_ptr<Browser> browser, const std::string& endpoint,
                                                 const CancelSignal& job);

  std::unique_ptr<Launch> launch_;
  std::shared_ptr<devtools_detail::Connection> connection_;
  std::string endpoint_;
  CancelSignal tabSignal_;
  Tab tab_;
  std::vector<EventSubscription> watches_;
  CancelWatch jobWatch_;
  bool closed_ = false;
};

}  // namespace quillmore
