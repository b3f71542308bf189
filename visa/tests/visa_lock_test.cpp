// Locks: exclusive and shared, keys, nesting, waiting, what a lock bars.
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "visa_fixture.h"

namespace simvisa::testing_support {
namespace {

// `vi` and `other` are two sessions on the same module, so each test can take a lock through one
// and see its effect through the other.
class LockTest : public Kd2700SessionTest {
 protected:
  void SetUp() override {
    Kd2700SessionTest::SetUp();
    other = open("VXI0::55::INSTR");
  }
  // Any session on the resource can ask, whether it holds the lock or not. The 99 is no lock
  // state, so a call that stored nothing cannot pass for VI_NO_LOCK.
  ViAccessMode lockState(ViSession session) {
    ViAccessMode state = 99;
    EXPECT_EQ(viGetAttribute(session, VI_ATTR_RSRC_LOCK_STATE, &state), VI_SUCCESS);
    return state;
  }
  ViSession other = VI_NULL;
  // Receives the access key from viLock. A shared lock needs such a buffer, while an exclusive one
  // may pass null.
  ViChar key[VI_FIND_BUFLEN] = {};
};

TEST_F(LockTest, SecondSessionGetsOnlyACompatibleLock) {
  struct Case {
    const char* what;
    ViAccessMode first;
    const char* firstKey;
    ViAccessMode second;
    const char* secondKey;
    ViStatus expected;
  };
  // Each row takes the first lock on `vi` and then tries the second on `other`. A shared request
  // joins only if it names the key in use; a missing key counts as a mismatch here, because
  // `other` holds no lock yet.
  const Case cases[] = {
      {"exclusive bars exclusive", VI_EXCLUSIVE_LOCK, nullptr, VI_EXCLUSIVE_LOCK, nullptr, VI_ERROR_RSRC_LOCKED},
      {"exclusive bars shared", VI_EXCLUSIVE_LOCK, nullptr, VI_SHARED_LOCK, "k", VI_ERROR_RSRC_LOCKED},
      {"shared bars exclusive", VI_SHARED_LOCK, "k", VI_EXCLUSIVE_LOCK, nullptr, VI_ERROR_RSRC_LOCKED},
      {"shared with the key joins", VI_SHARED_LOCK, "k", VI_SHARED_LOCK, "k", VI_SUCCESS},
      {"shared with another key waits", VI_SHARED_LOCK, "k", VI_SHARED_LOCK, "other", VI_ERROR_RSRC_LOCKED},
      {"shared without a key waits", VI_SHARED_LOCK, "k", VI_SHARED_LOCK, nullptr, VI_ERROR_RSRC_LOCKED},
  };
  for (const Case& c : cases) {
    // VI_TMO_IMMEDIATE makes a conflict come back as VI_ERROR_RSRC_LOCKED at once instead of
    // waiting.
    ASSERT_EQ(viLock(vi, c.first, VI_TMO_IMMEDIATE, c.firstKey, key), VI_SUCCESS) << c.what;
    ViChar secondKey[VI_FIND_BUFLEN] = {};
    EXPECT_EQ(viLock(other, c.second, VI_TMO_IMMEDIATE, c.secondKey, secondKey), c.expected) << c.what;
    // Only a granted lock is given back. Without this unlock the resource would stay shared after
    // `vi` lets go, and the next row would start locked.
    if (c.expected == VI_SUCCESS) {
      EXPECT_STREQ(secondKey, c.firstKey) << c.what;
      EXPECT_EQ(viUnlock(other), VI_SUCCESS) << c.what;
    }
    EXPECT_EQ(viUnlock(vi), VI_SUCCESS) << c.what;
    // Asked through `other`, this shows that the row left nothing behind for the next one.
    EXPECT_EQ(lockState(other), static_cast<ViAccessMode>(VI_NO_LOCK)) << c.what;
  }
}

TEST_F(LockTest, SharedLockWithoutAKeyGetsAFreshOne) {
  ASSERT_EQ(viLock(vi, VI_SHARED_LOCK, VI_TMO_IMMEDIATE, nullptr, key), VI_SUCCESS);
  EXPECT_GT(std::strlen(key), 0u);
  // A separate buffer, so that comparing it with `key` shows the generated key coming back to the
  // session that joined.
  ViChar joined[VI_FIND_BUFLEN] = {};
  EXPECT_EQ(viLock(other, VI_SHARED_LOCK, VI_TMO_IMMEDIATE, key, joined), VI_SUCCESS);
  EXPECT_STREQ(joined, key);
  EXPECT_EQ(lockState(other), static_cast<ViAccessMode>(VI_SHARED_LOCK));
}

TEST_F(LockTest, AnotherSessionsLockBarsOperationsOnTheResource) {
  ASSERT_EQ(viLock(vi, VI_EXCLUSIVE_LOCK, VI_TMO_IMMEDIATE, nullptr, nullptr), VI_SUCCESS);
  // Opened on a different module to show that a lock covers one resource and not the whole
  // chassis.
  ViSession otherModule = open("VXI0::24::INSTR");
  struct Case {
    const char* what;
    std::function<ViStatus(ViSession)> call;
    ViStatus fromOther;  // the owner always succeeds
  };
  // Targets for the calls below, which capture them by reference. They must outlive the table;
  // their values are not checked, only the statuses.
  ViUInt16 word = 0;
  ViUInt32 response = 0;
  ViAddr address = nullptr;
  ViUInt16 words[2] = {};
  // Each call runs three times: from the session shut out, from a session on another module and
  // from the owner. The last three rows touch only session state, so the lock does not stop them.
  const Case cases[] = {
      {"viWrite", [&](ViSession s) { return write(s, "*ESE 1"); }, VI_ERROR_RSRC_LOCKED},
      {"viReadSTB", [&](ViSession s) { return viReadSTB(s, &word); }, VI_ERROR_RSRC_LOCKED},
      {"viPrintf", [&](ViSession s) { return viPrintf(s, "*ESE %d\n", 2); }, VI_ERROR_RSRC_LOCKED},
      {"viQueryf", [&](ViSession s) { return viQueryf(s, "*ESE?\n", "%hu", &word); }, VI_ERROR_RSRC_LOCKED},
      {"viFlush", [&](ViSession s) { return viFlush(s, VI_WRITE_BUF); }, VI_ERROR_RSRC_LOCKED},
      {"viClear", [&](ViSession s) { return viClear(s); }, VI_ERROR_RSRC_LOCKED},
      {"viIn16", [&](ViSession s) { return viIn16(s, VI_A16_SPACE, 0, &word); }, VI_ERROR_RSRC_LOCKED},
      {"viOut8", [&](ViSession s) { return viOut8(s, VI_A16_SPACE, 0x21, 1); }, VI_ERROR_RSRC_LOCKED},
      {"viMoveIn16", [&](ViSession s) { return viMoveIn16(s, VI_A16_SPACE, 0x20, 2, words); }, VI_ERROR_RSRC_LOCKED},
      {"viAssertTrigger", [&](ViSession s) { return viAssertTrigger(s, VI_TRIG_PROT_DEFAULT); }, VI_ERROR_RSRC_LOCKED},
      {"viVxiCommandQuery", [&](ViSession s) { return viVxiCommandQuery(s, VI_VXI_CMD16_RESP16, 0xCFFF, &response); }, VI_ERROR_RSRC_LOCKED},
      {"viMapAddress",
       [&](ViSession s) {
         // The status returned is that of the mapping. The window is removed only if it was made,
         // so no session keeps one after its turn.
         ViStatus status = viMapAddress(s, VI_A16_SPACE, 0, 2, VI_FALSE, nullptr, &address);
         if (status == VI_SUCCESS) viUnmapAddress(s);
         return status;
       },
       VI_ERROR_RSRC_LOCKED},
      {"viGetAttribute is free", [&](ViSession s) { return viGetAttribute(s, VI_ATTR_TMO_VALUE, &response); }, VI_SUCCESS},
      {"a local attribute is free", [&](ViSession s) { return viSetAttribute(s, VI_ATTR_TMO_VALUE, 500); }, VI_SUCCESS},
      {"events are free", [&](ViSession s) { return viEnableEvent(s, VI_EVENT_SERVICE_REQ, VI_QUEUE, VI_NULL); }, VI_SUCCESS},
  };
  auto& module = simvisa::control::module(55);
  for (const Case& c : cases) {
    // The owner's call in the previous row may have reached the module, so the record is emptied
    // before each refused call.
    module.clearReceived();
    EXPECT_EQ(c.call(other), c.fromOther) << c.what;
    // A refused call must fail before anything is sent, not just report an error afterwards.
    EXPECT_TRUE(module.received().empty()) << c.what;
    EXPECT_EQ(c.call(otherModule), VI_SUCCESS) << c.what << " on another resource";
    EXPECT_EQ(c.call(vi), VI_SUCCESS) << c.what << " by the owner";
  }
}

TEST_F(LockTest, NestedLocksCountAndUnlockExclusiveFirst) {
  EXPECT_EQ(viLock(vi, VI_SHARED_LOCK, VI_TMO_IMMEDIATE, "key", key), VI_SUCCESS);
  // A session that already shares the lock may nest without naming the key, and is handed the key
  // in use.
  EXPECT_EQ(viLock(vi, VI_SHARED_LOCK, VI_TMO_IMMEDIATE, nullptr, key), VI_SUCCESS_NESTED_SHARED);
  EXPECT_STREQ(key, "key");
  ViChar joined[VI_FIND_BUFLEN] = {};
  ASSERT_EQ(viLock(other, VI_SHARED_LOCK, VI_TMO_IMMEDIATE, "key", joined), VI_SUCCESS);
  // A sharer takes the exclusive lock over the shared one: the other sharer is shut out.
  EXPECT_EQ(viLock(vi, VI_EXCLUSIVE_LOCK, VI_TMO_IMMEDIATE, nullptr, nullptr), VI_SUCCESS);
  // `vi` now holds two shared and two exclusive locks, which the unlocks below take off one by
  // one.
  EXPECT_EQ(viLock(vi, VI_EXCLUSIVE_LOCK, VI_TMO_IMMEDIATE, nullptr, nullptr), VI_SUCCESS_NESTED_EXCLUSIVE);
  EXPECT_EQ(lockState(other), static_cast<ViAccessMode>(VI_EXCLUSIVE_LOCK));
  EXPECT_EQ(write(other, "*ESE 1"), VI_ERROR_RSRC_LOCKED);

  // Exclusive goes from 2 to 1 (still nested), then to 0 (VI_SUCCESS, although shared locks
  // remain); shared goes from 2 to 1, then to 0. The fifth unlock finds nothing held.
  const ViStatus unlocks[] = {VI_SUCCESS_NESTED_EXCLUSIVE, VI_SUCCESS, VI_SUCCESS_NESTED_SHARED, VI_SUCCESS, VI_ERROR_SESN_NLOCKED};
  for (std::size_t i = 0; i < std::size(unlocks); ++i) {
    EXPECT_EQ(viUnlock(vi), unlocks[i]) << "unlock " << i;
    // Once the exclusive lock is gone the other sharer works again.
    if (i == 1) {
      EXPECT_EQ(write(other, "*ESE 1"), VI_SUCCESS);
    }
  }
  EXPECT_EQ(lockState(vi), static_cast<ViAccessMode>(VI_SHARED_LOCK));  // `other` still shares
}

TEST_F(LockTest, BadRequestsAreRefused) {
  // As long as a whole key buffer, which leaves no room for the terminating null.
  std::string longKey(VI_FIND_BUFLEN, 'k');
  EXPECT_EQ(viLock(vi, 3, VI_TMO_IMMEDIATE, nullptr, key), VI_ERROR_INV_LOCK_TYPE);
  EXPECT_EQ(viLock(vi, VI_NO_LOCK, VI_TMO_IMMEDIATE, nullptr, key), VI_ERROR_INV_LOCK_TYPE);
  // A shared lock has to hand back its key, so a null buffer is refused here, although exclusive
  // locks accept it.
  EXPECT_EQ(viLock(vi, VI_SHARED_LOCK, VI_TMO_IMMEDIATE, nullptr, nullptr), VI_ERROR_USER_BUF);
  EXPECT_EQ(viLock(vi, VI_SHARED_LOCK, VI_TMO_IMMEDIATE, longKey.c_str(), key), VI_ERROR_INV_ACCESS_KEY);
  EXPECT_EQ(viLock(rm, VI_EXCLUSIVE_LOCK, VI_TMO_IMMEDIATE, nullptr, nullptr), VI_ERROR_NSUP_OPER);
  EXPECT_EQ(viUnlock(vi), VI_ERROR_SESN_NLOCKED);
  EXPECT_EQ(viUnlock(0xDEAD), VI_ERROR_INV_OBJECT);
  ASSERT_EQ(viLock(vi, VI_SHARED_LOCK, VI_TMO_IMMEDIATE, "a", key), VI_SUCCESS);
  // Nesting with a different key is an error of the request, not a conflict to wait for: the
  // session already holds the lock under "a".
  EXPECT_EQ(viLock(vi, VI_SHARED_LOCK, VI_TMO_IMMEDIATE, "b", key), VI_ERROR_INV_ACCESS_KEY);
}

TEST_F(LockTest, WaitingLockRunsOutOfTimeOrIsGrantedOnRelease) {
  ASSERT_EQ(viLock(vi, VI_EXCLUSIVE_LOCK, VI_TMO_IMMEDIATE, nullptr, nullptr), VI_SUCCESS);
  // A short real wait: the lock is held throughout, so it must run out.
  EXPECT_EQ(viLock(other, VI_EXCLUSIVE_LOCK, 5, nullptr, nullptr), VI_ERROR_TMO);

  // Starts as an error so that only the waiter's own result can pass. It is read after the join,
  // so the two threads never touch it at once.
  ViStatus granted = VI_ERROR_SYSTEM_ERROR;
  std::thread waiter([&] { granted = viLock(other, VI_EXCLUSIVE_LOCK, VI_TMO_INFINITE, nullptr, nullptr); });
  // Whenever the waiter started, the release lets it through.
  ViAccessMode state = VI_NO_LOCK;
  // If the waiter is already blocked, this wakes it; if it has not yet asked, it finds the
  // resource free. Either way no sleep is needed to order the threads.
  EXPECT_EQ(viUnlock(vi), VI_SUCCESS);
  waiter.join();
  EXPECT_EQ(granted, VI_SUCCESS);
  EXPECT_EQ(viGetAttribute(vi, VI_ATTR_RSRC_LOCK_STATE, &state), VI_SUCCESS);
  // Seen from `vi`, which gave its lock up, so the exclusive lock reported can only be the
  // waiter's. It outlives the thread because it belongs to the session.
  EXPECT_EQ(state, static_cast<ViAccessMode>(VI_EXCLUSIVE_LOCK));
  EXPECT_EQ(write(vi, "*ESE 1"), VI_ERROR_RSRC_LOCKED);
}

TEST_F(LockTest, ClosingASessionOrItsResourceManagerReleasesItsLocks) {
  ASSERT_EQ(viLock(vi, VI_EXCLUSIVE_LOCK, VI_TMO_IMMEDIATE, nullptr, nullptr), VI_SUCCESS);
  ASSERT_EQ(viClose(vi), VI_SUCCESS);
  EXPECT_EQ(write(other, "*ESE 1"), VI_SUCCESS);

  ViSession secondManager = VI_NULL;
  ASSERT_EQ(viOpenDefaultRM(&secondManager), VI_SUCCESS);
  ViSession locked = VI_NULL;
  // The access mode passed to viOpen takes the lock as part of opening, so no separate viLock is
  // needed.
  ASSERT_EQ(viOpen(secondManager, "VXI0::55::INSTR", VI_EXCLUSIVE_LOCK, 0, &locked), VI_SUCCESS);
  EXPECT_EQ(write(other, "*ESE 1"), VI_ERROR_RSRC_LOCKED);
  // Closes `locked` along with its manager, which frees the lock. `other` was opened through a
  // different manager and goes on working.
  ASSERT_EQ(viClose(secondManager), VI_SUCCESS);
  EXPECT_EQ(write(other, "*ESE 1"), VI_SUCCESS);
}

TEST_F(LockTest, OpeningWithALockWaitsForItOrFailsAndLeavesNoSession) {
  ViSession locked = VI_NULL;
  ASSERT_EQ(viOpen(rm, "VXI0::55::INSTR", VI_EXCLUSIVE_LOCK, 0, &locked), VI_SUCCESS);
  EXPECT_EQ(lockState(vi), static_cast<ViAccessMode>(VI_EXCLUSIVE_LOCK));
  // Counted after `locked` was opened, so any growth would come from the failed opens below.
  const std::size_t before = simvisa::control::openObjectCount();
  // A value that is not VI_NULL shows that a failed open clears the handle.
  ViSession refused = 123;
  // With a timeout of 0 the conflict is reported as locked; the next call waits 2 ms first and so
  // reports a timeout instead.
  EXPECT_EQ(viOpen(rm, "VXI0::55::INSTR", VI_EXCLUSIVE_LOCK, 0, &refused), VI_ERROR_RSRC_LOCKED);
  EXPECT_EQ(viOpen(rm, "VXI0::55::INSTR", VI_SHARED_LOCK, 2, &refused), VI_ERROR_TMO);
  EXPECT_EQ(refused, static_cast<ViSession>(VI_NULL));
  EXPECT_EQ(simvisa::control::openObjectCount(), before);
  // The open timeout is for the lock only.
  ViUInt32 timeout = 0;
  EXPECT_EQ(viGetAttribute(locked, VI_ATTR_TMO_VALUE, &timeout), VI_SUCCESS);
  EXPECT_EQ(timeout, 2000u);
  ViSession elsewhere = VI_NULL;
  EXPECT_EQ(viOpen(rm, "VXI0::24::INSTR", VI_SHARED_LOCK, 0, &elsewhere), VI_SUCCESS);
  EXPECT_EQ(lockState(elsewhere), static_cast<ViAccessMode>(VI_SHARED_LOCK));
}

// Two threads, each on its own session of one module, serialise their
// query exchanges with the lock: each always reads its own answer.
TEST_F(LockTest, TwoThreadsSerialiseTheirExchangesWithTheLock) {
  auto exchanges = [this](ViSession session, int value, int* wrong) {
    // Sets a value and asks for it in one message, so 11 must come back as "11\n". An answer meant
    // for the other thread would read "22\n" and be counted as wrong.
    const std::string command = "*ESE " + std::to_string(value) + ";*ESE?";
    const std::string expected = std::to_string(value) + "\n";
    for (int i = 0; i < 300; ++i) {
      // The lock spans both the write and the read; taken for each call alone, it would let the
      // other thread's message in between them.
      ASSERT_EQ(viLock(session, VI_EXCLUSIVE_LOCK, VI_TMO_INFINITE, nullptr, nullptr), VI_SUCCESS);
      ViStatus status = VI_SUCCESS;
      // EXPECT and not ASSERT, because leaving the lambda here would keep the lock held and the
      // other thread waiting without end.
      EXPECT_EQ(write(session, command), VI_SUCCESS);
      if (read(session, 64, &status) != expected) ++*wrong;
      ASSERT_EQ(viUnlock(session), VI_SUCCESS);
    }
  };
  // One counter for each thread, read only after both joins, so they need no synchronisation.
  int wrongFirst = 0;
  int wrongSecond = 0;
  std::thread first(exchanges, vi, 11, &wrongFirst);
  std::thread second(exchanges, other, 22, &wrongSecond);
  first.join();
  second.join();
  EXPECT_EQ(wrongFirst, 0);
  EXPECT_EQ(wrongSecond, 0);
  // -410 would show an answer lost to the other thread's message.
  EXPECT_EQ(query(vi, "SYST:ERR?"), "0,\"No error\"\n");
}

}  // namespace
}  // namespace simvisa::testing_support
