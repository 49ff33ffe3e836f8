#include "cancel.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <queue>
#include <thread>
#include <utility>
#include <vector>

namespace quillmore {

namespace cancel_detail {

struct State {
  std::mutex mu;
  std::condition_variable cv;
  bool fired = false;
  ErrorKind reason = ErrorKind::canceled;
  unsigned long long nextId = 1;
  std::map<unsigned long long, std::function<void()>> callbacks;
  // The callback that fire() is running outside the lock, and on which thread.
  unsigned long long runningId = 0;
  std::thread::id runningThread;
  // A child's registration with its parent.
  CancelWatch parentWatch;
};

namespace {

void fireState(State& s, ErrorKind reason) {
  {
    std::lock_guard lock(s.mu);
    if (s.fired) return;
    s.fired = true;
    s.reason = reason;
  }
  s.cv.notify_all();
  // One callback at a time, taken out under the lock, so that a watch being
  // destroyed meanwhile either removes it first or waits for it to finish.
  for (;;) {
    std::function<void()> callback;
    {
      std::lock_guard lock(s.mu);
      if (s.callbacks.empty()) break;
      auto it = s.callbacks.begin();
      callback = std::move(it->second);
      s.runningId = it->first;
      s.runningThread = std::this_thread::get_id();
      s.callbacks.erase(it);
    }
    callback();
    {
      std::lock_guard lock(s.mu);
      s.runningId = 0;
    }
    s.cv.notify_all();
  }
}

// One thread for every deadline in the program: it sleeps until the nearest
// one and fires the signals whose time has come. Signals that are gone by
// then are skipped.
class DeadlineTimer {
 public:
  void add(CancelSignal::Clock::time_point when, std::weak_ptr<State> state) {
    {
      std::lock_guard lock(mu_);
      queue_.push(Entry{when, std::move(state)});
      if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
    }
    cv_.notify_one();
  }

 private:
  struct Entry {
    CancelSignal::Clock::time_point when;
    std::weak_ptr<State> state;
    bool operator>(const Entry& other) const { return when > other.when; }
  };

  void loop() {
    std::unique_lock lock(mu_);
    for (;;) {
      if (queue_.empty()) {
        cv_.wait(lock);
        continue;
      }
      auto when = queue_.top().when;
      if (CancelSignal::Clock::now() < when) {
        cv_.wait_until(lock, when);
        continue;
      }
      std::vector<std::weak_ptr<State>> due;
      while (!queue_.empty() && queue_.top().when <= CancelSignal::Clock::now()) {
        due.push_back(queue_.top().state);
        queue_.pop();
      }
      lock.unlock();
      for (auto& weak : due) {
        if (auto state = weak.lock()) fireState(*state, ErrorKind::deadline_exceeded);
      }
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue_;
  std::thread thread_;
};

DeadlineTimer& deadlineTimer() {
  // Never destroyed: its thread lives as long as the process.
  static auto* timer = new DeadlineTimer;
  return *timer;
}

}  // namespace
}  // namespace cancel_detail

using cancel_detail::State;

CancelWatch::CancelWatch(CancelWatch&& other) noexcept
    : state_(std::move(other.state_)), id_(std::exchange(other.id_, 0)) {}

CancelWatch& CancelWatch::operator=(CancelWatch&& other) noexcept {
  if (this != &other) {
    reset();
    state_ = std::move(other.state_);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

CancelWatch::~CancelWatch() { reset(); }

void CancelWatch::reset() {
  auto state = state_.lock();
  state_.reset();
  if (!state || id_ == 0) return;
  std::unique_lock lock(state->mu);
  auto id = std::exchange(id_, 0);
  if (state->callbacks.erase(id) > 0) return;
  if (state->runningThread == std::this_thread::get_id()) return;  // inside the callback
  state->cv.wait(lock, [&] { return state->runningId != id; });
}

CancelSignal::CancelSignal() : state_(std::make_shared<State>()) {}

void CancelSignal::fire() const { cancel_detail::fireState(*state_, ErrorKind::canceled); }

bool CancelSignal::fired() const {
  std::lock_guard lock(state_->mu);
  return state_->fired;
}

Error CancelSignal::error() const {
  std::lock_guard lock(state_->mu);
  return state_->fired && state_->reason == ErrorKind::deadline_exceeded ? Error::deadlineExceeded()
                                                                         : Error::canceled();
}

bool CancelSignal::waitFor(Clock::duration timeout) const {
  std::unique_lock lock(state_->mu);
  return state_->cv.wait_for(lock, timeout, [&] { return state_->fired; });
}

CancelWatch CancelSignal::onFire(std::function<void()> callback) const {
  std::unique_lock lock(state_->mu);
  if (state_->fired) {
    lock.unlock();
    callback();
    return {};
  }
  auto id = state_->nextId++;
  state_->callbacks.emplace(id, std::move(callback));
  return CancelWatch(state_, id);
}

CancelSignal CancelSignal::makeChild() const {
  CancelSignal child(std::make_shared<State>());
  std::weak_ptr<State> weakChild = child.state_;
  State* parent = state_.get();
  // The parent runs this only while it is alive and fired, so the raw pointer
  // is safe; the child is held weakly and may be gone.
  auto watch = onFire([weakChild, parent] {
    auto state = weakChild.lock();
    if (!state) return;
    ErrorKind reason;
    {
      std::lock_guard lock(parent->mu);
      reason = parent->reason;
    }
    cancel_detail::fireState(*state, reason);
  });
  std::lock_guard lock(child.state_->mu);
  child.state_->parentWatch = std::move(watch);
  return child;
}

CancelSignal CancelSignal::child() const { return makeChild(); }

CancelSignal CancelSignal::withTimeout(Clock::duration timeout) const {
  CancelSignal child = makeChild();
  cancel_detail::deadlineTimer().add(Clock::now() + timeout, child.state_);
  return child;
}

}  // namespace quillmore
