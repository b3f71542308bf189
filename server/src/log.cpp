// The server's log, written by a thread of its own.
#include "log.h"

#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

namespace kdserver {

namespace {

// A write waits this long for room before it looks whether the log stops.
constexpr int kPollMs = 100;

}  // namespace

Log::Log(int fd, std::string prefix, std::size_t maxQueued) : fd_(fd), prefix_(std::move(prefix)), maxQueued_(maxQueued) {
  // The writer takes no signal, whenever the log starts: the server waits
  // for its stop signals in one thread of its own choosing.
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &previous);
  try {
    thread_ = std::thread([this] { run(); });
  } catch (...) {
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    throw;
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

Log::~Log() {
  flush(std::chrono::seconds(1));
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void Log::write(const std::string &line) noexcept {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    try {
      if (queue_.size() >= maxQueued_) throw std::bad_alloc();
      queue_.push_back(prefix_ + line + "\n");
    } catch (...) {
      ++dropped_;
    }
  }
  wake_.notify_one();
}

bool Log::flush(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> guard(mutex_);
  return drained_.wait_for(guard, timeout, [&] { return queue_.empty() && !busy_ && dropped_ == 0; });
}

bool Log::writeOut(const std::string &text) {
  std::size_t done = 0;
  while (done < text.size()) {
    pollfd entry{fd_, POLLOUT, 0};
    int ready = ::poll(&entry, 1, kPollMs);
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0) {
      std::lock_guard<std::mutex> guard(mutex_);
      if (stopping_) return false;
      continue;
    }
    if ((entry.revents & (POLLERR | POLLNVAL)) != 0) return false;
    // Room for PIPE_BUF bytes is what POLLOUT promises on a pipe: a longer
    // write could block.
    const std::size_t piece = std::min<std::size_t>(text.size() - done, PIPE_BUF);
    ssize_t written = ::write(fd_, text.data() + done, piece);
    if (written < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    done += static_cast<std::size_t>(written);
  }
  return true;
}

void Log::run() {
  std::unique_lock<std::mutex> guard(mutex_);
  for (;;) {
    wake_.wait(guard, [&] { return stopping_ || !queue_.empty() || dropped_ != 0; });
    if (stopping_) return;
    std::deque<std::string> lines;
    lines.swap(queue_);
    const std::size_t dropped = dropped_;
    dropped_ = 0;
    busy_ = true;
    guard.unlock();
    // The lines dropped came after those queued before them.
    bool ok = true;
    for (const std::string &line : lines) ok = ok && writeOut(line);
    if (dropped != 0 && ok) writeOut(prefix_ + std::to_string(dropped) + (dropped == 1 ? " log line" : " log lines") + " dropped: the log was not read in time\n");
    guard.lock();
    busy_ = false;
    drained_.notify_all();
  }
}

}  // namespace kdserver
