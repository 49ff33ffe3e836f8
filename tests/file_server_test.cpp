/*
 * Tests serveFile end to end. Each test writes a file, starts a server on it and talks to it over
 * loopback, either through the httpRequest client or with raw bytes on a socket. A regex splits
 * the address the server gives into an origin and a path made of 32 hex digits plus a fixed file
 * name. The tests then vary the method, path and Range header against that path, remove or rewrite
 * the file under a running server, run two servers side by side, stop one mid-download, send
 * malformed requests and let a server go out of scope. Replies are also checked for three
 * cross-origin headers.
 */
#include "file_server.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <filesystem>
#include <regex>
#include <thread>

#include "http_client.h"
#include "sys.h"
#include "test_dir.h"

namespace quillmore {
namespace {

using testing::HttpAsk;
using testing::HttpReply;
using testing::httpRequest;

// Bytes that differ at every offset, so a shifted range shows.
std::string patternBytes(std::size_t size) {
  std::string data(size, '\0');
  std::uint32_t x = 2463534242u;
  for (auto& c : data) {
    // One 32-bit xorshift step per byte, three shift-and-xor rounds, keeping only the low 8 bits.
    // The sequence is the same for a given size, so a range taken from the wrong offset fails the
    // byte-for-byte comparison.
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return data;
}

// The two halves of a server address as matched by split; both are empty when the address does not
// match.
struct Served {
  std::string origin;  // "http://127.0.0.1:port"
  std::string path;    // "/<hex>/arquivo.zip"
};

Served split(const std::string& address) {
  std::smatch m;
  // Accepts only a loopback origin with a numeric port, then one segment of exactly 32 lowercase
  // hex digits, then the fixed file name.
  static const std::regex form(R"(^(http://127\.0\.0\.1:\d+)(/[0-9a-f]{32}/arquivo\.zip)$)");
  EXPECT_TRUE(std::regex_match(address, m, form)) << address;
  // On a mismatch the EXPECT above has already failed the test. Returning empty halves lets the
  // caller carry on instead of reading an empty match.
  if (m.empty()) return {};
  return {m[1], m[2]};
}

void expectCrossOriginHeaders(const HttpReply& reply) {
  EXPECT_EQ(reply.header("access-control-allow-origin"), "*");
  EXPECT_EQ(reply.header("access-control-allow-private-network"), "true");
  EXPECT_EQ(reply.header("access-control-allow-headers"), "*");
}

unsigned short portOf(const std::string& origin) {
  return static_cast<unsigned short>(std::stoi(origin.substr(origin.rfind(':') + 1)));
}

// Sends `bytes` on a fresh connection and gives what comes back until the
// server closes it (at most `limit` bytes), or until `readLimit` bytes.
std::string rawExchange(unsigned short port, const std::string& bytes, std::size_t readLimit) {
  namespace asio = boost::asio;
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  boost::system::error_code ec;
  socket.connect({asio::ip::address_v4::loopback(), port}, ec);
  // A refused connection comes back as text, which then fails any starts_with check in the caller.
  if (ec) return "connect: " + ec.message();
  asio::write(socket, asio::buffer(bytes), ec);  // may fail once the server gave up
  std::string answer(readLimit, '\0');
  // read keeps going until the buffer is full or an error such as end of stream occurs. The error
  // is ignored because n still counts the bytes that arrived, so a server that closes early gives
  // a short answer instead of a failure.
  std::size_t n = asio::read(socket, asio::buffer(answer), ec);
  answer.resize(n);
  return answer;
}

class FileServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An accented name that does not end in .zip: the address must not
    // depend on it, and the file must open through the wide API on Windows.
    file = dir / "cópia ação.bin";
    // The content is 4 + 300 × 1024 + 17 = 307221 bytes, deliberately not a round size. The
    // leading prefix is what the content-type check relies on.
    content = "PK\x03\x04" + patternBytes(300 * 1024 + 17);
    testing::writeFile(file, content);
  }

