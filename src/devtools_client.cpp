// The DevTools connection on Boost.Beast: one io thread runs the socket (the
// read loop and the queue of writes), one event thread calls the handlers, so
// a slow handler never holds up the replies. Nothing here prints anything:
// failures become error values or are dropped.
#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "devtools_connection.h"
#include "json_repair.h"

namespace quillmore::devtools_detail {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using json = nlohmann::json;

// A full-page screenshot comes back as one base64 message of many megabytes.
constexpr std::size_t kMaxMessage = 512u * 1024 * 1024;
// Events waiting for the event thread; beyond this a flood is dropped.
constexpr std::size_t kMaxQueuedEvents = 10000;
// Resolving, connecting and the handshake together get ten seconds, counted as a child of the
// caller's signal, so whichever fires first ends the attempt.
constexpr auto kConnectLimit = std::chrono::seconds(10);

struct Endpoint {
  std::string host;
  std::string port;
  std::string target;
};

std::optional<Endpoint> parseEndpoint(const std::string& url) {
  constexpr std::string_view scheme = "ws://";
  if (!url.starts_with(scheme)) return std::nullopt;
  std::string rest = url.substr(scheme.size());
  auto slash = rest.find('/');
  std::string hostPort = rest.substr(0, slash);
  Endpoint e;
  e.target = slash == std::string::npos ? "/" : rest.substr(slash);
  auto colon = hostPort.rfind(':');
  // A colon at 0 means an empty host; a colon as the last character means an empty port; no colon
  // means no port. All three are rejected.
  if (colon == std::string::npos || colon == 0 || colon + 1 == hostPort.size()) return std::nullopt;
  e.host = hostPort.substr(0, colon);
  e.port = hostPort.substr(colon + 1);
  if (e.host.front() == '[' && e.host.back() == ']') e.host = e.host.substr(1, e.host.size() - 2);
  for (char c : e.port) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  for (char c : e.target) {
    // Spaces and control bytes would break the handshake's request line, so such a target is
    // refused.
    if (static_cast<unsigned char>(c) <= ' ') return std::nullopt;
  }
  return e;
}

// The replace handler turns invalid UTF-8 in a string into U+FFFD instead of throwing. This lets
// post() serialise any params.
std::string dumpJson(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// Uses the browser's "message" and appends " (data)" when both are strings, e.g. "No node found
// (id 3)". Any other shape gives the generic text.
Error protocolError(const json& error) {
  std::string text = "erro do navegador";
  if (error.is_object()) {
    if (auto m = error.find("message"); m != error.end() && m->is_string()) text = m->get<std::string>();
    if (auto d = error.find("data"); d != error.end() && d->is_string()) text += " (" + d->get<std::string>() + ")";
  }
  return Error(text);
}

// Must be owned by a shared_ptr, because subscribe() takes shared_from_this(). Open() is the only
// place that creates one.
class BeastConnection final : public Connection, public std::enable_shared_from_this<BeastConnection> {
 public:
  explicit BeastConnection(std::function<void()> onLost)
      : work_(asio::make_work_guard(ioc_)), ws_(ioc_), onLost_(std::move(onLost)) {}

  ~BeastConnection() override { close(); }

  // Both threads start before connecting. The resolve → connect → handshake chain runs on the io
  // thread, and finish() records the first failing step. The calling thread waits for that outcome
  // or for the limit.
  Status open(const Endpoint& endpoint, const CancelSignal& signal) {
    ws_.read_message_max(kMaxMessage);
    ws_.auto_fragment(false);
    ioThread_ = std::thread([this] { runIo(); });
    eventThread_ = std::thread([this] { runEvents(); });

    auto limit = signal.withTimeout(kConnectLimit);
    struct Outcome {
      std::mutex mu;
      std::condition_variable cv;
      bool done = false;
      beast::error_code error;
      std::string step;
    };
    // The completion handlers may run after open() has given up and returned. They therefore share
    // this heap object rather than open()'s stack.
    auto outcome = std::make_shared<Outcome>();
    auto finish = [outcome](beast::error_code ec, std::string step) {
      {
        std::lock_guard lock(outcome->mu);
        outcome->done = true;
        outcome->error = ec;
        outcome->step = std::move(step);
      }
      outcome->cv.notify_all();
    };
    auto resolver = std::make_shared<tcp::resolver>(ioc_);
    asio::post(ioc_, [this, resolver, endpoint, finish] {
      resolver->async_resolve(endpoint.host, endpoint.port, [this, resolver, endpoint, finish](
                                                                 beast::error_code ec, tcp::resolver::results_type results) {
        if (ec) return finish(ec, "endereço");
        beast::get_lowest_layer(ws_).async_connect(results, [this, endpoint, finish](beast::error_code ec2,
                                                                                     const tcp::endpoint&) {
          if (ec2) return finish(ec2, "conexão");
          ws_.async_handshake(endpoint.host + ":" + endpoint.port, endpoint.target,
                              [finish](beast::error_code ec3) { finish(ec3, "handshake"); });
        });
      });
    });

    // Taking and releasing the mutex before notifying prevents a lost wake-up: the waiter is
    // either still before its predicate check or already asleep. call() uses the same pattern.
    auto watch = limit.onFire([outcome] {
      { std::lock_guard lock(outcome->mu); }
      outcome->cv.notify_all();
    });
    std::unique_lock lock(outcome->mu);
    outcome->cv.wait(lock, [&] { return outcome->done || limit.fired(); });
    if (!outcome->done) {
      lock.unlock();
      // Abandon the attempt; close() cuts the socket and ends both threads.
      return fail(limit.error());
    }
    if (outcome->error) {
      return fail(fmt::format("conexão com o navegador ({}): {}", outcome->step, outcome->error.message()));
    }
    lock.unlock();
    // The read loop starts only after a successful handshake. It then re-arms itself for the life
    // of the socket.
    asio::post(ioc_, [this] { readNext(); });
    return {};
  }

  // The id and its pending entry are registered under mu_ before the message is queued, so even an
  // instant reply finds its entry. The wait ends on the reply, on markEnded(), or on the signal.
  // The entry is erased in every case, so a reply arriving later is dropped. When both happen, the
  // signal's error is returned.
  Result<json> call(const std::string& sessionId, std::string_view method, const json& params,
                    const CancelSignal& signal) override {
    if (signal.fired()) return fail(signal.error());
    auto pending = std::make_shared<Pending>();
    long long id;
    {
      std::lock_guard lock(mu_);
      // Once the connection has ended, every call fails at once with the first error that ended
      // it.
      if (ended_) return fail(endError_);
      id = nextId_++;
      pending_.emplace(id, pending);
    }
    post(id, sessionId, method, params);

    auto watch = signal.onFire([this] {
      { std::lock_guard lock(mu_); }
      cv_.notify_all();
    });
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return pending->done || signal.fired(); });
    pending_.erase(id);
    if (signal.fired()) return fail(signal.error());
    return std::move(pending->result);
  }

