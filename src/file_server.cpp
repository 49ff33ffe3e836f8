// file_server.h on Boost.Beast: one io_context on one thread; the accept loop
// and every connection are coroutines on it, so the served path, the file
// path and the list of open sockets are only ever touched by that thread.
#define BOOST_SYSTEM_USE_UTF8  // Windows socket errors as UTF-8, like every other text
#include "file_server.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/file.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <list>
#include <optional>
#include <thread>
#include <vector>

#include "random_bytes.h"
#include "sys.h"
#include "text.h"

namespace quillmore {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// Everything the server's thread works on. It lives on the heap so its address stays fixed while
// FileServer moves and coroutines hold references to it.
struct FileServer::State {
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  std::string servedPath;
  std::string filePath;
  // OpenSocket adds and removes each entry; stop() walks the list to close every connection.
  std::list<tcp::socket*> open;  // live connections, for stop()
  // Set only on the server's thread, by stop()'s posted handler; the loops check it after each
  // await.
  bool stopping = false;
  std::thread thread;
};

namespace {

// as_tuple makes each await return the error code with the result instead of throwing, so every
// call site tests ec itself.
constexpr auto token = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t chunkSize = 128 * 1024;

using Head = http::response<http::empty_body>;

// Keeps a connection's socket in the server's list while its coroutine runs.
class OpenSocket {
 public:
  // Appends at the end and keeps the iterator. std::list iterators stay valid while other entries
  // are erased, so the destructor removes exactly this socket when its coroutine ends.
  OpenSocket(FileServer::State& state, tcp::socket& socket)
      : state_(state), it_(state.open.insert(state.open.end(), &socket)) {}
  ~OpenSocket() { state_.open.erase(it_); }
  OpenSocket(const OpenSocket&) = delete;
  OpenSocket& operator=(const OpenSocket&) = delete;

