// error.h: error values whose text is what the operator reads.
// Every operation that can fail returns Result<T> (or Status); nothing throws
// across a module boundary. Wrapping keeps the kind, so a cancellation or a
// missed deadline deep inside a step can still be told apart by its callers.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace quillmore {

enum class ErrorKind {
  other,
  canceled,          // the job's cancellation signal fired
  deadline_exceeded  // a time limit of our own ran out
};

class [[nodiscard]] Error {
 public:
  explicit Error(std::string text, ErrorKind kind = ErrorKind::other)
      : text_(std::move(text)), kind_(kind) {}

  // The texts Go-style contexts give; callers look for them inside wrapped texts.
  static Error canceled() { return Error("context canceled", ErrorKind::canceled); }
  static Error deadlineExceeded() {
    return Error("context deadline exceeded", ErrorKind::deadline_exceeded);
  }

  const std::string& text() const { return text_; }
  ErrorKind kind() const { return kind_; }
  bool isCanceled() const { return kind_ == ErrorKind::canceled; }
  bool isDeadlineExceeded() const { return kind_ == ErrorKind::deadline_exceeded; }

  // "context: inner", keeping the inner error's kind.
  Error wrap(std::string_view context) const {
    std::string text(context);
    text += ": ";
    text += text_;
    return Error(std::move(text), kind_);
  }

  // A new text around this error (the caller has put our text into it),
  // keeping our kind.
  Error retext(std::string text) const { return Error(std::move(text), kind_); }

  friend bool operator==(const Error&, const Error&) = default;

 private:
  std::string text_;
  ErrorKind kind_;
};

template <typename T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string text) {
  return std::unexpected<Error>(Error(std::move(text)));
}
inline std::unexpected<Error> fail(Error error) {
  return std::unexpected<Error>(std::move(error));
}

}  // namespace quillmore