  void send(const std::string& sessionId, std::string_view method, const json& params) override {
    long long id;
    {
      std::lock_guard lock(mu_);
      if (ended_) return;
      // Ids come from the same counter as call(), so a reply to a sent command can never match a
      // waiting call.
      id = nextId_++;  // no pending entry: the reply is dropped when it comes
    }
    post(id, sessionId, method, params);
  }

  // The removal lambda holds only a weak pointer. Ending a subscription after the connection is
  // gone therefore does nothing.
  EventSubscription subscribe(const std::string& sessionId, EventHandler handler) override {
    std::lock_guard lock(mu_);
    auto id = nextHandler_++;
    handlers_.emplace(id, Handler{sessionId, std::move(handler)});
    std::weak_ptr<BeastConnection> weak = shared_from_this();
    return EventSubscription([weak, id] {
      if (auto self = weak.lock()) self->unsubscribe(id);
    });
  }

  // Runs only once. closing_ keeps lost() from calling onLost_ for a deliberate close. The socket
  // is closed on the io thread, which alone touches it. Dropping the work guard lets run() return,
  // so the join completes. markEnded() then fails every outstanding call, and the event thread
  // stops last.
  void close() override {
    {
      std::lock_guard lock(mu_);
      if (closed_) return;
      closed_ = true;
      closing_ = true;
    }
    if (ioThread_.joinable()) {
      asio::post(ioc_, [this] {
        beast::error_code ignored;
        beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(ws_).close();
        work_.reset();
      });
      ioThread_.join();
    }
    markEnded(Error("conexão com o navegador encerrada"));
    {
      std::lock_guard lock(mu_);
      stopEvents_ = true;
    }
    cv_.notify_all();
    if (eventThread_.joinable()) eventThread_.join();
  }

