// One VXI-11 device of the chassis server: its lock's line of waiters.
#include "device.h"

#include <algorithm>

namespace kdserver {

void Device::release() {
  lockOwner_ = 0;
  handOn();
}

void Device::enqueue(Waiter &waiter) {
  waiter.granted = false;
  queue_.push_back(&waiter);
}

void Device::passed() {
  if (passing_ > 0) --passing_;
  handOn();
}

void Device::leave(Waiter &waiter) {
  if (!waiter.granted) {
    queue_.erase(std::remove(queue_.begin(), queue_.end(), &waiter), queue_.end());
  } else if (waiter.kind == Waiter::Kind::Pass) {
    if (passing_ > 0) --passing_;
  } else if (lockOwner_ == waiter.lid) {
    lockOwner_ = 0;
  }
  waiter.granted = false;
  handOn();
}

// With the lock free: the waiters in front that only pass go together, and
// the first that takes the lock gets it once they have gone.
void Device::handOn() {
  while (lockOwner_ == 0 && !queue_.empty()) {
    Waiter *next = queue_.front();
    if (next->kind == Waiter::Kind::Acquire) {
      if (passing_ > 0) return;
      lockOwner_ = next->lid;
    } else {
      ++passing_;
    }
    queue_.pop_front();
    next->granted = true;
    next->wake.notify_one();
  }
}

void Device::removeAnswerWaiter(Waiter &waiter) { answerWaiters_.erase(std::remove(answerWaiters_.begin(), answerWaiters_.end(), &waiter), answerWaiters_.end()); }

void Device::answerMayBeDue() {
  for (Waiter *waiter : answerWaiters_) waiter->wake.notify_one();
}

}  // namespace kdserver
