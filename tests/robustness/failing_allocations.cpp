// The program's replacement of operator new and delete behind
// FailingAllocations. Kept in a file of its own so that the compiler never
// sees an allocation and its release through different functions.
#include "failing_allocations.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> allocationsFail = false;
}  // namespace

namespace kd_test {
FailingAllocations::FailingAllocations() { allocationsFail = true; }
FailingAllocations::~FailingAllocations() { allocationsFail = false; }
}  // namespace kd_test

void *operator new(std::size_t size) {
  if (allocationsFail) throw std::bad_alloc();
  if (void *block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void *operator new[](std::size_t size) { return operator new(size); }
void operator delete(void *block) noexcept { std::free(block); }
void operator delete[](void *block) noexcept { std::free(block); }
void operator delete(void *block, std::size_t) noexcept { std::free(block); }
void operator delete[](void *block, std::size_t) noexcept { std::free(block); }