 private:
  FileServer::State& state_;
  std::list<tcp::socket*>::iterator it_;
};

// The headers that let a page of any origin, on the public internet, fetch
// from this loopback address.
void setCrossOrigin(Head& head) {
  head.set("Access-Control-Allow-Origin", "*");
  head.set("Access-Control-Allow-Private-Network", "true");
  head.set("Access-Control-Allow-Headers", "*");
}

asio::awaitable<bool> writeHead(tcp::socket& socket, Head& head) {
  // Writes only the status line and headers; callers send any body themselves, so Content-Length
  // must already be set.
  http::response_serializer<http::empty_body> serializer(head);
  auto [ec, n] = co_await http::async_write_header(socket, serializer, token);
  co_return !ec;
}

// A short plain-text answer (the body is left out for HEAD).
asio::awaitable<bool> writeText(tcp::socket& socket, Head& head, http::status status,
                                std::string_view text, bool headOnly) {
  head.result(status);
  head.set(http::field::content_type, "text/plain; charset=utf-8");
  head.set("X-Content-Type-Options", "nosniff");
  head.set(http::field::content_length, std::to_string(text.size()));
  if (!co_await writeHead(socket, head)) co_return false;
  if (headOnly) co_return true;
  auto [ec, n] = co_await asio::async_write(socket, asio::buffer(text.data(), text.size()), token);
  co_return !ec;
}

// "Sun, 06 Nov 1994 08:49:37 GMT"
std::string httpDate(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  static constexpr const char* dayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Splits the instant into its day and the time within it; weekday's c_encoding counts Sunday as
  // 0, matching dayNames. Example: 30 seconds past midnight UTC on 1 January 1970 gives "Thu, 01
  // Jan 1970 00:00:30 GMT".
  auto day = floor<days>(when);
  year_month_day date(day);
  hh_mm_ss time(floor<seconds>(when - day));
  return fmt::format("{}, {:02} {} {} {:02}:{:02}:{:02} GMT", dayNames[weekday(day).c_encoding()],
                     static_cast<unsigned>(date.day()), months[static_cast<unsigned>(date.month()) - 1],
                     static_cast<int>(date.year()), time.hours().count(), time.minutes().count(),
                     time.seconds().count());
}

std::optional<std::string> lastModified(const std::string& path) {
  std::error_code ec;
  auto stamp = std::filesystem::last_write_time(toPath(path), ec);
  if (ec) return std::nullopt;
  // file_clock is converted to system_clock so the date is UTC. An error gives nothing, and the
  // header is then left out.
  return httpDate(std::chrono::file_clock::to_sys(stamp));
}

std::string contentType(const std::string& path, std::string_view firstBytes) {
  // The extension test ignores case; either the name or the first bytes can mark the file as a
  // ZIP.
  if (asciiLower(path).ends_with(".zip") || firstBytes.starts_with("PK\x03\x04")) {
    return "application/zip";
  }
  return "application/octet-stream";
}

std::optional<std::uint64_t> parseNumber(std::string_view text) {
  std::uint64_t value = 0;
  if (text.empty()) return std::nullopt;
  // from_chars on an unsigned type accepts no sign and no spaces. Anything left over, or a value
  // past 64 bits, gives nothing.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t length = 0;
};

enum class RangeAsk { whole, part, unsatisfiable };

// One "bytes=" range of a file of `size` bytes. Several ranges or a form we
// do not read make the answer the whole file, as the Range rules allow.
RangeAsk readRange(std::string_view header, std::uint64_t size, ByteRange& range) {
  if (!header.starts_with("bytes=")) return RangeAsk::whole;
  std::string_view spec = trimSpace(header.substr(6));
  if (spec.find(',') != std::string_view::npos) return RangeAsk::whole;
  auto dash = spec.find('-');
  if (dash == std::string_view::npos) return RangeAsk::whole;
  std::string_view from = trimSpace(spec.substr(0, dash));
  std::string_view to = trimSpace(spec.substr(dash + 1));
  if (from.empty()) {  // the last N bytes
    auto suffix = parseNumber(to);
    if (!suffix) return RangeAsk::whole;
    // A zero suffix or an empty file leaves no byte to send, so the answer is 416.
    if (*suffix == 0 || size == 0) return RangeAsk::unsatisfiable;
    range.length = std::min(*suffix, size);
    range.first = size - range.length;
    return RangeAsk::part;
  }
  auto first = parseNumber(from);
  if (!first) return RangeAsk::whole;
  // Without an end the range runs to the last byte. For an empty file last is 0, and the start
  // check below makes any start unsatisfiable.
  std::uint64_t last = size == 0 ? 0 : size - 1;
  if (!to.empty()) {
    auto end = parseNumber(to);
    // A reversed pair is tested before the start, so "bytes=2000-1500" on a 1000-byte file gives
    // the whole file, not 416.
    if (!end || *end < *first) return RangeAsk::whole;
    last = std::min(*end, last);
  }
  if (*first >= size) return RangeAsk::unsatisfiable;
  range.first = *first;
  range.length = last - *first + 1;
  return RangeAsk::part;
}

// The file, opened anew for this request and sent in chunks. False when the
// connection must be closed.
asio::awaitable<bool> writeFile(tcp::socket& socket, Head& head, const FileServer::State& state,
                                const http::request<http::string_body>& request) {
  bool headOnly = request.method() == http::verb::head;
  beast::file file;
  beast::error_code ec;
  // Opened per request, so a file replaced or grown since the last request is served as it now is.
  file.open(state.filePath.c_str(), beast::file_mode::scan, ec);
  if (ec) {
    // A missing file, or a path through something that is not a folder, gives 404; a refused open
    // gives 403; any other failure gives 500.
    if (ec == boost::system::errc::no_such_file_or_directory ||
        ec == boost::system::errc::not_a_directory) {
      co_return co_await writeText(socket, head, http::status::not_found, "404 page not found\n",
                                   headOnly);
    }
    if (ec == boost::system::errc::permission_denied) {
      co_return co_await writeText(socket, head, http::status::forbidden, "403 Forbidden\n",
                                   headOnly);
    }
    co_return co_await writeText(socket, head, http::status::internal_server_error,
                                 "500 Internal Server Error\n", headOnly);
  }
  std::uint64_t size = file.size(ec);
  // Reading the first bytes tells the type and finds what cannot be read
  // (a folder) before any header has gone out.
  std::array<char, 512> first{};
  // The first bytes are read only when the size was found. An error from either step leaves ec set
  // and gives 500 before any header of the file goes out.
  std::size_t firstCount = ec ? 0 : file.read(first.data(), first.size(), ec);
  if (ec) {
    co_return co_await writeText(socket, head, http::status::internal_server_error,
                                 "500 Internal Server Error\n", headOnly);
  }

  head.set(http::field::accept_ranges, "bytes");
  head.set(http::field::content_type,
           contentType(state.filePath, std::string_view(first.data(), firstCount)));
  if (auto stamp = lastModified(state.filePath)) head.set(http::field::last_modified, *stamp);

  ByteRange range{0, size};
  switch (readRange(request[http::field::range], size, range)) {
    case RangeAsk::whole:
      head.result(http::status::ok);
      break;
    case RangeAsk::part:
      head.result(http::status::partial_content);
      head.set(http::field::content_range, fmt::format("bytes {}-{}/{}", range.first,
                                                       range.first + range.length - 1, size));
      break;
    case RangeAsk::unsatisfiable:
      head.set(http::field::content_range, fmt::format("bytes */{}", size));
      co_return co_await writeText(socket, head, http::status::range_not_satisfiable,
                                   "invalid range: failed to overlap\n", headOnly);
  }
  head.set(http::field::content_length, std::to_string(range.length));
  if (!co_await writeHead(socket, head)) co_return false;
  // HEAD and a zero-length body end after the headers, and the connection stays usable.
  if (headOnly || range.length == 0) co_return true;

  // The first-bytes read moved the file position, so it is set again to the range's start, also
  // for a whole file.
  file.seek(range.first, ec);
  if (ec) co_return false;
  std::vector<char> chunk(chunkSize);
  std::uint64_t remaining = range.length;
  while (remaining > 0) {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, chunk.size()));
    std::size_t got = file.read(chunk.data(), want, ec);
    // A file that shrank or stopped reading: the client sees a short body.
    if (ec || got == 0) co_return false;
    auto [writeError, written] = co_await asio::async_write(socket, asio::buffer(chunk.data(), got), token);
    // Checking stopping after each chunk ends a transfer soon after stop(), even when the write
    // itself succeeded.
    if (writeError || state.stopping) co_return false;
    remaining -= got;
  }
  co_return true;
}

