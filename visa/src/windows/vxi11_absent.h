// vxi11_absent.h - the VXI-11 client's names, declared only: the Windows
// build of the library has no network client (network_absent.cpp), so no
// session or served chassis ever holds one.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace vxi11 {
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
using Deadline = std::optional<Clock::time_point>;
class Socket {};  // never connected
struct Outcome;
class Link;
class InterruptListener;
}  // namespace vxi11
