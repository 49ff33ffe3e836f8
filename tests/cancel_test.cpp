/*
 * Exercises CancelSignal, a copyable handle that fires once. Firing wakes its waiters, runs the
 * watches registered with onFire, and reaches down to the children made with child() or
 * withTimeout(). A CancelWatch's destruction unregisters its callback and waits out one already
 * running. Error carries a kind, canceled or deadline exceeded, that survives wrap and retext.
 */
#include "cancel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace quillmore {
namespace {

using namespace std::chrono_literals;

TEST(CancelSignal, FiresOnceFromAnotherThread) {
  CancelSignal signal;
  EXPECT_FALSE(signal.fired());
  // An unfired signal makes waitFor return false once the wait runs out.
  EXPECT_FALSE(signal.waitFor(10ms));
  std::atomic<int> calls{0};
  CancelWatch watch = signal.onFire([&] { ++calls; });
  // The lambda holds a copy, yet its fire reaches the original, so copies share one state; the
  // second fire changes nothing and the watch runs once.
  std::thread firer([signal] {
    signal.fire();
    signal.fire();
  });
  EXPECT_TRUE(signal.waitFor(10s));
  firer.join();
  EXPECT_TRUE(signal.fired());
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(signal.error().isCanceled());
  EXPECT_EQ(signal.error().text(), "context canceled");
}

TEST(CancelSignal, WatchOnAFiredSignalRunsAtOnce) {
  CancelSignal signal;
  signal.fire();
  int calls = 0;
  // A watch added to an already fired signal runs inside onFire itself.
  CancelWatch watch = signal.onFire([&] { ++calls; });
  EXPECT_EQ(calls, 1);
}

TEST(CancelSignal, DroppedWatchIsNotCalled) {
  CancelSignal signal;
  int calls = 0;
  { CancelWatch watch = signal.onFire([&] { ++calls; }); }
  signal.fire();
  EXPECT_EQ(calls, 0);
}

TEST(CancelSignal, ChildFiresWithItsParentButNotTheOtherWay) {
  CancelSignal parent;
  CancelSignal child = parent.child();
  // The grandchild hangs off a child, and an ancestor's cancel still reaches it with kind
  // canceled, not deadline exceeded.
  CancelSignal grandchild = child.withTimeout(1h);
  CancelSignal sibling = parent.child();
  // Firing a child goes no further up or sideways.
  sibling.fire();
  EXPECT_FALSE(parent.fired());
  EXPECT_FALSE(child.fired());
  parent.fire();
  EXPECT_TRUE(child.fired());
  EXPECT_TRUE(grandchild.fired());
  EXPECT_TRUE(grandchild.error().isCanceled());
}

TEST(CancelSignal, ChildOfAFiredParentStartsFired) {
  CancelSignal parent;
  parent.fire();
  EXPECT_TRUE(parent.child().fired());
  EXPECT_TRUE(parent.withTimeout(1h).fired());
}

TEST(CancelSignal, DeadlineFiresWithDeadlineExceeded) {
  CancelSignal parent;
  // Only the 50 ms child times out; its one-hour sibling and the parent stay unfired.
  CancelSignal child = parent.withTimeout(50ms);
  CancelSignal later = parent.withTimeout(1h);
  EXPECT_TRUE(child.waitFor(10s));
  EXPECT_TRUE(child.error().isDeadlineExceeded());
  EXPECT_EQ(child.error().text(), "context deadline exceeded");
  EXPECT_FALSE(parent.fired());
  EXPECT_FALSE(later.fired());
  // A child of a timed-out signal inherits the reason.
  EXPECT_TRUE(child.child().error().isDeadlineExceeded());
}

TEST(CancelSignal, ManyShortLivedChildrenLeaveNothingBehind) {
  CancelSignal parent;
  std::atomic<int> calls{0};
  CancelWatch watch = parent.onFire([&] { ++calls; });
  // Ten thousand discarded children must not disturb the parent's own watch, which still runs
  // exactly once.
  for (int i = 0; i < 10000; ++i) (void)parent.withTimeout(1h);
  parent.fire();
  EXPECT_EQ(calls, 1);
}

TEST(CancelWatch, DestructorWaitsForARunningCallback) {
  CancelSignal signal;
  std::atomic<bool> started{false}, finished{false};
  auto watch = std::make_unique<CancelWatch>(signal.onFire([&] {
    started = true;
    std::this_thread::sleep_for(100ms);
    finished = true;
  }));
  std::thread firer([signal] { signal.fire(); });
  while (!started) std::this_thread::yield();
  // The destructor blocks until the running callback returns, so finished is already true here.
  watch.reset();
  EXPECT_TRUE(finished);
  firer.join();
}

TEST(Error, WrappingKeepsTheKind) {
  Error inner = Error::canceled();
  // Each wrap puts its text and ": " in front, the outermost first.
  Error outer = inner.wrap("falha ao abrir a página").wrap("falha no envio");
  EXPECT_EQ(outer.text(), "falha no envio: falha ao abrir a página: context canceled");
  EXPECT_TRUE(outer.isCanceled());
  // retext swaps the whole text but keeps the deadline kind.
  EXPECT_TRUE(Error::deadlineExceeded().retext("x: context deadline exceeded").isDeadlineExceeded());
  // An error made from plain text has no kind, and wrapping adds none.
  EXPECT_FALSE(Error("banco não encontrado").wrap("x").isCanceled());
}

}  // namespace
}  // namespace quillmore