// One request's answer; false when the connection must be closed after it.
asio::awaitable<bool> answer(tcp::socket& socket, const FileServer::State& state,
                             const http::request<http::string_body>& request) {
  Head head;
  head.version(request.version());
  head.keep_alive(request.keep_alive());
  setCrossOrigin(head);
  // Every answer returns its own write result combined with the client's keep-alive wish.
  bool keep = request.keep_alive();

  // A preflight gets 204 with the cross-origin headers and no body, whatever its target.
  if (request.method_string() == "OPTIONS") {
    head.result(http::status::no_content);
    co_return co_await writeHead(socket, head) && keep;
  }
  std::string_view target = request.target();
  // The query is dropped and the rest must equal the secret path exactly; every other target gets
  // 404.
  std::string_view path = target.substr(0, target.find('?'));
  if (path == state.servedPath) co_return co_await writeFile(socket, head, state, request) && keep;
  bool headOnly = request.method() == http::verb::head;
  co_return co_await writeText(socket, head, http::status::not_found, "404 page not found\n",
                               headOnly) &&
      keep;
}

bool isParseError(const beast::error_code& ec) {
  // Beast's own HTTP errors count as malformed requests. The exceptions are a close before any
  // request and a request cut off midway, which get no answer.
  return ec.category() == http::make_error_code(http::error::bad_target).category() &&
         ec != http::error::end_of_stream && ec != http::error::partial_message;
}

asio::awaitable<void> serveConnection(FileServer::State& state, tcp::socket socket) {
  OpenSocket registered(state, socket);
  // Kept across requests so bytes already read past one request are parsed as the start of the
  // next.
  beast::flat_buffer buffer;
  while (!state.stopping) {
    // A parser takes one message only, so each request gets a fresh one with its own header and
    // body limits.
    http::request_parser<http::string_body> parser;
    parser.header_limit(16 * 1024);
    parser.body_limit(64 * 1024);
    auto [ec, n] = co_await http::async_read(socket, buffer, parser, token);
    // stop() may have closed the socket while the read waited; its error then gets no answer.
    if (state.stopping) break;
    if (ec) {
      if (isParseError(ec)) {
        Head head;
        head.version(11);
        head.keep_alive(false);
        setCrossOrigin(head);
        // Header overflow gives 431, body overflow 413, and other malformed input 400; the
        // connection is closed after the reply.
        http::status status = ec == http::error::header_limit ? http::status::request_header_fields_too_large
                              : ec == http::error::body_limit ? http::status::payload_too_large
                                                              : http::status::bad_request;
        co_await writeText(socket, head, status, fmt::format("{} {}\n", static_cast<unsigned>(status),
                                                             http::obsolete_reason(status)),
                           false);
      }
      break;
    }
    if (!co_await answer(socket, state, parser.get())) break;
  }
  beast::error_code ignored;
  // Errors are ignored because stop() or the client may already have closed the socket.
  socket.shutdown(tcp::socket::shutdown_send, ignored);
  socket.close(ignored);
}

