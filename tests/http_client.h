// http_client.h: a real HTTP client for tests of our servers. On Linux it is
// curl, run as a child process; on Windows (under Wine, with no curl) a small
// client on Boost.Beast. One thread per call; SlowDownload runs on its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "error.h"

namespace quillmore::testing {

struct HttpAsk {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // sent as is (with its length) when not empty
};

struct HttpReply {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;

  // The header's value, or nothing when the answer lacks it.
  std::optional<std::string> header(const std::string& lowerName) const;
};

// The answer to one request; an error when no complete answer came
// (connection refused or cut, time-out of 60 s).
Result<HttpReply> httpRequest(const HttpAsk& ask);

// A GET going on in the background, reading at most `bytesPerSecond`.
class SlowDownload {
 public:
  virtual ~SlowDownload() = default;
  // Body bytes received so far.
  virtual std::uint64_t received() = 0;
  // Waits up to `timeout` for the download to end: true when the whole body
  // came, false when it was cut; nothing when it is still running.
  virtual std::optional<bool> waitEnd(std::chrono::milliseconds timeout) = 0;
};

// `scratch` is a file the client may write the body to.
std::unique_ptr<SlowDownload> startSlowDownload(const std::string& url, std::uint64_t bytesPerSecond,
                                                const std::string& scratch);

}  // namespace quillmore::testing
