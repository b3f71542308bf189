// The server's log over a pipe nobody reads: writing never waits, and the
// lines that did not fit are counted in the log once it is read again.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <regex>
#include <string>

#include "log.h"

namespace {

TEST(ServerLog, UnreadLogDropsAndCountsLinesWithoutBlocking) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  constexpr int kLines = 20000;  // some 600 KB: many times a pipe's buffer
  {
    kdserver::Log log(pipeFds[1], "test: ", 1000);
    auto writing = std::async(std::launch::async, [&] {
      for (int i = 0; i < kLines; ++i) log.write("line " + std::to_string(i) + " of the log, long enough");
    });
    const bool done = writing.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    std::string text;
    auto drain = [&](int forMs) {
      char buffer[65536];
      pollfd entry{pipeFds[0], POLLIN, 0};
      while (::poll(&entry, 1, forMs) > 0) {
        ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
      }
    };
    // Read until the writer shows it is done: every line written, or counted.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!log.flush(std::chrono::milliseconds(0)) && std::chrono::steady_clock::now() < limit) drain(10);
    drain(0);
    writing.wait();
    ASSERT_TRUE(done) << "writing to a log nobody reads blocked";

    // Whole lines, in order, then how many were dropped: all accounted for.
    std::regex lineForm("test: line (\\d+) of the log, long enough|test: (\\d+) log lines? dropped: the log was not read in time");
    int written = 0;
    long dropped = 0;
    int next = 0;
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      ASSERT_NE(end, std::string::npos) << "a line cut off";
      const std::string line = text.substr(start, end - start);
      std::smatch match;
      ASSERT_TRUE(std::regex_match(line, match, lineForm)) << line;
      if (match[1].matched) {
        const int index = std::stoi(match[1]);
        EXPECT_GE(index, next) << "out of order";
        next = index + 1;
        ++written;
      } else {
        dropped += std::stol(match[2]);
      }
      start = end + 1;
    }
    EXPECT_GT(dropped, 0);
    EXPECT_GT(written, 0);
    EXPECT_EQ(written + dropped, kLines);
  }
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
}

}  // namespace
