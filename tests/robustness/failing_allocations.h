// failing_allocations.h - memory that runs out on demand: while a
// FailingAllocations lives, every operator new of the program throws
// std::bad_alloc.
#pragma once

namespace kd_test {

class FailingAllocations {
 public:
  FailingAllocations();
  ~FailingAllocations();
  FailingAllocations(const FailingAllocations &) = delete;
  FailingAllocations &operator=(const FailingAllocations &) = delete;
};

}  // namespace kd_test