asio::awaitable<void> acceptLoop(FileServer::State& state) {
  asio::steady_timer pause(state.io);
  while (!state.stopping) {
    auto [ec, socket] = co_await state.acceptor.async_accept(token);
    // Closing the acceptor in stop() cancels the pending accept with operation_aborted.
    if (state.stopping || ec == asio::error::operation_aborted) break;
    if (ec) {  // out of descriptors and the like: try again shortly
      pause.expires_after(std::chrono::milliseconds(50));
      co_await pause.async_wait(token);
      continue;
    }
    // Detached: the connection coroutine owns its socket and runs until the client leaves or
    // stop() closes it.
    asio::co_spawn(state.io, serveConnection(state, std::move(socket)), asio::detached);
  }
}

// Lowercase, high nibble first: bytes 0xAB 0x01 give "ab01".
std::string hexDigits(std::span<const unsigned char> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char byte : bytes) {
    text += digits[byte >> 4];
    text += digits[byte & 0x0F];
  }
  return text;
}

}  // namespace

FileServer::FileServer(std::unique_ptr<State> state, std::string address)
    : state_(std::move(state)), address_(std::move(address)) {}
FileServer::FileServer(FileServer&&) noexcept = default;
FileServer& FileServer::operator=(FileServer&& other) noexcept {
  if (this != &other) {
    // Stops the server this object holds before taking over the other's, so its thread is never
    // left running without an owner.
    stop();
    state_ = std::move(other.state_);
    address_ = std::move(other.address_);
  }
  return *this;
}
FileServer::~FileServer() { stop(); }

void FileServer::stop() {
  // A moved-from FileServer has no state and a stopped one has no joinable thread, which is what
  // makes later calls do nothing.
  if (!state_ || !state_->thread.joinable()) return;
  State* state = state_.get();
  // The closing is posted to the server's thread, so the acceptor, the list and stopping are
  // touched only there.
  asio::post(state->io, [state] {
    state->stopping = true;
    beast::error_code ignored;
    state->acceptor.close(ignored);
    for (tcp::socket* socket : state->open) {
      // Reset rather than finish: what is still queued for the client is dropped.
      socket->set_option(tcp::socket::linger(true, 0), ignored);
      socket->close(ignored);
    }
  });
  // io.run() returns once no work is left, that is, after the accept loop and every connection
  // coroutine have ended; join waits for that.
  state->thread.join();
}

Result<FileServer> serveFile(const std::string& filePath) {
  try {
    auto state = std::make_unique<FileServer::State>();
    beast::error_code ec;
    // Port 0 lets the system choose a free port, and local_endpoint then reports which one.
    tcp::endpoint endpoint(asio::ip::address_v4::loopback(), 0);
    state->acceptor.open(endpoint.protocol(), ec);
    if (!ec) state->acceptor.bind(endpoint, ec);
    if (!ec) state->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    tcp::endpoint bound;
    if (!ec) bound = state->acceptor.local_endpoint(ec);
    if (ec) return fail(ec.message());

    std::array<unsigned char, 16> secret{};
    // 16 random bytes become the 32 hex digits of the path, so knowing the port alone does not
    // give the address.
    if (auto drawn = randomBytes(secret); !drawn) return fail(drawn.error());
    state->servedPath = "/" + hexDigits(secret) + "/arquivo.zip";
    state->filePath = filePath;

    // The accept loop is queued before the thread starts, so run() has work at once and does not
    // return immediately.
    asio::co_spawn(state->io, acceptLoop(*state), asio::detached);
    FileServer::State* running = state.get();
    // The raw pointer stays valid while the thread runs, since stop(), called by the destructor
    // and by move assignment, joins it before the State is freed.
    state->thread = std::thread([running] {
      for (;;) {
        try {
          // An exception from a handler leaves run(); the loop calls it again, and it returns
          // normally only once stop() has let the work run out.
          running->io.run();
          return;
        } catch (const std::exception&) {
          // A handler that threw ends only itself; serving goes on.
        }
      }
    });
    std::string address = fmt::format("http://127.0.0.1:{}{}", bound.port(), state->servedPath);
    return FileServer(std::move(state), std::move(address));
  } catch (const std::exception& e) {
    return fail(fmt::format("servidor local: {}", e.what()));
  }
}

}  // namespace quillmore
