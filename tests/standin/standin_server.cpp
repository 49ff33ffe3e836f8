// standin_server: serves our stand-in of the MEGA file-request page on
// 127.0.0.1 and takes the uploads the page sends, so that tests can drive a
// real browser against it and check what arrived.
//
//   standin_server [--port N] [--save DIR]
//
// With --save, every finished upload is also kept in DIR under its file name.
//
// Prints the page's address ("http://127.0.0.1:<port>/filerequest/standin")
// on a line of its own once it listens, then serves until killed. Any path
// under /filerequest/ gives the page; its query switches the page's
// scenarios (see page.js). Uploads arrive in three steps:
//   POST /_upload/start?name=N&size=S[&sender=T]  -> {"id": n}
//   POST /_upload/chunk?id=n&offset=O  (body: the next bytes)
//   POST /_upload/finish?id=n          -> {"ok": true, "sha256": ...}
// GET /_received lists the finished files (name, size, SHA-256, sender) and
// the unfinished ones; POST /_reset forgets everything.
//
// One thread: the accept loop and every connection are coroutines on it.
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sha256.h"
#include "standin_assets.h"

namespace standin {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using json = nlohmann::json;

// With as_tuple, awaited operations return (error_code, result) instead of throwing, so every
// coroutine checks failures where they happen.
constexpr auto token = asio::as_tuple(asio::use_awaitable);

// An upload in progress: received counts the bytes accepted so far, and digest is fed with those
// bytes in offset order.
struct Upload {
  std::string name;
  std::string sender;
  std::uint64_t size = 0;
  std::uint64_t received = 0;
  Sha256 digest;
};

struct Finished {
  std::string name;
  std::string sender;
  std::uint64_t size = 0;
  std::string sha256;
};

// The state shared by every connection. All coroutines run on one thread, so handle() calls never
// overlap and need no lock. nextId starts at 1 and rises with each start.
struct Store {
  std::filesystem::path saveDir;  // with --save: where finished files are kept
  std::map<int, Upload> open;
  std::vector<Finished> done;
  int nextId = 1;
};

// Returns -1 for anything that is not a hexadecimal digit, which percentDecode treats as "not an
// escape".
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes '+' as a space and %XX as one byte, so "a+b%2Fc" gives "a b/c". A '%' without two
// hexadecimal digits after it, as in "%zz", is kept as it stands.
std::string percentDecode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
               hexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Splits on '&' and then on the first '='. A pair without '=' maps to "", and when a key repeats
// the last value wins: "a=1&a=2" gives a = "2".
std::map<std::string, std::string> parseQuery(std::string_view query) {
  std::map<std::string, std::string> values;
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    auto eq = pair.find('=');
    values[percentDecode(pair.substr(0, eq))] =
        eq == std::string_view::npos ? "" : percentDecode(pair.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return values;
}

// The whole value must parse: "12x" fails because stoull stops before the end. A missing or empty
// value, or one stoull throws on, gives nullopt as well.
std::optional<std::uint64_t> number(const std::map<std::string, std::string>& query, const std::string& key) {
  auto it = query.find(key);
  if (it == query.end() || it->second.empty()) return std::nullopt;
  try {
    std::size_t used = 0;
    auto value = std::stoull(it->second, &used);
    if (used != it->second.size()) return std::nullopt;
    return value;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// A linear search of the built-in list by exact name.
std::optional<std::string_view> asset(std::string_view name) {
  for (const Asset& a : assets()) {
    if (a.name == name) return a.content;
  }
  return std::nullopt;
}

using Reply = http::response<http::string_body>;

// The version 11 means HTTP/1.1; no-store keeps the browser from reusing an older page or record
// between test cases.
Reply makeReply(http::status status, std::string contentType, std::string body) {
  Reply reply(status, 11);
  reply.set(http::field::content_type, contentType);
  reply.set(http::field::cache_control, "no-store");
  reply.body() = std::move(body);
  return reply;
}

Reply jsonReply(http::status status, const json& value) {
  return makeReply(status, "application/json", value.dump());
}

// Routes on the path with its query cut off. HEAD is answered like GET, and its body is dropped
// later in serveConnection.
Reply handle(Store& store, const http::request<http::string_body>& request) {
  std::string_view target = request.target();
  auto mark = target.find('?');
  std::string_view path = target.substr(0, mark);
  auto query = parseQuery(mark == std::string_view::npos ? "" : target.substr(mark + 1));
  bool get = request.method() == http::verb::get || request.method() == http::verb::head;
  bool post = request.method() == http::verb::post;

  if (get && (path == "/" || path.starts_with("/filerequest/"))) {
    return makeReply(http::status::ok, "text/html; charset=utf-8", std::string(*asset("page.html")));
  }
  if (get && path == "/_standin/page.js") {
    return makeReply(http::status::ok, "text/javascript; charset=utf-8", std::string(*asset("page.js")));
  }
  if (get && path == "/_standin/page.css") {
    return makeReply(http::status::ok, "text/css; charset=utf-8", std::string(*asset("page.css")));
  }
  // Unfinished uploads are listed with their progress, so a test can see a transfer that stopped
  // partway.
  if (get && path == "/_received") {
    json files = json::array();
    for (const Finished& f : store.done) {
      files.push_back({{"name", f.name}, {"size", f.size}, {"sha256", f.sha256}, {"sender", f.sender}});
    }
    json pending = json::array();
    for (const auto& [id, u] : store.open) {
      pending.push_back({{"name", u.name}, {"size", u.size}, {"received", u.received}});
    }
    return jsonReply(http::status::ok, {{"files", files}, {"pending", pending}});
  }
  if (post && path == "/_reset") {
    // Drops open and finished uploads alike, and ids start again from 1.
    store = Store{};
    return jsonReply(http::status::ok, {{"ok", true}});
  }
  if (post && path == "/_upload/start") {
    // The size must parse as a number. The name must be present but may be empty, and a missing
    // sender becomes "".
    auto size = number(query, "size");
    if (!size || !query.contains("name")) {
      return jsonReply(http::status::bad_request, {{"error", "name and size needed"}});
    }
    int id = store.nextId++;
    Upload& upload = store.open[id];
    upload.name = query["name"];
    upload.sender = query["sender"];
    upload.size = *size;
    return jsonReply(http::status::ok, {{"id", id}});
  }
  if (post && (path == "/_upload/chunk" || path == "/_upload/finish")) {
    auto id = number(query, "id");
    // A missing or unparsable id falls through to the 404 below.
    auto it = id ? store.open.find(static_cast<int>(*id)) : store.open.end();
    if (it == store.open.end()) return jsonReply(http::status::not_found, {{"error", "no such upload"}});
    Upload& upload = it->second;
    if (path == "/_upload/chunk") {
      auto offset = number(query, "offset");
      const std::string& body = request.body();
      // A chunk must begin exactly where the last one ended and must not pass the declared size.
      // With size 10 and received 4, six bytes at offset 4 are taken, seven are not. The 409 reply
      // carries received so the page can resume from there.
      if (!offset || *offset != upload.received || upload.received + body.size() > upload.size) {
        return jsonReply(http::status::conflict, {{"error", "out of order"}, {"received", upload.received}});
      }
      upload.digest.update(body);
      upload.received += body.size();
      if (!store.saveDir.empty()) {
        // Chunks are appended to <id>.part in the order accepted, which the offset check above
        // keeps equal to file order.
        std::ofstream part(store.saveDir / (std::to_string(*id) + ".part"), std::ios::binary | std::ios::app);
        part.write(body.data(), static_cast<std::streamsize>(body.size()));
      }
      return jsonReply(http::status::ok, {{"received", upload.received}});
    }
    // Finishing needs every declared byte; a short upload stays open and can still take chunks.
    if (upload.received != upload.size) {
      return jsonReply(http::status::conflict, {{"error", "incomplete"}, {"received", upload.received}});
    }
    // hexDigest spends the digest, which is fine because the upload is erased below.
    Finished finished{upload.name, upload.sender, upload.size, upload.digest.hexDigest()};
    if (!store.saveDir.empty()) {
      // Kept under its file name alone; an empty file has no part yet.
      auto part = store.saveDir / (std::to_string(*id) + ".part");
      // Opening in append mode creates <id>.part for a zero-byte upload, which received no chunk,
      // so the rename still has a file to move.
      std::ofstream(part, std::ios::binary | std::ios::app).close();
      std::error_code ignored;
      // filename() keeps only the last part of the sent name, so "x/y.txt" is saved as "y.txt" in
      // saveDir. A failed rename is ignored and the upload still counts as finished.
      std::filesystem::rename(part, store.saveDir / std::filesystem::path(upload.name).filename(), ignored);
    }
    store.open.erase(it);
    store.done.push_back(finished);
    return jsonReply(http::status::ok, {{"ok", true}, {"sha256", finished.sha256}});
  }
  return makeReply(http::status::not_found, "text/plain; charset=utf-8", "not found\n");
}

// Serves requests on one connection until the client closes it, asks for no keep-alive, or an
// error occurs. The buffer outlives each request so bytes read past one request are kept for the
// next; each request gets a new parser.
asio::awaitable<void> serveConnection(Store& store, tcp::socket socket) {
  beast::flat_buffer buffer;
  for (;;) {
    http::request_parser<http::string_body> parser;
    // A body over 16 MiB makes the read fail, which ends the connection.
    parser.body_limit(16 * 1024 * 1024);
    auto [ec, n] = co_await http::async_read(socket, buffer, parser, token);
    if (ec) break;
    const auto& request = parser.get();
    Reply reply = handle(store, request);
    reply.keep_alive(request.keep_alive());
    reply.prepare_payload();
    // Content-Length was set from the full body first, so a HEAD reply reports the length that GET
    // would send.
    if (request.method() == http::verb::head) reply.body().clear();  // length stays
    http::response_serializer<http::string_body> serializer(reply);
    if (request.method() == http::verb::head) {
      auto [werr, wn] = co_await http::async_write_header(socket, serializer, token);
      if (werr) break;
    } else {
      auto [werr, wn] = co_await http::async_write(socket, serializer, token);
      if (werr) break;
    }
    if (!request.keep_alive()) break;
  }
  beast::error_code ignored;
  // Half-closes the socket so the client sees the end of the reply stream.
  socket.shutdown(tcp::socket::shutdown_send, ignored);
}

asio::awaitable<void> acceptLoop(Store& store, tcp::acceptor& acceptor) {
  for (;;) {
    // A failed accept is skipped and the loop keeps listening.
    auto [ec, socket] = co_await acceptor.async_accept(token);
    if (ec) continue;
    // Each connection is its own coroutine on the same single-thread executor, so one slow client
    // does not block accepting others.
    asio::co_spawn(acceptor.get_executor(), serveConnection(store, std::move(socket)), asio::detached);
  }
}

}  // namespace
}  // namespace standin

int main(int argc, char** argv) {
  using namespace standin;
  // Port 0 lets the system pick a free port; the one in use is read back from the acceptor when
  // printed.
  unsigned short port = 0;
  std::filesystem::path saveDir;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--port" && i + 1 < argc) {
      port = static_cast<unsigned short>(std::stoi(argv[++i]));
    } else if (arg == "--save" && i + 1 < argc) {
      saveDir = argv[++i];
    } else {
      std::cerr << "usage: standin_server [--port N] [--save DIR]\n";
      return 2;
    }
  }
  asio::io_context io(1);
  tcp::acceptor acceptor(io);
  beast::error_code ec;
  tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    std::cerr << "standin_server: " << ec.message() << "\n";
    return 1;
  }
  Store store;
  store.saveDir = saveDir;
  asio::co_spawn(io, acceptLoop(store, acceptor), asio::detached);
  // std::endl flushes, so a parent reading the pipe (StandinPage::start) sees the address line at
  // once.
  std::cout << "http://127.0.0.1:" << acceptor.local_endpoint().port() << "/filerequest/standin" << std::endl;
  // Returns only if the io_context runs out of work; the accept loop keeps it busy, so normally
  // the process runs until killed.
  io.run();
  return 0;
}