  testing::TestDir dir;
  std::string file;
  std::string content;
};

TEST_F(FileServerTest, AddressIsLoopbackWithRandomHexPath) {
  auto server = serveFile(file);
  ASSERT_TRUE(server) << server.error().text();
  Served served = split(server->address());
  // 45 = "/" + 32 hex digits + "/arquivo.zip" (12 characters).
  EXPECT_EQ(served.path.size(), 45u);
  auto again = serveFile(file);
  ASSERT_TRUE(again);
  // Serving the same file a second time must draw a new random path.
  EXPECT_NE(split(again->address()).path, served.path);
}

TEST_F(FileServerTest, ServesTheFileWithItsLengthAndHeaders) {
  auto server = serveFile(file);
  ASSERT_TRUE(server);
  auto reply = httpRequest({.url = server->address()});
  ASSERT_TRUE(reply) << reply.error().text();
  EXPECT_EQ(reply->status, 200);
  // Uses EXPECT_TRUE instead of EXPECT_EQ so that a mismatch prints only a size, not 300 KiB of
  // bytes.
  EXPECT_TRUE(reply->body == content) << "body of " << reply->body.size() << " bytes differs";
  EXPECT_EQ(reply->header("content-length"), std::to_string(content.size()));
  EXPECT_EQ(reply->header("content-type"), "application/zip");  // from the first bytes
  EXPECT_TRUE(reply->header("last-modified"));
  expectCrossOriginHeaders(*reply);
}

TEST_F(FileServerTest, AnswersEveryKindOfRequest) {
  auto server = serveFile(file);
  ASSERT_TRUE(server);
  Served s = split(server->address());
  std::string upper = s.path;
  // Upper-casing changes only the hex letters. A 404 here shows the path is matched
  // case-sensitively.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string otherLast = s.path.substr(0, 34) + "/outro.zip";
  std::string size = std::to_string(content.size());
  const std::string notFound = "404 page not found\n";

  // contentRange is checked only when set. body is compared exactly, so an empty expected body
  // also asserts that HEAD and 204 replies carry none.
  struct Case {
    std::string name, method, path;
    std::vector<std::pair<std::string, std::string>> headers;
    int status;
    std::string body;
    std::optional<std::string> contentRange;
  };
  std::vector<Case> cases = {
      {"options served", "OPTIONS", s.path, {}, 204, ""},
      {"options other", "OPTIONS", "/qualquer/coisa", {}, 204, ""},
      {"root", "GET", "/", {}, 404, notFound},
      {"upper case", "GET", upper, {}, 404, notFound},
      {"other last element", "GET", otherLast, {}, 404, notFound},
      {"served path as folder", "GET", s.path + "/", {}, 404, notFound},
      {"query is not path", "GET", s.path + "?x=1", {}, 200, content},
      {"any method", "POST", s.path, {}, 200, content},
      {"head", "HEAD", s.path, {}, 200, ""},
      {"head of other path", "HEAD", "/", {}, 404, ""},
      {"range", "GET", s.path, {{"Range", "bytes=10-19"}}, 206, content.substr(10, 10),
       "bytes 10-19/" + size},
      {"open range", "GET", s.path, {{"Range", "bytes=300000-"}}, 206, content.substr(300000),
       "bytes 300000-" + std::to_string(content.size() - 1) + "/" + size},
      {"suffix range", "GET", s.path, {{"Range", "bytes=-5"}}, 206, content.substr(content.size() - 5),
       "bytes " + std::to_string(content.size() - 5) + "-" + std::to_string(content.size() - 1) + "/" + size},
      {"range past the end", "GET", s.path, {{"Range", "bytes=" + size + "-"}}, 416,
       "invalid range: failed to overlap\n", "bytes */" + size},
      {"several ranges give all", "GET", s.path, {{"Range", "bytes=0-1,5-6"}}, 200, content},
  };
  // SCOPED_TRACE labels each failure with the case name. An ASSERT failing inside the loop ends
  // the whole test, not only that case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = httpRequest({.method = c.method, .url = s.origin + c.path, .headers = c.headers});
    ASSERT_TRUE(reply) << reply.error().text();
    EXPECT_EQ(reply->status, c.status);
    EXPECT_TRUE(reply->body == c.body) << reply->body.size() << " bytes: " << reply->body.substr(0, 60);
    expectCrossOriginHeaders(*reply);
    if (c.contentRange) {
      EXPECT_EQ(reply->header("content-range"), c.contentRange);
    }
    // A HEAD reply must still announce the full size in Content-Length, though its body is empty.
    if (c.method == "HEAD" && c.status == 200) {
      EXPECT_EQ(reply->header("content-length"), size);
    }
  }
}

TEST_F(FileServerTest, MissingFileGives404AndServingGoesOn) {
  auto server = serveFile(file);
  ASSERT_TRUE(server);
  // Once its file disappears, the server answers 404 with the same text as an unknown path, and
  // keeps running.
  std::filesystem::remove(toPath(file));
  auto gone = httpRequest({.url = server->address()});
  ASSERT_TRUE(gone) << gone.error().text();
  EXPECT_EQ(gone->status, 404);
  EXPECT_EQ(gone->body, "404 page not found\n");
  expectCrossOriginHeaders(*gone);

  testing::writeFile(file, "de novo");  // opened anew for each request
  auto back = httpRequest({.url = server->address()});
  ASSERT_TRUE(back);
  EXPECT_EQ(back->status, 200);
  EXPECT_EQ(back->body, "de novo");
}

