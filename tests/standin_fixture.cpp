/*
 * Runs the STANDIN_SERVER program as a child process for one test and learns its address from the
 * first line it prints. Once start() has set origin_, received() and reset() talk to the server
 * over HTTP at that origin; url() only builds strings.
 */
#include "standin_fixture.h"

#include <gtest/gtest.h>

#include <regex>

#include "http_client.h"

namespace quillmore::testing {

void StandinPage::start(const std::string& saveDir) {
  ProcessOptions options{.program = STANDIN_SERVER};
  if (!saveDir.empty()) options.args = {"--save", saveDir};
  auto started = startProcess(options);
  ASSERT_TRUE(started) << started.error().text();
  server_ = std::move(*started);
  std::string line;
  char c;
  // Reads one byte at a time so nothing after the newline is consumed from the server's output.
  while (line.find('\n') == std::string::npos) {
    auto n = server_->read(&c, 1);
    ASSERT_TRUE(n && *n == 1) << "the stand-in ended before printing its address: " << line;
    line += c;
  }
  std::smatch m;
  // The line must match whole, newline included; group 1 is the origin and group 2 the page path.
  ASSERT_TRUE(std::regex_match(line, m, std::regex(R"((http://127\.0\.0\.1:\d+)(/filerequest/standin)\n)")))
      << line;
  origin_ = m[1];
  page_ = origin_ + std::string(m[2]);
}

std::string StandinPage::url(const std::string& query) const {
  return query.empty() ? page_ : page_ + "?" + query;
}

nlohmann::json StandinPage::received() const {
  auto reply = httpRequest({.url = origin_ + "/_received"});
  EXPECT_TRUE(reply && reply->status == 200);
  // With exceptions off, a body that is not JSON parses to a discarded value; a failed request
  // gives a null json.
  return reply ? nlohmann::json::parse(reply->body, nullptr, false) : nlohmann::json();
}

bool StandinPage::reset() const {
  auto reply = httpRequest({.method = "POST", .url = origin_ + "/_reset"});
  // Only a 200 reply counts as the server agreeing.
  return reply && reply->status == 200;
}

}  // namespace quillmore::testing
