// The server's log: lines go out to a descriptor (stderr) from a thread of
// their own, so that a log nobody reads (a paused pager, a stalled journal)
// never holds up a client. Lines past the queue's bound are dropped, and
// how many is logged once the reader takes lines again.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace kdserver {

class Log {
 public:
  // `prefix` starts every line ("kdsim-server: ").
  Log(int fd, std::string prefix, std::size_t maxQueued = 4096);
  ~Log();  // writes what is queued, for at most a second
  Log(const Log &) = delete;
  Log &operator=(const Log &) = delete;

  // Queues one line; never blocks, never throws.
  void write(const std::string &line) noexcept;
  // Waits until every queued line is out, at most `timeout`; false if not.
  bool flush(std::chrono::milliseconds timeout);

 private:
  void run();
  bool writeOut(const std::string &text);

  const int fd_;
  const std::string prefix_;
  const std::size_t maxQueued_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable drained_;
  std::deque<std::string> queue_;
  std::size_t dropped_ = 0;
  bool busy_ = false;  // lines taken off the queue, not yet written
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace kdserver
