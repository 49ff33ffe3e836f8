// The stand-in file-request page's server, through curl: it serves the page
// with no outside address in it, and records exactly the bytes posted to it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <regex>

#include "http_client.h"
#include "child_process.h"
#include "run_program.h"
#include "standin_fixture.h"
#include "test_dir.h"

namespace quillmore {
namespace {

using testing::httpRequest;
using json = nlohmann::json;

using testing::readAll;

std::string sha256sum(const std::string& path) { return testing::sha256Of(path); }

class StandinServer : public ::testing::Test {
 protected:
  // start() must run before origin() and url() are read, because both come from the running
  // server; every test then builds its addresses from these two strings.
  void SetUp() override {
    standin.start();
    origin = standin.origin();
    page = standin.url();
  }

  // Asks the server for its record of finished and pending uploads, the only way these tests see
  // what was stored.
  json received() {
    auto reply = httpRequest({.url = origin + "/_received"});
    EXPECT_TRUE(reply && reply->status == 200);
    // Parsing with exceptions off turns a malformed body into a discarded value, so later checks
    // fail instead of the test throwing; a failed request yields an empty json.
    return reply ? json::parse(reply->body, nullptr, false) : json();
  }

  // Posts `body` to `path` and expects `status`, 200 unless a test expects a refusal such as 409
  // or 404.
  json post(const std::string& path, std::string body = {}, int status = 200) {
    auto reply = httpRequest({.method = "POST", .url = origin + path, .body = std::move(body)});
    // gtest streams the message only when the check fails, so reply.error() is read only when
    // there is no reply.
    EXPECT_TRUE(reply) << path << ": " << reply.error().text();
    if (!reply) return json();
    EXPECT_EQ(reply->status, status) << path << ": " << reply->body;
    // The reply body is parsed even for refusals, so callers that ignore the result still get the
    // status check.
    return json::parse(reply->body, nullptr, false);
  }