TEST_F(FileServerTest, TwoServersAreIndependent) {
  auto first = serveFile(file);
  auto second = serveFile(file);
  ASSERT_TRUE(first && second);
  Served a = split(first->address());
  Served b = split(second->address());
  // Each server has its own port, so even the origins differ.
  EXPECT_NE(a.origin, b.origin);
  EXPECT_NE(a.path, b.path);
  // Each knows only its own path.
  auto crossed = httpRequest({.url = a.origin + b.path});
  ASSERT_TRUE(crossed);
  EXPECT_EQ(crossed->status, 404);

  first->stop();
  // After stop, the request itself fails; no error status comes back.
  EXPECT_FALSE(httpRequest({.url = first->address()})) << "stopped server still answers";
  auto still = httpRequest({.url = second->address()});
  ASSERT_TRUE(still) << still.error().text();
  EXPECT_EQ(still->status, 200);
  EXPECT_TRUE(still->body == content);
  first->stop();  // a second stop does nothing
}

TEST_F(FileServerTest, StopCutsADownloadInProgress) {
  // Sparse, so it costs no disk. At the client's pace the whole file would
  // take 32 s; once cut, it only reads what its kernel had already received.
  std::string big = dir / "grande.zip";
  const std::uint64_t bigSize = 256ull * 1024 * 1024;
  testing::writeFile(big, "");
  std::filesystem::resize_file(toPath(big), bigSize);
  auto server = serveFile(big);
  ASSERT_TRUE(server);
  // The second argument is the client's pace, 8 MiB per second, so 256 MiB would take the 32 s
  // mentioned above.
  auto download = testing::startSlowDownload(server->address(), 8 * 1024 * 1024, dir / "recebido");
  ASSERT_TRUE(download);
  // Polls for up to 500 × 20 ms = 10 s until the first bytes arrive, so the stop below really
  // interrupts a transfer in progress.
  for (int i = 0; i < 500 && download->received() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_GT(download->received(), 0u) << "the download never started";

  server->stop();  // returns only once the server's thread has ended
  // waitEnd gives no value if the download is still running after 15 s. Otherwise it tells whether
  // the download completed, which must be false here.
  auto complete = download->waitEnd(std::chrono::seconds(15));
  ASSERT_TRUE(complete.has_value()) << "the client was not cut off";
  EXPECT_FALSE(*complete);
  EXPECT_LT(download->received(), bigSize);
  EXPECT_FALSE(httpRequest({.url = server->address()})) << "new connections must be refused";
}

TEST_F(FileServerTest, BadClientsDoNotStopTheServer) {
  auto server = serveFile(file);
  ASSERT_TRUE(server);
  Served s = split(server->address());
  unsigned short port = portOf(s.origin);

  // A garbage request line must get a 400 status.
  EXPECT_TRUE(rawExchange(port, "NONSENSE \x01\x02\r\n\r\n", 4096).starts_with("HTTP/1.1 400"));
  // A 1 MiB header: the server may answer 431 or simply close. Either way it must keep serving.
  std::string hugeHeader = "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(1024 * 1024, 'a') + "\r\n\r\n";
  std::string answer = rawExchange(port, hugeHeader, 4096);
  EXPECT_TRUE(answer.empty() || answer.starts_with("HTTP/1.1 431")) << answer.substr(0, 60);
  // A client that leaves after the first bytes of the file.
  std::string partial = rawExchange(port, "GET " + s.path + " HTTP/1.1\r\nHost: x\r\n\r\n", 1000);
  EXPECT_TRUE(partial.starts_with("HTTP/1.1 200")) << partial.substr(0, 60);
  // HEAD sends the headers and nothing after them.
  std::string head = rawExchange(port, "HEAD " + s.path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 65536);
  EXPECT_TRUE(head.ends_with("\r\n\r\n")) << head.size();

  // After all of these clients, the server still answers a normal request in full.
  auto reply = httpRequest({.url = server->address()});
  ASSERT_TRUE(reply) << reply.error().text();
  EXPECT_EQ(reply->status, 200);
  EXPECT_TRUE(reply->body == content);
}

TEST_F(FileServerTest, DestructorStopsTheServer) {
  std::string address;
  {
    auto server = serveFile(file);
    ASSERT_TRUE(server);
    address = server->address();
  }
  // Leaving the block destroys the server, so its address no longer answers.
  EXPECT_FALSE(httpRequest({.url = address}));
}

}  // namespace
}  // namespace quillmore