 private:
  struct Pending {
    bool done = false;
    // A reply without an object "result" leaves this empty object as the outcome.
    Result<json> result = json::object();
  };
  struct Handler {
    std::string sessionId;
    EventHandler handler;
  };
  struct Event {
    std::string sessionId;
    std::string method;
    json params;
  };

  // Queues the command's message for the io thread's writes.
  void post(long long id, const std::string& sessionId, std::string_view method, const json& params) {
    // Example: {"id":7,"method":"Page.enable","params":{},"sessionId":"S"}. Null params become {},
    // and browser-level commands (empty session) carry no sessionId.
    json message = {{"id", id}, {"method", std::string(method)}, {"params", params.is_null() ? json::object() : params}};
    if (!sessionId.empty()) message["sessionId"] = sessionId;
    auto text = std::make_shared<std::string>(dumpJson(message));
    asio::post(ioc_, [this, text] {
      outbox_.push_back(text);
      // Only one async_write may be in flight. A write therefore starts only when the queue was
      // empty, and writeNext() chains the rest.
      if (outbox_.size() == 1) writeNext();
    });
  }

  void runIo() {
    for (;;) {
      try {
        // run() returns once the work guard is gone and nothing is pending. An exception thrown by
        // one of our handlers restarts the loop instead of ending the thread.
        ioc_.run();
        return;
      } catch (...) {
        // A handler of ours threw (a malformed message): keep serving.
      }
    }
  }

  void readNext() {
    ws_.async_read(buffer_, [this](beast::error_code ec, std::size_t) {
      if (ec) {
        lost(Error(fmt::format("conexão com o navegador perdida: {}", ec.message())));
        return;
      }
      // The message is copied out and the buffer emptied before the next read, which appends to
      // the same buffer.
      std::string text = beast::buffers_to_string(buffer_.data());
      buffer_.consume(buffer_.size());
      handleMessage(text);
      // Reads are re-armed only after handling, so messages are processed one at a time and in
      // arrival order.
      readNext();
    });
  }

  void writeNext() {
    // Sent as text frames. The string stays in the queue until its write completes, because the
    // buffer points into it.
    ws_.text(true);
    ws_.async_write(asio::buffer(*outbox_.front()), [this](beast::error_code ec, std::size_t) {
      outbox_.pop_front();
      if (ec) {
        outbox_.clear();
        // Queued messages are dropped with the failed write.
        beast::get_lowest_layer(ws_).close();  // the read loop reports the loss
        return;
      }
      if (!outbox_.empty()) writeNext();
    });
  }

  void handleMessage(const std::string& text) {
    json message = json::parse(text, nullptr, false);
    // Parsing never throws here. A message that does not parse gets one more attempt after
    // repairJsonText().
    if (message.is_discarded()) message = json::parse(repairJsonText(text), nullptr, false);
    if (!message.is_object()) return;
    try {
      if (auto id = message.find("id"); id != message.end() && id->is_number_integer()) {
        std::shared_ptr<Pending> pending;
        {
          std::lock_guard lock(mu_);
          auto it = pending_.find(id->get<long long>());
          if (it == pending_.end()) return;  // abandoned by its caller
          pending = it->second;
          // An "error" member wins over "result". A non-object result keeps the default empty
          // object.
          if (auto error = message.find("error"); error != message.end()) {
            pending->result = std::unexpected(protocolError(*error));
          } else if (auto result = message.find("result"); result != message.end() && result->is_object()) {
            pending->result = std::move(*result);
          }
          pending->done = true;
        }
        cv_.notify_all();
        return;
      }
      auto method = message.find("method");
      if (method == message.end() || !method->is_string()) return;
      Event event;
      if (auto s = message.find("sessionId"); s != message.end() && s->is_string()) event.sessionId = *s;
      event.method = *method;
      if (auto p = message.find("params"); p != message.end()) event.params = std::move(*p);
      {
        std::lock_guard lock(mu_);
        bool wanted = false;
        for (const auto& [hid, h] : handlers_) wanted = wanted || h.sessionId == event.sessionId;
        // An event is queued only when some handler listens on its session (empty for
        // browser-level events). Past the cap, newer events are dropped.
        if (!wanted || events_.size() >= kMaxQueuedEvents) return;
        events_.push_back(std::move(event));
      }
      cv_.notify_all();
    } catch (...) {
      // A message of an unexpected shape is dropped.
    }
  }

