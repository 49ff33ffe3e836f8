// cancel.h: the job's cancellation signal.
// A CancelSignal is a cheap handle to shared state: copies see the same signal.
// It fires once (later calls do nothing), from any thread; it can be asked,
// waited on with a time limit, and watched with a callback. A child fires when
// its parent fires, when it is fired itself, or when its own deadline passes.
//
// THREAD-SAFETY: every operation may be called from any thread. Callbacks run
// on the thread that fires (or, for a deadline, on the timer thread) and must
// not block for long.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "error.h"

namespace quillmore {

namespace cancel_detail {
struct State;
}

class CancelSignal;

// Keeps a callback registered; unregisters it when destroyed. If the callback
// is running on another thread at that moment, the destructor waits for it,
// so what the callback uses may be freed right after.
class [[nodiscard]] CancelWatch {
 public:
  CancelWatch() = default;
  CancelWatch(CancelWatch&& other) noexcept;
  CancelWatch& operator=(CancelWatch&& other) noexcept;
  CancelWatch(const CancelWatch&) = delete;
  CancelWatch& operator=(const CancelWatch&) = delete;
  ~CancelWatch();

 private:
  friend class CancelSignal;
  CancelWatch(std::weak_ptr<cancel_detail::State> state, unsigned long long id)
      : state_(std::move(state)), id_(id) {}
  void reset();

  std::weak_ptr<cancel_detail::State> state_;
  unsigned long long id_ = 0;
};

class CancelSignal {
 public:
  using Clock = std::chrono::steady_clock;

  // A new signal that fires only when fire() is called.
  CancelSignal();

  // Fires the signal with the "context canceled" error.
  void fire() const;

  bool fired() const;

  // Error::canceled() or Error::deadlineExceeded() once fired; canceled before.
  Error error() const;

  // Waits until the signal fires or `timeout` passes; true when it fired.
  bool waitFor(Clock::duration timeout) const;

  // A child that also fires `timeout` from now, with "context deadline exceeded".
  CancelSignal withTimeout(Clock::duration timeout) const;

  // A child without a deadline of its own, to be fired separately.
  CancelSignal child() const;

  // Runs `callback` once when the signal fires; at once, on this thread, if it
  // has fired already.
  CancelWatch onFire(std::function<void()> callback) const;

 private:
  explicit CancelSignal(std::shared_ptr<cancel_detail::State> state) : state_(std::move(state)) {}
  CancelSignal makeChild() const;

  std::shared_ptr<cancel_detail::State> state_;
};

}  // namespace quillmore
