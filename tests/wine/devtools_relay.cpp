#include "devtools_relay.h"

#include <atomic>
#include <mutex>
#include <regex>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

namespace quillmore::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Socket = websocket::stream<tcp::socket>;

// Shared through a shared_ptr, so the accept thread keeps State alive for as long as it runs.
struct DevToolsRelay::State {
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::string host, port, path;
  std::atomic<bool> stopping{false};
  std::atomic<int> dropped{0};
  std::thread acceptThread;
  std::mutex mutex;  // guards the two fields below
  std::vector<std::shared_ptr<Socket>> sockets;
  std::vector<std::thread> pumps;

  // Wine paths out of the file lists of the commands that carry files.
  std::string filter(const std::string& text) {
    // Parsing does not throw: text that is not JSON is not an object, and it passes on unchanged.
    auto message = nlohmann::json::parse(text, nullptr, false);
    if (!message.is_object() || !message.contains("method") || !message.contains("params")) return text;
    nlohmann::json* files = nullptr;
    std::string method = message["method"].is_string() ? message["method"].get<std::string>() : "";
    if (method == "DOM.setFileInputFiles") files = &message["params"]["files"];
    if (method == "Input.dispatchDragEvent" && message["params"].contains("data")) {
      files = &message["params"]["data"]["files"];
    }
    // When a command has params but no files array, operator[] may insert a null into the parsed
    // copy, yet the original text is returned untouched.
    if (!files || !files->is_array()) return text;
    nlohmann::json kept = nlohmann::json::array();
    for (const auto& file : *files) {
      // For example, ["Z:\\tmp\\a.txt", "/home/a.txt"] keeps only "/home/a.txt" and adds one to
      // dropped.
      if (file.is_string() && file.get<std::string>().starts_with("Z:\\")) {
        ++dropped;
      } else {
        kept.push_back(file);
      }
    }
    *files = kept;
    // Re-serialized only when a file list was found, so its key order and spacing may differ from
    // what the client sent.
    return message.dump();
  }

  void pump(const std::shared_ptr<Socket>& from, const std::shared_ptr<Socket>& to, bool filtered) {
    beast::error_code ec;
    for (;;) {
      beast::flat_buffer buffer;
      from->read(buffer, ec);
      if (ec) break;
      std::string text = beast::buffers_to_string(buffer.data());
      if (filtered) text = filter(text);
      // Keeps the text or binary frame type of the message just read.
      to->text(from->got_text());
      to->write(asio::buffer(text), ec);
      if (ec) break;
    }
    // One side is gone: end the other, which unblocks its pump.
    for (const auto& socket : {from, to}) {
      beast::get_lowest_layer(*socket).shutdown(tcp::socket::shutdown_both, ec);
    }
  }

  void serve() {
    for (;;) {
      tcp::socket accepted(io);
      beast::error_code ec;
      acceptor.accept(accepted, ec);
      // The destructor's wake-up connection lands here with stopping set, which ends the loop.
      if (ec || stopping) return;
      auto down = std::make_shared<Socket>(std::move(accepted));
      auto up = std::make_shared<Socket>(io);
      try {
        down->accept();
        tcp::resolver resolver(io);
        asio::connect(beast::get_lowest_layer(*up), resolver.resolve(host, port));
        up->handshake(host + ":" + port, path);
      } catch (const std::exception&) {
        // A failed handshake or upstream connect drops only this client; its sockets close when
        // the shared_ptrs go out of scope.
        continue;
      }
      std::lock_guard lock(mutex);
      sockets.push_back(down);
      sockets.push_back(up);
      // Each pump holds both shared_ptrs, so the sockets outlive whichever pump ends first.
      pumps.emplace_back([this, down, up] { pump(down, up, true); });
      pumps.emplace_back([this, down, up] { pump(up, down, false); });
    }
  }
};

DevToolsRelay::DevToolsRelay(const std::string& target) : state_(std::make_shared<State>()) {
  std::smatch m;
  if (!std::regex_match(target, m, std::regex(R"(ws://([^:/]+):(\d+)(/.*))"))) {
    throw std::runtime_error("not a DevTools endpoint: " + target);
  }
  state_->host = m[1];
  state_->port = m[2];
  state_->path = m[3];
  // Port 0 lets the system pick a free port, which endpoint reads back.
  tcp::endpoint local(asio::ip::make_address("127.0.0.1"), 0);
  state_->acceptor.open(local.protocol());
  state_->acceptor.bind(local);
  state_->acceptor.listen();
  state_->acceptThread = std::thread([state = state_] { state->serve(); });
}

DevToolsRelay::~DevToolsRelay() {
  state_->stopping = true;
  // A connection of our own wakes the accepting thread.
  beast::error_code ec;
  tcp::socket wake(state_->io);
  wake.connect(state_->acceptor.local_endpoint(), ec);
  // Joining before taking the lock means serve can add no more pumps, so the loops below see every
  // socket and thread.
  state_->acceptThread.join();
  std::lock_guard lock(state_->mutex);
  for (const auto& socket : state_->sockets) {
    beast::get_lowest_layer(*socket).shutdown(tcp::socket::shutdown_both, ec);
  }
  for (auto& pump : state_->pumps) pump.join();
}

std::string DevToolsRelay::endpoint() const {
  // Only the port differs from the target, so clients connect using the same DevTools path.
  return "ws://127.0.0.1:" + std::to_string(state_->acceptor.local_endpoint().port()) + state_->path;
}

// The count grows across every connection and is never reset.
int DevToolsRelay::droppedPaths() const { return state_->dropped; }

}  // namespace quillmore::testing