  void lost(const Error& error) {
    bool report;
    {
      std::lock_guard lock(mu_);
      // onLost_ fires at most once, never during close(), and outside mu_.
      report = !closing_ && !ended_;
    }
    // Callers waiting under the tab's signal see it fire before their calls
    // fail, so they report the cancellation rather than the socket error.
    if (report && onLost_) onLost_();
    markEnded(error);
  }

  // The first ending error is kept. Later calls (lost, then close) only make sure no call is left
  // waiting.
  void markEnded(const Error& error) {
    {
      std::lock_guard lock(mu_);
      if (!ended_) {
        ended_ = true;
        endError_ = error;
      }
      for (auto& [id, pending] : pending_) {
        if (!pending->done) {
          pending->result = std::unexpected(endError_);
          pending->done = true;
        }
      }
    }
    cv_.notify_all();
  }

  void runEvents() {
    std::unique_lock lock(mu_);
    for (;;) {
      // stopEvents_ is checked before the queue, so events still queued at close are dropped.
      cv_.wait(lock, [&] { return stopEvents_ || !events_.empty(); });
      if (stopEvents_) return;
      Event event = std::move(events_.front());
      events_.pop_front();
      // The ids are snapshotted and each one looked up again before running. A handler removed by
      // an earlier handler is then skipped.
      std::vector<unsigned long long> ids;
      for (const auto& [id, h] : handlers_) {
        if (h.sessionId == event.sessionId) ids.push_back(id);
      }
      for (auto id : ids) {
        auto it = handlers_.find(id);
        if (it == handlers_.end()) continue;
        EventHandler handler = it->second.handler;
        runningHandler_ = id;
        // mu_ is released while the handler runs, so the handler can use this connection and
        // replies keep flowing.
        lock.unlock();
        try {
          handler(event.method, event.params);
        } catch (...) {
          // A handler's failure is its own; the others still get the event.
        }
        lock.lock();
        runningHandler_ = 0;
        // Wakes unsubscribe() calls waiting for this handler to finish.
        cv_.notify_all();
      }
    }
  }

  void unsubscribe(unsigned long long id) {
    std::unique_lock lock(mu_);
    handlers_.erase(id);
    // A handler that ends its own subscription would otherwise wait for itself forever.
    if (std::this_thread::get_id() == eventThread_.get_id()) return;
    // After this returns, the handler is neither running nor called again, so whatever it captured
    // may be destroyed.
    cv_.wait(lock, [&] { return runningHandler_ != id; });
  }

  asio::io_context ioc_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer buffer_;
  std::deque<std::shared_ptr<std::string>> outbox_;  // io thread only
  std::function<void()> onLost_;
  std::thread ioThread_;
  std::thread eventThread_;

  std::mutex mu_;
  std::condition_variable cv_;
  long long nextId_ = 1;
  // Only the calls waiting right now. send() adds no entry here.
  std::map<long long, std::shared_ptr<Pending>> pending_;
  bool ended_ = false;
  bool closing_ = false;
  bool closed_ = false;
  Error endError_{"conexão com o navegador encerrada"};
  unsigned long long nextHandler_ = 1;
  std::map<unsigned long long, Handler> handlers_;
  // 0 means no handler is running. Handler ids start at 1.
  unsigned long long runningHandler_ = 0;
  std::deque<Event> events_;
  bool stopEvents_ = false;
};

}  // namespace

Result<std::shared_ptr<Connection>> Connection::Open(const std::string& endpoint, const CancelSignal& signal,
                                                     std::function<void()> onLost) {
  auto parsed = parseEndpoint(endpoint);
  // The address is checked before any thread starts.
  if (!parsed) return fail(fmt::format("endereço do DevTools inválido: {}", endpoint));
  auto connection = std::make_shared<BeastConnection>(std::move(onLost));
  if (auto status = connection->open(*parsed, signal); !status) {
    // Joins both threads before the error is returned. A connection whose open() failed is never
    // handed out.
    connection->close();
    return fail(status.error());
  }
  return std::shared_ptr<Connection>(std::move(connection));
}

}  // namespace quillmore::devtools_detail
