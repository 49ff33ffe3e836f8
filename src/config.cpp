#include "config.h"

#include <fstream>
#include <limits>
#include <optional>
#include <string_view>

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

// Reads one line without its "\n"; nothing at the end of the input, on a read
// error, or when the line is too long.
std::optional<std::string> readLine(std::istream& in) {
  std::string line;
  auto* buf = in.rdbuf();
  for (;;) {
    int c = buf->sbumpc();
    if (c == std::char_traits<char>::eof()) {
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
  }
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
  bool first = true;
  while (auto line = readLine(in)) {
    std::string_view text = *line;
    // Notepad may save UTF-8 with a byte-order mark.
    if (first && text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    first = false;
    applyLine(text, config);
  }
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
