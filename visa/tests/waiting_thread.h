// For tests with a thread that waits on the network: its id, and a wait
// (with a deadline) until it is blocked in poll(), the wait for a reply.
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace simvisa_testing {

inline long currentThreadId() { return static_cast<long>(::syscall(SYS_gettid)); }

// True once thread `tid` of this process sits in poll() or ppoll(), false
// when it does not within `limit`.
inline bool blockedInPoll(const std::atomic<long>& tid, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (tid != 0) {
      std::ifstream syscall("/proc/self/task/" + std::to_string(tid.load()) + "/syscall");
      long number = -1;
      if (syscall >> number) {
#ifdef SYS_poll
        if (number == SYS_poll) return true;
#endif
        if (number == SYS_ppoll) return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

}  // namespace simvisa_testing
