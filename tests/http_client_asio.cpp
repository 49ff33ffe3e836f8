// http_client.h on Boost.Beast, for the Windows build (no curl under Wine).
// Only "http://host:port/path" addresses of our own servers are understood.
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <thread>

#include <fmt/format.h>

#include "http_client.h"
#include "text.h"

namespace quillmore::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// Exact key lookup, so callers must pass the name in lower case to match the lowered keys that
// httpRequest stores.
std::optional<std::string> HttpReply::header(const std::string& lowerName) const {
  auto it = headers.find(lowerName);
  if (it == headers.end()) return std::nullopt;
  return it->second;
}

namespace {

struct Address {
  std::string host, port, target;
};

std::optional<Address> splitUrl(const std::string& url) {
  std::string_view rest = url;
  if (!rest.starts_with("http://")) return std::nullopt;
  rest.remove_prefix(7);
  auto slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  auto colon = authority.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return Address{std::string(authority.substr(0, colon)), std::string(authority.substr(colon + 1)),
                 slash == std::string_view::npos ? "/" : std::string(rest.substr(slash))};
}

// Resolves and then connects to the first endpoint that answers; any resolve or connect error
// becomes a failure carrying its message.
Result<beast::tcp_stream> connectTo(asio::io_context& io, const Address& address) {
  beast::tcp_stream stream(io);
  beast::error_code ec;
  tcp::resolver resolver(io);
  auto endpoints = resolver.resolve(address.host, address.port, ec);
  if (!ec) stream.connect(endpoints, ec);
  if (ec) return fail(ec.message());
  return stream;
}

class BeastDownload final : public SlowDownload {
 public:
  BeastDownload(std::string url, std::uint64_t rate) : url_(std::move(url)), rate_(rate) {
    // Started in the body, so url_, rate_ and the atomics are already initialised when run() reads
    // them.
    thread_ = std::thread([this] { run(); });
  }
  ~BeastDownload() override {
    // Blocks until run() has finished; there is no way to cancel, so destroying a download waits
    // for it to end or fail.
    done_.wait(false);
    thread_.join();
  }
  std::uint64_t received() override { return received_; }
  // Polls every 20 ms because std::atomic::wait takes no timeout.
  std::optional<bool> waitEnd(std::chrono::milliseconds timeout) override {
    auto until = std::chrono::steady_clock::now() + timeout;
    while (!done_ && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!done_) return std::nullopt;
    return complete_.load();
  }

 private:
  void run() {
    asio::io_context io;
    auto address = splitUrl(url_);
    // An unparsable URL becomes a failure, so run() goes straight to setting done_ with complete_
    // still false.
    auto stream = address ? connectTo(io, *address) : fail("endereço");
    if (stream) {
      beast::error_code ec;
      std::string ask = fmt::format("GET {} HTTP/1.1\r\nHost: {}\r\n\r\n", address->target, address->host);
      asio::write(*stream, asio::buffer(ask), ec);
      http::response_parser<http::buffer_body> parser;
      // Lifts Beast's default body limit so large downloads are not cut by the parser.
      parser.body_limit(boost::none);
      beast::flat_buffer buffer;
      if (!ec) http::read_header(*stream, buffer, parser, ec);
      // A missing Content-Length gives 0, so complete_ can then be true only if no body bytes
      // arrived.
      std::uint64_t length = parser.content_length().value_or(0);
      char chunk[16384];
      auto started = std::chrono::steady_clock::now();
      // Each pass points the body at the whole chunk; read stops when the chunk is full
      // (need_buffer, cleared as normal) or the message ends, and the bytes taken are the chunk
      // size minus what is left.
      while (!ec && !parser.is_done()) {
        parser.get().body().data = chunk;
        parser.get().body().size = sizeof chunk;
        http::read(*stream, buffer, parser, ec);
        if (ec == http::error::need_buffer) ec = {};
        received_ += sizeof chunk - parser.get().body().size;
        // Keep to the rate by sleeping until the bytes so far are due.
        auto due = started + std::chrono::milliseconds(received_ * 1000 / rate_);
        std::this_thread::sleep_until(due);
      }
      complete_ = !ec && received_ == length;
    }
    // done_ is set after complete_, so a waitEnd that sees done_ also sees the final complete_;
    // the notify wakes the destructor.
    done_ = true;
    done_.notify_all();
  }

  std::string url_;
  std::uint64_t rate_;
  std::atomic<std::uint64_t> received_{0};
  std::atomic<bool> complete_{false};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

}  // namespace

Result<HttpReply> httpRequest(const HttpAsk& ask) {
  auto address = splitUrl(ask.url);
  if (!address) return fail("endereço não entendido: " + ask.url);
  asio::io_context io;
  auto stream = connectTo(io, *address);
  if (!stream) return fail(stream.error());
  stream->expires_after(std::chrono::seconds(60));
  http::request<http::string_body> request(http::string_to_verb(ask.method), address->target, 11);
  // Verbs Beast does not know are sent by their string as given.
  if (request.method() == http::verb::unknown) request.method_string(ask.method);
  request.set(http::field::host, address->host + ":" + address->port);
  for (const auto& [name, value] : ask.headers) request.set(name, value);
  request.body() = ask.body;
  // Content-Length is set only for a non-empty body; an empty body is sent with no length header.
  if (!ask.body.empty()) request.prepare_payload();
  beast::error_code ec;
  http::write(*stream, request, ec);
  if (ec) return fail(ec.message());
  http::response_parser<http::string_body> parser;
  parser.body_limit(boost::none);
  // For HEAD the parser must not wait for the body the Content-Length announces.
  if (ask.method == "HEAD") parser.skip(true);
  beast::flat_buffer buffer;
  http::read(*stream, buffer, parser, ec);
  if (ec) return fail(ec.message());
  HttpReply reply;
  reply.status = static_cast<int>(parser.get().result_int());
  for (const auto& field : parser.get()) {
    // Repeated header names keep only the last value.
    reply.headers[asciiLower(field.name_string())] = std::string(field.value());
  }
  reply.body = parser.get().body();
  return reply;
}

std::unique_ptr<SlowDownload> startSlowDownload(const std::string& url, std::uint64_t bytesPerSecond,
                                                const std::string&) {
  // The scratch file is unused; bytes are counted in memory.
  return std::make_unique<BeastDownload>(url, bytesPerSecond);
}

}  // namespace quillmore::testing
