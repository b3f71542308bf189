// One VXI-11 device of the chassis server: its module, the lock its links
// take, and the calls waiting on it. Each waiting call sleeps on a
// condition variable of its own, so that what ends a wait wakes that call
// alone, and lock waiters are served first come, first served: an unlock
// hands the lock straight to the next in line. Not thread-safe by itself:
// the server's mutex guards every member.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <set>
#include <vector>

#include "kdsim/chassis.h"
#include "kdsim/module.h"
#include "vxi11/protocol.h"

namespace kdserver {

struct ClientConnection;

// A call waiting on a device.
struct Waiter {
  enum class Kind {
    Answer,   // a read, for the module's answer
    Pass,     // a call that needs no other link's lock on the device
    Acquire,  // device_lock, create_link with lockDevice: takes the lock
  };
  Kind kind = Kind::Answer;
  Device_Link lid = 0;                      // 0: a SCPI socket client, no link
  const ClientConnection *owner = nullptr;  // nullptr: a SCPI socket client
  bool granted = false;                     // its turn came (set by the device)
  std::condition_variable wake;
};

class Device {
 public:
  Device(kdsim::Module *module, const kdsim::ModuleConfig *config) : module_(module), config_(config) {}

  kdsim::Module &module() const { return *module_; }
  const kdsim::ModuleConfig &config() const { return *config_; }

  Device_Link lockOwner() const { return lockOwner_; }
  // A call of `lid` goes at once: no other link holds the lock.
  bool mayPass(Device_Link lid) const { return lockOwner_ == 0 || lockOwner_ == lid; }
  // `lid` may take the lock at once: free with nobody before it, or its own.
  bool mayAcquire(Device_Link lid) const { return lockOwner_ == lid || (lockOwner_ == 0 && queue_.empty() && passing_ == 0); }
  void acquire(Device_Link lid) { lockOwner_ = lid; }
  // The lock goes free, to the next in line.
  void release();

  // Puts a Pass or Acquire waiter in line for the lock.
  void enqueue(Waiter &waiter);
  // A granted Pass waiter went: the lock may go on to the next.
  void passed();
  // A waiter that gives up (timeout, abort): out of the line, and a turn
  // it was given goes on.
  void leave(Waiter &waiter);

  void addAnswerWaiter(Waiter &waiter) { answerWaiters_.push_back(&waiter); }
  void removeAnswerWaiter(Waiter &waiter);
  // The module took a message or a command: a read may find its answer.
  void answerMayBeDue();
  // Wakes every waiter for which `matches(waiter)` (abort, lost connection, stop).
  template <typename Matches>
  void wakeIf(Matches matches) {
    for (Waiter *waiter : queue_) {
      if (matches(*waiter)) waiter->wake.notify_one();
    }
    for (Waiter *waiter : answerWaiters_) {
      if (matches(*waiter)) waiter->wake.notify_one();
    }
  }

  // The link whose message left the answer now waiting in the module's one
  // output queue (0: none), so that a read by another link shows.
  Device_Link answerFrom = 0;
  // The links of this device with service requests enabled, so that a
  // request visits only them.
  std::set<Device_Link> serviceRequestLinks;

 private:
  void handOn();

  kdsim::Module *module_;
  const kdsim::ModuleConfig *config_;
  Device_Link lockOwner_ = 0;
  std::deque<Waiter *> queue_;  // lock waiters, first come first
  std::size_t passing_ = 0;     // Pass waiters granted, not yet gone
  std::vector<Waiter *> answerWaiters_;
};

}  // namespace kdserver
