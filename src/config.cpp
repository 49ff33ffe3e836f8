#include "config.h"

#include <algorithm>
#include <fstream>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include "sys.h"
#include "text.h"
#include "version_defaults.h"

namespace quillmore {

namespace {

// Longest line, its line end included.
constexpr std::size_t kMaxLine = 64 * 1024;

// The largest whole number of minutes a nanosecond count can hold; larger
// counts are capped to it.
constexpr std::int64_t kMaxMinutes =
    std::numeric_limits<std::int64_t>::max() / (60LL * 1000 * 1000 * 1000);

// The settings file's bytes, one at a time: first those already read while
// looking for a byte-order mark, then the rest of the stream. -1 at the end.
class RawBytes {
 public:
  RawBytes(std::string head, std::streambuf* rest) : head_(std::move(head)), rest_(rest) {}

  int next() {
    if (used_ < head_.size()) return static_cast<unsigned char>(head_[used_++]);
    int c = rest_->sbumpc();
    return c == std::char_traits<char>::eof() ? -1 : c;
  }

 private:
  std::string head_;
  std::size_t used_ = 0;
  std::streambuf* rest_;
};

// UTF-16 text turned into UTF-8 bytes on the fly; a lone surrogate becomes
// U+FFFD and an odd last byte is dropped.
class Utf16Bytes {
 public:
  Utf16Bytes(RawBytes raw, bool bigEndian) : raw_(std::move(raw)), bigEndian_(bigEndian) {}

  int next() {
    if (used_ == pending_.size()) {
      pending_.clear();
      used_ = 0;
      auto point = codePoint();
      if (!point) return -1;
      appendUtf8(pending_, *point);
    }
    return static_cast<unsigned char>(pending_[used_++]);
  }

 private:
  std::optional<char16_t> unit() {
    if (held_) return std::exchange(held_, std::nullopt);
    int a = raw_.next();
    int b = raw_.next();
    if (a < 0 || b < 0) return std::nullopt;
    return static_cast<char16_t>(bigEndian_ ? (a << 8 | b) : (b << 8 | a));
  }

  std::optional<char32_t> codePoint() {
    auto first = unit();
    if (!first) return std::nullopt;
    if (*first < 0xD800 || *first > 0xDFFF) return *first;
    if (*first >= 0xDC00) return U'\uFFFD';
    auto second = unit();
    if (!second) return U'\uFFFD';
    if (*second < 0xDC00 || *second > 0xDFFF) {
      held_ = second;
      return U'\uFFFD';
    }
    return 0x10000 + ((char32_t(*first) - 0xD800) << 10) + (char32_t(*second) - 0xDC00);
  }

  RawBytes raw_;
  bool bigEndian_;
  std::optional<char16_t> held_;
  std::string pending_;
  std::size_t used_ = 0;
};

// Reads one line without its "\n"; nothing at the end of the input, on a read
// error, or when the line is too long.
template <typename Bytes>
std::optional<std::string> readLine(Bytes& bytes) {
  std::string line;
  for (;;) {
    int c = bytes.next();
    if (c < 0) {
      // A last line without a line end still needs room for one.
      if (line.empty() || line.size() + 1 > kMaxLine) return std::nullopt;
      return line;
    }
    if (c == '\n') return line;
    line += static_cast<char>(c);
    if (line.size() + 1 > kMaxLine) return std::nullopt;
  }
}

// A whole number of minutes above zero, with an optional sign; capped so the
// span still fits.
std::optional<std::chrono::nanoseconds> parseMinutes(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::int64_t minutes = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    if (minutes < kMaxMinutes) minutes = std::min(minutes * 10 + (c - '0'), kMaxMinutes);
  }
  if (negative || minutes <= 0) return std::nullopt;
  return std::chrono::minutes(minutes);
}

void applyLine(std::string_view raw, Config& config) {
  // A value saved in the ANSI code page is read as Windows-1252, so that
  // everything downstream holds valid UTF-8.
  std::string converted;
  if (!isValidUtf8(raw)) {
    converted = windows1252ToUtf8(raw);
    raw = converted;
  }
  std::string_view line = trimSpace(raw);
  if (line.empty() || line.front() == '#' || line.front() == ';') return;
  auto eq = line.find('=');
  if (eq == std::string_view::npos) return;
  std::string key = asciiLower(trimSpace(line.substr(0, eq)));
  std::string value(trimSpace(line.substr(eq + 1)));

  if (key == "url") config.URL = value;
  else if (key == "gbak") config.GbakPath = value;
  else if (key == "usuario") config.User = value;
  else if (key == "senha") config.Password = value;
  else if (key == "navegador") config.BrowserPath = value;
  else if (key == "nome") config.SenderName = value;
  else if (key == "cliente") config.Client = value;
  else if (key == "minutos_sem_progresso") {
    if (auto span = parseMinutes(value)) config.StallTimeout = *span;
  } else if (!key.empty()) {
    std::string written(trimSpace(line.substr(0, eq)));
    auto& unknown = config.UnknownKeys;
    if (std::find(unknown.begin(), unknown.end(), written) == unknown.end()) {
      unknown.push_back(std::move(written));
    }
  }
}

template <typename Bytes>
void applyLines(Bytes& bytes, Config& config) {
  while (auto line = readLine(bytes)) applyLine(*line, config);
}

}  // namespace

Config DefaultConfig() {
  Config config;
  config.URL = kDefaultURL;
  config.User = "SYSDBA";
  config.Password = kDefaultPassword;
  config.SenderName = hostName();
  config.StallTimeout = std::chrono::minutes(10);
  return config;
}

void applyConfig(std::istream& in, Config& config) {
  // Up to three bytes decide the encoding: Notepad's UTF-8 and "Unicode"
  // (UTF-16) files start with a byte-order mark; anything else is read as
  // UTF-8, line by line.
  std::streambuf* buf = in.rdbuf();
  std::string head;
  while (head.size() < 3) {
    int c = buf->sbumpc();
    if (c == std::char_traits<char>::eof()) break;
    head += static_cast<char>(c);
    if (head.size() == 2 && (head == "\xFF\xFE" || head == "\xFE\xFF")) break;
  }
  if (head == "\xFF\xFE" || head == "\xFE\xFF") {
    Utf16Bytes bytes(RawBytes({}, buf), head == "\xFE\xFF");
    applyLines(bytes, config);
    return;
  }
  if (head == "\xEF\xBB\xBF") head.clear();
  RawBytes bytes(std::move(head), buf);
  applyLines(bytes, config);
}

Config readConfigFile(const std::string& path, Config config) {
  std::ifstream in(toPath(path), std::ios::binary);
  if (!in) return config;
  applyConfig(in, config);
  return config;
}

Config LoadConfig() {
  Config config = DefaultConfig();
  auto exe = executablePath();
  if (!exe) return config;
  return readConfigFile(fromPath(toPath(*exe).parent_path() / kConfigFileName), std::move(config));
}

}  // namespace quillmore
