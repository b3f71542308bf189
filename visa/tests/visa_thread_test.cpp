// Every operation from several threads at once: run under ThreadSanitizer
// by the sanitizer pass, where a data race fails the test.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "visa_fixture.h"

namespace simvisa::testing_support {
namespace {

using ThreadTest = VisaTest;

TEST_F(ThreadTest, MixedOperationsFromSeveralThreadsStayConsistent) {
  constexpr int kRounds = 100;
  // Shared by all the threads, which only count what went wrong; the one GoogleTest check on it is
  // made after the joins.
  std::atomic<int> failures{0};
  auto expect = [&](bool ok) {
    if (!ok) ++failures;
  };
  auto instrument = [&](int id) {
    ViSession vi = VI_NULL;
    expect(viOpen(rm, "VXI0::55::INSTR", VI_NO_LOCK, 0, &vi) == VI_SUCCESS);
    expect(viEnableEvent(vi, VI_EVENT_SERVICE_REQ, VI_QUEUE, VI_NULL) == VI_SUCCESS);
    // Each thread writes its own number and asks for it back, so thread 2 must read "2\n". An
    // answer meant for another thread would show up as a different digit.
    const std::string command = "*SRE 16;*ESE " + std::to_string(id) + ";*ESE?";
    for (int i = 0; i < kRounds; ++i) {
      // Held over the write, the read and the register access, since the threads share one module
      // and another's command in between could replace the answer.
      expect(viLock(vi, VI_EXCLUSIVE_LOCK, VI_TMO_INFINITE, nullptr, nullptr) == VI_SUCCESS);
      ViUInt32 count = 0;
      expect(viWrite(vi, reinterpret_cast<ViConstBuf>(command.data()), static_cast<ViUInt32>(command.size()), &count) == VI_SUCCESS);
      char answer[32] = {};
      expect(viRead(vi, reinterpret_cast<ViPBuf>(answer), sizeof answer - 1, &count) == VI_SUCCESS);
      expect(std::string(answer, count) == std::to_string(id) + "\n");
      ViUInt16 word = 0;
      expect(viIn16(vi, VI_A16_SPACE, 0x0A, &word) == VI_SUCCESS);
      expect(viUnlock(vi) == VI_SUCCESS);
      // Without the lock another thread's lock may bar this session.
      ViStatus polled = viIn16(vi, VI_A16_SPACE, 0x0A, &word);
      expect(polled == VI_SUCCESS || polled == VI_ERROR_RSRC_LOCKED);
      ViEvent context = VI_NULL;
      ViStatus waited = viWaitOnEvent(vi, VI_EVENT_SERVICE_REQ, VI_TMO_IMMEDIATE, nullptr, &context);
      // Only a successful wait hands out an event context, which must then be closed. Finding no
      // event is no failure here.
      if (waited >= VI_SUCCESS) expect(viClose(context) == VI_SUCCESS);
    }
    expect(viClose(vi) == VI_SUCCESS);
  };
  auto bus = [&] {
    for (int i = 0; i < kRounds; ++i) {
      ViSession memacc = VI_NULL;
      expect(viOpen(rm, "VXI0::MEMACC", VI_NO_LOCK, 0, &memacc) == VI_SUCCESS);
      ViUInt16 id = 0;
      // VXI gives each logical address 64 bytes of A16 space from 0xC000 on, so address 55 starts
      // at 0xC000 + 3520 = 0xCDC0.
      expect(viIn16(memacc, VI_A16_SPACE, 0xC000 + 64 * 55, &id) == VI_SUCCESS);
      ViFindList list = VI_NULL;
      ViUInt32 found = 0;
      ViChar name[VI_FIND_BUFLEN];
      expect(viFindRsrc(rm, "?*", &list, &found, name) == VI_SUCCESS);
      expect(viClose(list) == VI_SUCCESS);
      expect(viClose(memacc) == VI_SUCCESS);
    }
  };
  std::vector<std::thread> threads;
  for (int id = 1; id <= 3; ++id) threads.emplace_back(instrument, id);
  threads.emplace_back(bus);
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  // Also catches a session, list or event context that a thread left open.
  EXPECT_EQ(simvisa::control::openObjectCount(), 1u);  // only the resource manager
}

}  // namespace
}  // namespace simvisa::testing_support
