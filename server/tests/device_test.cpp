// A device's line of lock waiters, without threads: who gets the lock (or
// may pass) when it goes free, in which order.
#include "device.h"

#include <gtest/gtest.h>

namespace {

using kdserver::Device;
using kdserver::Waiter;

struct Line : testing::Test {
  Device device{nullptr, nullptr};
  Waiter &waiter(Waiter::Kind kind, Device_Link lid) {
    Waiter &made = waiters[count++];
    made.kind = kind;
    made.lid = lid;
    return made;
  }
  Waiter waiters[8];
  std::size_t count = 0;
};

TEST_F(Line, UnlockHandsTheLockToTheFirstWaiterOnly) {
  device.acquire(1);
  Waiter &second = waiter(Waiter::Kind::Acquire, 2);
  Waiter &third = waiter(Waiter::Kind::Acquire, 3);
  device.enqueue(second);
  device.enqueue(third);
  EXPECT_FALSE(device.mayAcquire(4)) << "a newcomer goes behind the line";
  device.release();
  EXPECT_EQ(device.lockOwner(), 2);
  EXPECT_TRUE(second.granted);
  EXPECT_FALSE(third.granted);
  EXPECT_FALSE(device.mayPass(3));
  device.release();
  EXPECT_EQ(device.lockOwner(), 3);
  EXPECT_TRUE(third.granted);
  device.release();
  EXPECT_TRUE(device.mayAcquire(4));
}

TEST_F(Line, CallsThatOnlyPassGoBeforeALaterLockTaker) {
  device.acquire(1);
  Waiter &write = waiter(Waiter::Kind::Pass, 2);
  Waiter &socket = waiter(Waiter::Kind::Pass, 0);
  Waiter &lock = waiter(Waiter::Kind::Acquire, 3);
  Waiter &late = waiter(Waiter::Kind::Pass, 4);
  for (Waiter *each : {&write, &socket, &lock, &late}) device.enqueue(*each);
  device.release();
  EXPECT_TRUE(write.granted && socket.granted);
  EXPECT_FALSE(lock.granted) << "the lock waits until the calls before it went";
  EXPECT_EQ(device.lockOwner(), 0);
  device.passed();
  EXPECT_FALSE(lock.granted);
  device.passed();
  EXPECT_TRUE(lock.granted);
  EXPECT_EQ(device.lockOwner(), 3);
  EXPECT_FALSE(late.granted) << "one that came after the lock taker waits for it";
}

TEST_F(Line, AWaiterThatGivesUpPassesItsTurnOn) {
  // Out of line before its turn: the others keep theirs.
  device.acquire(1);
  Waiter &gone = waiter(Waiter::Kind::Acquire, 2);
  Waiter &next = waiter(Waiter::Kind::Acquire, 3);
  Waiter &last = waiter(Waiter::Kind::Acquire, 4);
  for (Waiter *each : {&gone, &next, &last}) device.enqueue(*each);
  device.leave(gone);
  device.release();
  EXPECT_EQ(device.lockOwner(), 3);
  // Given the lock, then aborted: the lock goes to the next.
  device.leave(next);
  EXPECT_EQ(device.lockOwner(), 4);
  EXPECT_TRUE(last.granted);
  // Its link destroyed first (the lock went on), then its wait ends: the
  // lock it no longer holds stays with whoever has it.
  Waiter &after = waiter(Waiter::Kind::Acquire, 5);
  device.enqueue(after);
  device.release();
  EXPECT_EQ(device.lockOwner(), 5);
  device.leave(last);
  EXPECT_EQ(device.lockOwner(), 5);
}

}  // namespace
