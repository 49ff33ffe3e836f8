// http_client.h with /usr/bin/curl: headers and body go to files beside the
// scratch folder, read back once curl has exited.
#include <filesystem>

#include <fmt/format.h>

#include "http_client.h"
#include "child_process.h"
#include "run_program.h"
#include "sys.h"
#include "test_dir.h"
#include "text.h"

namespace quillmore::testing {

// Exact key lookup against the lowered names that readHeaderFile stores.
std::optional<std::string> HttpReply::header(const std::string& lowerName) const {
  auto it = headers.find(lowerName);
  if (it == headers.end()) return std::nullopt;
  return it->second;
}

namespace {

// The last header block of a `curl -D` file (after any 100 Continue).
void readHeaderFile(const std::string& text, HttpReply& reply) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    // Trimming also drops the "\r" of CRLF line ends.
    std::string_view line = trimSpace(std::string_view(text).substr(start, end - start));
    start = end + 1;
    if (line.starts_with("HTTP/")) {
      // Clearing on each status line is what leaves only the last block.
      reply.headers.clear();
      auto blank = line.find(' ');
      // Takes the three characters after the first space, e.g. "HTTP/1.1 200 OK" gives 200;
      // non-digits give 0.
      reply.status = blank == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(blank + 1, 3)).c_str());
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
      // Splits at the first colon, so a value such as "a:1" keeps its own colon; repeated names
      // keep the last value.
      reply.headers[asciiLower(line.substr(0, colon))] = std::string(trimSpace(line.substr(colon + 1)));
    }
  }
}

// -sS hides progress but keeps error text in the output quoted on failure.
std::vector<std::string> baseArgs() { return {"-sS", "--http1.1", "--max-time", "60"}; }

class CurlDownload final : public SlowDownload {
 public:
  CurlDownload(std::unique_ptr<ChildProcess> process, std::string scratch)
      : process_(std::move(process)), scratch_(std::move(scratch)) {}

  // Progress is the size of the scratch file curl writes to, 0 until it exists.
  std::uint64_t received() override {
    std::error_code ec;
    auto size = std::filesystem::file_size(toPath(scratch_), ec);
    return ec ? 0 : size;
  }

  std::optional<bool> waitEnd(std::chrono::milliseconds timeout) override {
    auto code = process_->waitFor(timeout);
    if (!code) return std::nullopt;
    // The download counts as complete only when curl exits with 0.
    return *code == 0;
  }

 private:
  std::unique_ptr<ChildProcess> process_;
  std::string scratch_;
};

}  // namespace

Result<HttpReply> httpRequest(const HttpAsk& ask) {
  TestDir dir;
  std::vector<std::string> args = baseArgs();
  // --head lets curl know no body follows, where -X HEAD alone would still wait for one.
  if (ask.method == "HEAD") {
    args.push_back("--head");
  } else {
    args.insert(args.end(), {"-X", ask.method});
  }
  for (const auto& [name, value] : ask.headers) args.insert(args.end(), {"-H", name + ": " + value});
  if (!ask.body.empty()) {
    writeFile(dir / "ask", ask.body);
    // The @file form sends the body bytes unchanged.
    args.insert(args.end(), {"--data-binary", "@" + (dir / "ask")});
  }
  args.insert(args.end(), {"-D", dir / "headers", "-o", dir / "body", ask.url});
  auto process = startProcess({.program = "/usr/bin/curl", .args = args});
  if (!process) return fail(process.error());
  std::string output = readAll(**process);
  // Waits longer than curl's own 60 s limit so that curl's timeout normally reports first.
  auto code = (*process)->waitFor(std::chrono::seconds(90));
  if (!code) return fail("curl não terminou");
  if (*code != 0) return fail(fmt::format("curl saiu com {}: {}", *code, output));
  HttpReply reply;
  readHeaderFile(readFile(dir / "headers"), reply);
  // A HEAD reply keeps an empty body.
  if (ask.method != "HEAD") reply.body = readFile(dir / "body");
  return reply;
}

std::unique_ptr<SlowDownload> startSlowDownload(const std::string& url, std::uint64_t bytesPerSecond,
                                                const std::string& scratch) {
  std::vector<std::string> args = baseArgs();
  args.insert(args.end(), {"--limit-rate", std::to_string(bytesPerSecond), "-o", scratch, url});
  auto process = startProcess({.program = "/usr/bin/curl", .args = args});
  // Returns null when curl cannot be started, so callers must check.
  if (!process) return nullptr;
  return std::make_unique<CurlDownload>(std::move(*process), scratch);
}

}  // namespace quillmore::testing
