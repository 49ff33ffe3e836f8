// logger.h: the progress-line callback every stage reports through.
// A Logger formats printf-style (the message formats are printf texts) and
// hands the finished line to its sink; an empty Logger discards every line.
// Called by one task at a time (the job's); the sink decides about threads.
#pragma once

#include <fmt/printf.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace quillmore {

class Logger {
 public:
  using Sink = std::function<void(const std::string& line)>;

  Logger() = default;
  explicit Logger(Sink sink) : sink_(std::move(sink)) {}

  // Formats `format` with `args` (printf verbs) and records the line.
  template <typename... Args>
  void operator()(std::string_view format, const Args&... args) const {
    if (!sink_) return;
    std::string line;
    try {
      line = fmt::sprintf(format, args...);
    } catch (const fmt::format_error&) {
      line = std::string(format);  // a bad format must not lose the line
    }
    sink_(line);
  }

  // Records `text` as it is; a "%" in it is not a placeholder.
  void line(const std::string& text) const {
    if (sink_) sink_(text);
  }

  explicit operator bool() const { return static_cast<bool>(sink_); }

 private:
  Sink sink_;
};

}  // namespace quillmore
