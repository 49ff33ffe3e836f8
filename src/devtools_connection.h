// devtools_connection.h: one WebSocket connection to a browser's DevTools
// endpoint, with replies matched to commands by id and events handed to
// handlers on an event thread of its own. Implemented on Boost.Beast in
// devtools_client.cpp, the only file that sees Beast.
//
// THREAD-SAFETY: call and subscribe from any thread; close() from one thread,
// never from an event handler.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "cancel.h"
#include "devtools.h"
#include "error.h"

namespace quillmore::devtools_detail {

class Connection {
 public:
  virtual ~Connection() = default;

  // Connects to `endpoint` ("ws://host:port/path"); bounded by `signal`.
  // `onLost` runs once (on the reading thread) when the connection ends
  // without close() having been called.
  static Result<std::shared_ptr<Connection>> Open(const std::string& endpoint, const CancelSignal& signal,
                                                  std::function<void()> onLost);

  // Sends `method` to the target of `sessionId` (empty: the browser itself)
  // and waits for its reply's "result", or until `signal` fires.
  virtual Result<nlohmann::json> call(const std::string& sessionId, std::string_view method,
                                      const nlohmann::json& params, const CancelSignal& signal) = 0;

  // Sends `method` without waiting for (or keeping) its reply: for an event
  // handler, which must not wait on the connection it is called from.
  virtual void send(const std::string& sessionId, std::string_view method, const nlohmann::json& params) = 0;

  // Delivers the events of `sessionId` (empty: the browser's own) to `handler`.
  virtual EventSubscription subscribe(const std::string& sessionId, EventHandler handler) = 0;

  // Closes the socket, fails the calls still waiting and stops both threads.
  virtual void close() = 0;
};

}  // namespace quillmore::devtools_detail
