// vxi11_absent.h - the VXI-11 client's names, declared only: the Windows
// build of the library has no network client (network_absent.cpp), so no
// session or served chassis ever holds one.
#pragma once

#include <cstdint>
#include <vector>

namespace vxi11 {
using Bytes = std::vector<std::uint8_t>;
struct Outcome;
class Link;
class InterruptListener;
}  // namespace vxi11