  // Fresh folder for the files whose digests are compared with what the server computed.
  testing::TestDir dir;
  testing::StandinPage standin;
  std::string origin, page;
};

TEST_F(StandinServer, ServesThePageWithItsSelectorsAndNoOutsideAddress) {
  std::string all;
  // The page URL carries options in its query, so the markers are checked on a configured page;
  // the script and style sheet are fetched too, so one string covers all three.
  for (const std::string& url : {page + "?stall=40&dialog=Aten%C3%A7%C3%A3o", origin + "/_standin/page.js",
                                 origin + "/_standin/page.css"}) {
    auto reply = httpRequest({.url = url});
    ASSERT_TRUE(reply) << reply.error().text();
    EXPECT_EQ(reply->status, 200) << url;
    all += reply->body;
  }
  // Each marker is a class, id, attribute or path the upload code looks for on the page; a missing
  // one is reported by name.
  for (const char* marker :
       {"content-upload-block block-empty", "content-upload-block block-uploading hidden",
        "content-upload-block block-finished hidden", "id=\"frUName\" maxlength=\"30\"",
        "class=\"action-block\"", "fr-upload-menu", "context-menu-items", "icon-file-upload",
        "type=\"file\" id=\"fileInput\"", "webkitdirectory", "mega-dialog", "fr-add-more",
        "item-progress-bar", "item-name", "block-uploading-item", "/_upload/chunk"}) {
    EXPECT_NE(all.find(marker), std::string::npos) << marker;
  }
  // Searched over the page, script and style sheet together, so no http or https address may
  // appear in any of them.
  EXPECT_FALSE(std::regex_search(all, std::regex("https?://"))) << "the page must not reach outside";
  // Any path the server does not know must answer 404, not fall back to the page.
  auto missing = httpRequest({.url = origin + "/outra/coisa"});
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
}

TEST_F(StandinServer, RecordsNameSizeAndDigestOfWhatWasPosted) {
  // Three chunks, the last one short, of bytes that are not all alike.
  std::string data;
  // 2 MiB plus 4321 bytes: with 1 MiB chunks the offsets are 0, 1048576 and 2097152, and the last
  // chunk holds only 4321 bytes.
  for (std::uint32_t i = 0; i < 2 * 1024 * 1024 + 4321; ++i) data += static_cast<char>((i * 7919u) >> 3);
  std::string file = dir / "dados.bin";
  testing::writeFile(file, data);

  // Name and sender are sent percent-encoded; the record must show them decoded as UTF-8 text.
  json start = post("/_upload/start?name=c%C3%B3pia%20a%C3%A7%C3%A3o.zip&size=" + std::to_string(data.size()) +
                    "&sender=Jo%C3%A3o");
  ASSERT_TRUE(start.contains("id")) << start;
  // The server answers with a numeric id, turned into text for the query strings that follow.
  std::string id = std::to_string(start["id"].get<int>());
  const std::size_t chunk = 1024 * 1024;
  // substr clamps at the end of data, so the third pass sends just the short remainder.
  for (std::size_t at = 0; at < data.size(); at += chunk) {
    post("/_upload/chunk?id=" + id + "&offset=" + std::to_string(at), data.substr(at, chunk));
    if (at == 0) {
      // Not yet complete: listed as pending, and finishing is refused.
      json mid = received();
      ASSERT_EQ(mid["pending"].size(), 1u) << mid;
      // After the first chunk the pending entry must show exactly 1048576 bytes received.
      EXPECT_EQ(mid["pending"][0]["received"], chunk);
      post("/_upload/finish?id=" + id, {}, 409);
      // A chunk that does not continue where the last one ended is refused.
      post("/_upload/chunk?id=" + id + "&offset=5", "xyz", 409);
    }
  }
  // Finishing after the last chunk succeeds and answers with the server's digest of the assembled
  // bytes.
  json done = post("/_upload/finish?id=" + id);
  std::string expected = sha256sum(file);
  EXPECT_EQ(done["sha256"], expected);

  json list = received();
  ASSERT_EQ(list["files"].size(), 1u) << list;
  // The first chunk's checks ran before any file was finished, so this single entry is the upload
  // just completed.
  EXPECT_EQ(list["files"][0]["name"], "cópia ação.zip");
  EXPECT_EQ(list["files"][0]["sender"], "João");
  EXPECT_EQ(list["files"][0]["size"], data.size());
  EXPECT_EQ(list["files"][0]["sha256"], expected);
  // A finished upload leaves the pending list.
  EXPECT_TRUE(list["pending"].empty());
}

TEST_F(StandinServer, EmptyFileAndReset) {
  // A size of 0 needs no chunk at all: start is followed directly by finish.
  json start = post("/_upload/start?name=vazio.zip&size=0");
  post("/_upload/finish?id=" + std::to_string(start["id"].get<int>()));
  // Also checks the digest's padding for a message of exactly 64 bytes.
  std::string file = dir / "64.bin";
  testing::writeFile(file, std::string(64, 'q'));
  // 64 bytes fill exactly one SHA-256 block, so padding needs a whole extra block.
  json second = post("/_upload/start?name=64.bin&size=64");
  std::string id = std::to_string(second["id"].get<int>());
  post("/_upload/chunk?id=" + id + "&offset=0", std::string(64, 'q'));
  post("/_upload/finish?id=" + id);

  json list = received();
  // Files are listed in the order they were finished: the empty one first, then the 64-byte one.
  ASSERT_EQ(list["files"].size(), 2u) << list;
  // The empty file's digest is checked against a fixed constant rather than one computed from a
  // file.
  EXPECT_EQ(list["files"][0]["sha256"], "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(list["files"][1]["sha256"], sha256sum(file));
  // After the reset the record is empty and the upload ids it held are no longer known.
  post("/_reset");
  EXPECT_TRUE(received()["files"].empty());
  post("/_upload/chunk?id=" + id + "&offset=64", "x", 404);  // forgotten
}

}  // namespace
}  // namespace quillmore
