// Sessions, resource managers, resource names, find lists and status texts.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "live_system.h"
#include "visa_fixture.h"
#include "vpptype.h"

namespace simvisa::testing_support {
namespace {

using simvisa::control::openObjectCount;

// A client object built before the library's first use, so destroyed after
// the library's own statics would be, that closes its session on the way out.
struct ClosesAtExit {
  // Does nothing while vi is VI_NULL, as in a process that never set it. Otherwise it runs among
  // the static destructors, where a failed close can only be reported through the exit status:
  // std::_Exit ends the process at once with 3, since calling std::exit again from a destructor
  // that exit is running is undefined. The death test that sets vi expects 0, so a 3 fails it.
  ~ClosesAtExit() {
    if (vi != VI_NULL && viClose(vi) != VI_SUCCESS) std::_Exit(3);
  }
  ViSession vi = VI_NULL;
} closesAtExit;

// The tests count on the fixture having opened rm already, and nothing else: openObjectCount()
// starts at 1, and each count below includes that one.
class SessionTest : public VisaTest {};

TEST_F(SessionTest, EachDefaultRMCallGivesANewSession) {
  ViSession second = VI_NULL;
  ASSERT_EQ(viOpenDefaultRM(&second), VI_SUCCESS);
  EXPECT_NE(second, VI_NULL);
  // Two calls must not share one session, or closing the second would end the first as well.
  EXPECT_NE(second, rm);
  EXPECT_EQ(openObjectCount(), 2u);
  EXPECT_EQ(viOpenDefaultRM(nullptr), VI_ERROR_USER_BUF);
}

// Builds two separate trees, rm with mine and other with theirs and a find list, then closes one
// manager and checks that only its own tree went with it.
TEST_F(SessionTest, ClosingAResourceManagerEndsWhatWasOpenedThroughIt) {
  ViSession other = VI_NULL;
  ASSERT_EQ(viOpenDefaultRM(&other), VI_SUCCESS);
  ViSession mine = open("VXI0::55::INSTR");
  ViSession theirs = VI_NULL;
  ASSERT_EQ(viOpen(other, "VXI0::24::INSTR", VI_NO_LOCK, 0, &theirs), VI_SUCCESS);
  ViFindList list = VI_NULL;
  ASSERT_EQ(viFindRsrc(other, "?*", &list, nullptr, nullptr), VI_SUCCESS);
  // Counts rm, mine, other, theirs and the find list. Closing other must end three of the five,
  // which leaves the 2 checked further down.
  ASSERT_EQ(openObjectCount(), 5u);

  ASSERT_EQ(viClose(other), VI_SUCCESS);
  ViInt16 la = 0;
  ViChar name[VI_FIND_BUFLEN];
  // Handles ended by their manager answer like closed ones: reading, stepping through the list and
  // closing again each report an invalid object.
  EXPECT_EQ(viGetAttribute(theirs, VI_ATTR_VXI_LA, &la), VI_ERROR_INV_OBJECT);
  EXPECT_EQ(viFindNext(list, name), VI_ERROR_INV_OBJECT);
  EXPECT_EQ(viClose(theirs), VI_ERROR_INV_OBJECT);
  // Opened through rm, so the closing of other must not touch it. Reading 55 back shows the
  // session still reaches its own module.
  EXPECT_EQ(viGetAttribute(mine, VI_ATTR_VXI_LA, &la), VI_SUCCESS);
  EXPECT_EQ(la, 55);
  EXPECT_EQ(openObjectCount(), 2u);

  ASSERT_EQ(viClose(rm), VI_SUCCESS);
  // The fixture's own manager is closed here, and mine goes with it, so nothing at all is left
  // open.
  EXPECT_EQ(openObjectCount(), 0u);
}

TEST_F(SessionTest, ClosingTwiceOrAnUnknownHandleIsAnInvalidObject) {
  ViSession vi = open("VXI0::55::INSTR");
  EXPECT_EQ(viClose(vi), VI_SUCCESS);
  // The handle was valid a moment ago and no other open came between, so this also shows that a
  // freed handle is not taken for a live one.
  EXPECT_EQ(viClose(vi), VI_ERROR_INV_OBJECT);
  EXPECT_EQ(viClose(VI_NULL), VI_WARN_NULL_OBJECT);  // a warning: there was nothing to close
  EXPECT_EQ(viClose(0xDEADBEEF), VI_ERROR_INV_OBJECT);
  ViUInt16 stb = 0;
  EXPECT_EQ(viReadSTB(vi, &stb), VI_ERROR_INV_OBJECT);
}

// Checks both sides of handle reuse: a stale handle must not soon name a new object, and yet the
// number of different handles must stay bounded over many cycles.
TEST_F(SessionTest, HandlesAreReusedOnlyLongAfterTheyWereFreed) {
  // Starts with rm, so a session that was given the manager's own handle would fail the first
  // insert too.
  std::set<ViObject> seen = {rm};
  for (int i = 0; i < 20; ++i) {
    ViSession vi = open("VXI0::55::INSTR");
    // insert().second is false when the value is already in the set, that is, when an earlier
    // handle came back.
    EXPECT_TRUE(seen.insert(vi).second) << vi;
    viClose(vi);
  }
  // Replaces the whole chassis and closes what was open, yet the handing out of handles must not
  // start over: the next manager's handle has to differ from all 21 seen so far.
  simvisa::control::installChassis(testChassis());
  ViSession again = VI_NULL;
  ASSERT_EQ(viOpenDefaultRM(&again), VI_SUCCESS);
  EXPECT_TRUE(seen.insert(again).second);
  EXPECT_EQ(seen.count(VI_NULL), 0u);
  rm = again;  // the chassis change closed the first one

  // Open and close cycles, as a client opening a session per task makes:
  // a handle comes back only after kHandleReuseDelay others were freed, so
  // the handles in use stay few however many cycles run.
  ViSession first = open("VXI0::55::INSTR");
  // From here on first is a freed handle, and the loop below measures how long it stays out of
  // use.
  ASSERT_EQ(viClose(first), VI_SUCCESS);
  std::set<ViObject> cycled;
  std::size_t firstSeenAfter = 0;
  // Four times the delay gives the first handle ample time to come round again. Counting from 1
  // leaves 0 free to mean "not seen yet" in firstSeenAfter.
  for (std::size_t i = 1; i <= 4 * simvisa::kHandleReuseDelay; ++i) {
    ViSession vi = open("VXI0::55::INSTR");
    // Records only the first return; later ones would overwrite the number that matters.
    if (vi == first && firstSeenAfter == 0) firstSeenAfter = i;
    cycled.insert(vi);
    ASSERT_EQ(viClose(vi), VI_SUCCESS);
  }
  // When cycle i opens its session, i - 1 other handles have been freed since first was, so a
  // value above the delay means at least kHandleReuseDelay others came before it. A handle that
  // never came back would leave 0 here and fail as well.
  EXPECT_GT(firstSeenAfter, simvisa::kHandleReuseDelay);
  // Bounds the handles in use by those waiting out the delay plus a margin of two. Without any
  // reuse the set would hold one handle for each cycle, four times the delay.
  EXPECT_LE(cycled.size(), simvisa::kHandleReuseDelay + 2);
}

// An operation the object's class does not have is VI_ERROR_NSUP_OPER; a
// handle of no object at all is VI_ERROR_INV_OBJECT.
TEST_F(SessionTest, OperationsOnTheWrongKindOfObjectAreNotSupported) {
  // One live object of each kind the cases need: an INSTR session, a BACKPLANE session and a find
  // list, next to the fixture's manager.
  ViSession instr = open("VXI0::55::INSTR");
  ViSession backplane = open("VXI0::BACKPLANE");
  ViFindList list = VI_NULL;
  ASSERT_EQ(viFindRsrc(rm, "?*", &list, nullptr, nullptr), VI_SUCCESS);
  ViSession opened = VI_NULL;
  ViChar name[VI_FIND_BUFLEN];
  ViChar key[VI_FIND_BUFLEN];
  ViUInt16 number = 0;
  ViUInt32 count = 0;
  ViBusAddress offset = 0;
  ViUInt16 word = 0;
  char text[16] = {};
  struct Case {
    const char* what;
    ViStatus got;
  };
  // The calls run while the array is being initialised, in the order written, and got keeps each
  // result for the loop below. Every handle is live at that point, so the refusal comes from the
  // kind of object and not from a stale handle. Output variables are shared between calls because
  // their contents don't matter here.
  const Case cases[] = {
      {"viOpen on INSTR", viOpen(instr, "VXI0::24::INSTR", VI_NO_LOCK, 0, &opened)},
      {"viFindRsrc on INSTR", viFindRsrc(instr, "?*", nullptr, nullptr, name)},
      {"viParseRsrc on INSTR", viParseRsrc(instr, "VXI0::55::INSTR", &number, &number)},
      {"viParseRsrcEx on BACKPLANE", viParseRsrcEx(backplane, "VXI0::55::INSTR", &number, &number, name, name, name)},
      {"viWrite on the resource manager", viWrite(rm, reinterpret_cast<ViConstBuf>("*CLS"), 4, &count)},
      {"viReadSTB on the resource manager", viReadSTB(rm, &number)},
      {"viSPrintf on the resource manager", viSPrintf(rm, reinterpret_cast<ViPBuf>(text), "%d", 1)},
      {"viLock on the resource manager", viLock(rm, VI_EXCLUSIVE_LOCK, 0, nullptr, key)},
      {"viUnlock on a find list", viUnlock(list)},
      {"viIn16 on the resource manager", viIn16(rm, VI_A16_SPACE, 0, &word)},
      {"viMemAlloc on a find list", viMemAlloc(list, 8, &offset)},
      {"viFindNext on INSTR", viFindNext(instr, name)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, VI_ERROR_NSUP_OPER) << c.what;
  // The refused viOpen must not have handed out a session.
  EXPECT_EQ(opened, VI_NULL);

  // Once the session is closed its kind no longer counts: viOpen was VI_ERROR_NSUP_OPER on the
  // same handle above and is now an invalid object.
  ASSERT_EQ(viClose(instr), VI_SUCCESS);
  EXPECT_EQ(viOpen(instr, "VXI0::24::INSTR", VI_NO_LOCK, 0, &opened), VI_ERROR_INV_OBJECT);
  EXPECT_EQ(viWrite(instr, reinterpret_cast<ViConstBuf>("*CLS"), 4, &count), VI_ERROR_INV_OBJECT);
  EXPECT_EQ(viLock(instr, VI_EXCLUSIVE_LOCK, 0, nullptr, key), VI_ERROR_INV_OBJECT);
}

// Exhausts the handles of a child process only: the rest of this process
// keeps its own.
TEST_F(SessionTest, RunningOutOfHandlesFailsRatherThanReusingOne) {
  // Runs in the child process, where a failed EXPECT would not reach the parent's test result.
  // Failures are therefore gathered as text and turned into the exit status at the end.
  auto exhaust = [this] {
    std::string wrong;
    auto expect = [&wrong](bool ok, const char* what) {
      if (!ok) wrong += std::string(what) + "\n";
    };
    {
      // Guards the direct writes to the library's shared state. The inner block ends the guard
      // before the first VISA call below.
      std::lock_guard<std::mutex> guard(simvisa::lock());
      // Every handle spent, and none freed that could be handed out again.
      simvisa::liveSystem().lastHandle = std::numeric_limits<ViObject>::max() - 1;
      simvisa::liveSystem().freedHandles.clear();
    }
    ViSession last = VI_NULL;
    expect(viOpenDefaultRM(&last) == VI_SUCCESS, "last handle handed out");
    // lastHandle was set to one below the maximum, so exactly one handle remains, and it is the
    // largest value a ViObject can hold. The next step would wrap round to 0, which is VI_NULL.
    expect(last == std::numeric_limits<ViObject>::max(), "last handle is the largest");
    // Starts as something other than VI_NULL, so the check after the call shows that the failing
    // viOpen itself wrote VI_NULL. The find list below is preset for the same reason.
    ViSession vi = 0xFFFF;
    expect(viOpen(last, "VXI0::55::INSTR", VI_NO_LOCK, 0, &vi) == VI_ERROR_ALLOC, "viOpen ALLOC");
    expect(vi == VI_NULL, "no session written");
    ViFindList list = 0xFFFF;
    expect(viFindRsrc(rm, "?*", &list, nullptr, nullptr) == VI_ERROR_ALLOC, "viFindRsrc ALLOC");
    expect(list == VI_NULL, "no find list written");
    expect(viOpenDefaultRM(&vi) == VI_ERROR_ALLOC, "viOpenDefaultRM ALLOC");
    ViUInt32 timeout = 0;
    // Running out must only stop new objects: a session opened before goes on answering.
    expect(viGetAttribute(rm, VI_ATTR_TMO_VALUE, &timeout) == VI_SUCCESS, "old sessions go on");
    std::fputs(wrong.c_str(), stderr);
    // The exit status carries the verdict to the parent, and the text on stderr names the steps
    // that went wrong.
    std::exit(wrong.empty() ? 0 : 1);
  };
  // The empty pattern accepts any stderr output, so only the exit status decides. When that is
  // wrong, GoogleTest prints the child's stderr, and with it the list of failed steps.
  EXPECT_EXIT(exhaust(), ::testing::ExitedWithCode(0), "");
}

TEST_F(SessionTest, SessionsCanStillBeClosedWhileTheProcessExits) {
  // Needs the order of destruction at exit: the static object declared at the top closes its
  // session late, and the library has to be usable still at that moment.
  auto openAndExit = [this] {
    // Sets the child's copy only. The parent's vi stays VI_NULL, so its own destructor has nothing
    // to close.
    closesAtExit.vi = open("VXI0::55::INSTR");
    // std::exit runs the static destructors, closesAtExit's among them, which std::_Exit or an
    // abort would skip. A failed close turns this 0 into a 3.
    std::exit(0);
  };
  EXPECT_EXIT(openAndExit(), ::testing::ExitedWithCode(0), "");
}

// One name for viOpen and what should come of it. canonical is read only for VI_SUCCESS, so
// failing cases leave it null; name itself is null in one case.
struct OpenCase {
  const char* name;
  ViStatus status;
  const char* canonical;  // VI_ATTR_RSRC_NAME of the opened session
};

// GoogleTest finds this by argument lookup when it prints a parameter. The null check is needed
// since streaming a null char pointer is undefined, and one case has a null name.
void PrintTo(const OpenCase& c, std::ostream* out) { *out << (c.name ? c.name : "(null)"); }

class OpenByNameTest : public VisaTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenByNameTest, OpensOrReportsWhy) {
  const OpenCase& c = GetParam();
  // A value other than VI_NULL, so that a failing open which left vi alone would be noticed.
  ViSession vi = 0xFFFF;
  EXPECT_EQ(viOpen(rm, c.name, VI_NO_LOCK, 0, &vi), c.status);
  if (c.status != VI_SUCCESS) {
    EXPECT_EQ(vi, VI_NULL);
    return;
  }
  ViChar name[VI_FIND_BUFLEN];
  // Reads the name back from the session instead of comparing inputs: "vxi::55" has to come back
  // as "VXI0::55::INSTR", with upper case letters, interface number 0 and the INSTR class filled
  // in.
  ASSERT_EQ(viGetAttribute(vi, VI_ATTR_RSRC_NAME, name), VI_SUCCESS);
  EXPECT_STREQ(name, c.canonical);
}

// The failures fall into two groups. VI_ERROR_RSRC_NFOUND is for names that are well formed but
// match nothing in the test chassis, such as logical address 56. VI_ERROR_INV_RSRC_NAME is for
// names that cannot be valid at all: MEMACC with an address, a logical address of 300 where VXI
// stops at 255, an empty name and a null one.
INSTANTIATE_TEST_SUITE_P(Names, OpenByNameTest,
                         ::testing::Values(OpenCase{"VXI0::55::INSTR", VI_SUCCESS, "VXI0::55::INSTR"}, OpenCase{"vxi::55", VI_SUCCESS, "VXI0::55::INSTR"},
                                           OpenCase{"gpib-vxi1::10::instr", VI_SUCCESS, "GPIB-VXI1::10::INSTR"}, OpenCase{"VXI0::56::INSTR", VI_ERROR_RSRC_NFOUND, nullptr},
                                           OpenCase{"VXI1::55::INSTR", VI_ERROR_RSRC_NFOUND, nullptr}, OpenCase{"GPIB-VXI0::10::INSTR", VI_ERROR_RSRC_NFOUND, nullptr},
                                           OpenCase{"VXI0::55::MEMACC", VI_ERROR_INV_RSRC_NAME, nullptr}, OpenCase{"VXI0::300::INSTR", VI_ERROR_INV_RSRC_NAME, nullptr},
                                           OpenCase{"", VI_ERROR_INV_RSRC_NAME, nullptr}, OpenCase{nullptr, VI_ERROR_INV_RSRC_NAME, nullptr}));

// Each refused call has one thing wrong and is otherwise like the one that succeeds with
// VI_LOAD_CONFIG, so the status can be traced to that one argument.
TEST_F(SessionTest, OpenNeedsAResourceManagerAndAKnownMode) {
  ViSession vi = open("VXI0::55::INSTR");
  ViSession other = VI_NULL;
  EXPECT_EQ(viOpen(vi, "VXI0::24::INSTR", VI_NO_LOCK, 0, &other), VI_ERROR_NSUP_OPER);
  // In VISA VI_ERROR_INV_SESSION and VI_ERROR_INV_OBJECT are two names for one value, so this
  // agrees with the tests that expect an invalid object for an unknown handle.
  EXPECT_EQ(viOpen(0xDEADBEEF, "VXI0::24::INSTR", VI_NO_LOCK, 0, &other), VI_ERROR_INV_SESSION);
  // Each lock mode is valid alone; asking for both at once is not.
  EXPECT_EQ(viOpen(rm, "VXI0::24::INSTR", VI_EXCLUSIVE_LOCK | VI_SHARED_LOCK, 0, &other), VI_ERROR_INV_ACC_MODE);
  EXPECT_EQ(viOpen(rm, "VXI0::24::INSTR", 8, 0, &other), VI_ERROR_INV_ACC_MODE);
  EXPECT_EQ(viOpen(rm, "VXI0::24::INSTR", VI_LOAD_CONFIG, 0, &other), VI_SUCCESS);
  EXPECT_EQ(viOpen(rm, "VXI0::24::INSTR", VI_NO_LOCK, 0, nullptr), VI_ERROR_USER_BUF);
}

// Runs one search to its end and returns the names in the order found. The first name comes from
// viFindRsrc itself and the rest from viFindNext. If the search fails, status tells why and the
// result is empty.
std::vector<std::string> findAll(ViSession rm, const char* expression, ViStatus* status) {
  ViFindList list = VI_NULL;
  ViUInt32 count = 0;
  ViChar name[VI_FIND_BUFLEN];
  std::vector<std::string> names;
  *status = viFindRsrc(rm, expression, &list, &count, name);
  // Without a match there is no find list to step through or to close, so returning here leaks
  // nothing.
  if (*status != VI_SUCCESS) return names;
  names.push_back(name);
  while (viFindNext(list, name) == VI_SUCCESS) names.push_back(name);
  // count covers the first name too: for two matches viFindRsrc gives one, the loop one more, and
  // count is 2.
  EXPECT_EQ(names.size(), count);
  // The loop has already met the end of the list once. Asking again must give the same answer,
  // since the list stays valid until it is closed.
  EXPECT_EQ(viFindNext(list, name), VI_ERROR_RSRC_NFOUND);
  // A find list is an open object of its own, and leaving it open would upset the callers' checks
  // of openObjectCount().
  EXPECT_EQ(viClose(list), VI_SUCCESS);
  return names;
}

// The attribute expression after the pattern picks resources by what they
// are; a malformed one, or one naming no attribute of a resource, is
// VI_ERROR_INV_EXPR.
TEST_F(SessionTest, FindFiltersByAttributeExpressions) {
  struct Case {
    const char* expression;
    ViStatus status;
    std::vector<std::string> found;
  };
  // Some rows test how an expression is read. 0xD27 and 3367 are the same number, so the negated
  // decimal row must agree with the != row. In the BACKPLANE row && binds tighter than ||:
  // VXI0::BACKPLANE passes on its class alone, whereas grouping from the left would leave only
  // GPIB-VXI1::MEMACC. With VI_ATTR_VXI_LA>30 the addresses 24 and 10 drop out, and so do the
  // MEMACC and BACKPLANE resources.
  const Case cases[] = {
      {"?*INSTR{VI_ATTR_MANF_ID==0xD27}", VI_SUCCESS, {"VXI0::55::INSTR", "GPIB-VXI1::10::INSTR"}},
      {"?*INSTR{VI_ATTR_MANF_ID!=0xD27}", VI_SUCCESS, {"VXI0::24::INSTR", "VXI0::40::INSTR"}},
      {"?*INSTR{!(VI_ATTR_MANF_ID==3367)}", VI_SUCCESS, {"VXI0::24::INSTR", "VXI0::40::INSTR"}},
      {"?*{VI_ATTR_VXI_LA>30}", VI_SUCCESS, {"VXI0::55::INSTR", "VXI0::40::INSTR"}},
      {"?*INSTR{VI_ATTR_VXI_LA>=24 && VI_ATTR_VXI_LA<=40}", VI_SUCCESS, {"VXI0::24::INSTR", "VXI0::40::INSTR"}},
      {"?*INSTR{VI_ATTR_SLOT<3 || VI_ATTR_SLOT>5}", VI_SUCCESS, {"VXI0::55::INSTR", "GPIB-VXI1::10::INSTR"}},
      {"VXI?*{VI_ATTR_MODEL_NAME==\"HT-120 Relay\"}", VI_SUCCESS, {"VXI0::40::INSTR"}},
      {"?*{VI_ATTR_MANF_NAME!=\"Morvek Instruments\" && VI_ATTR_4882_COMPLIANT==1}", VI_SUCCESS, {"VXI0::24::INSTR"}},
      {"?*{VI_ATTR_RSRC_CLASS==\"BACKPLANE\" || VI_ATTR_INTF_NUM==1 && VI_ATTR_RSRC_CLASS==\"MEMACC\"}",
       VI_SUCCESS,
       {"VXI0::BACKPLANE", "GPIB-VXI1::MEMACC", "GPIB-VXI1::BACKPLANE"}},
      {"?*{VI_ATTR_CMDR_LA==-1}", VI_ERROR_RSRC_NFOUND, {}},  // no controller at LA 0 in this chassis
      {"?*{VI_ATTR_MANF_ID==0x123}", VI_ERROR_RSRC_NFOUND, {}},
      {"?*INSTR{VI_ATTR_MANF_ID==}", VI_ERROR_INV_EXPR, {}},
      {"?*INSTR{VI_ATTR_MANF_ID==0xD27", VI_ERROR_INV_EXPR, {}},
      {"?*INSTR{VI_ATTR_MANF_ID=0xD27}", VI_ERROR_INV_EXPR, {}},
      {"?*INSTR{VI_ATTR_TMO_VALUE==2000}", VI_ERROR_INV_EXPR, {}},  // a session's setting, not the resource's
      {"?*INSTR{VI_ATTR_NO_SUCH_THING==1}", VI_ERROR_INV_EXPR, {}},
  };
  for (const Case& c : cases) {
    ViStatus status = VI_SUCCESS;
    // For the failing rows found is empty, which matches what findAll returns on any status but
    // VI_SUCCESS. The status is then compared separately, so "no match" and "bad expression" stay
    // apart.
    EXPECT_EQ(findAll(rm, c.expression, &status), c.found) << c.expression;
    EXPECT_EQ(status, c.status) << c.expression;
  }
  EXPECT_EQ(openObjectCount(), 1u);  // no find list left behind
}

TEST_F(SessionTest, FindListsMatchesInChassisOrder) {
  using ::testing::ElementsAre;
  ViStatus status = VI_SUCCESS;
  // The order 55, 24, 40 is not sorted by address, so a sorted result would fail. In these
  // patterns ? stands for any one character and * repeats what precedes it. The leading ?* lets
  // GPIB-VXI1 match here, while the next pattern starts with vxi, in either case, and so leaves it
  // out.
  EXPECT_THAT(findAll(rm, "?*VXI[0-9]*::?*INSTR", &status), ElementsAre("VXI0::55::INSTR", "VXI0::24::INSTR", "VXI0::40::INSTR", "GPIB-VXI1::10::INSTR"));
  // Each interface's bus resources follow the modules.
  EXPECT_THAT(findAll(rm, "vxi?*", &status), ElementsAre("VXI0::55::INSTR", "VXI0::24::INSTR", "VXI0::40::INSTR", "VXI0::MEMACC", "VXI0::BACKPLANE"));
  // The left alternative takes everything on GPIB-VXI1. The right one wants a two-digit address
  // that starts with 2 or 3, which fits 24 but neither 55 nor 40.
  EXPECT_THAT(findAll(rm, "(GPIB-)+VXI?*|?*::[2-3]?::INSTR", &status), ElementsAre("VXI0::24::INSTR", "GPIB-VXI1::10::INSTR", "GPIB-VXI1::MEMACC", "GPIB-VXI1::BACKPLANE"));
  EXPECT_THAT(findAll(rm, "?*::MEMACC", &status), ElementsAre("VXI0::MEMACC", "GPIB-VXI1::MEMACC"));
}

TEST_F(SessionTest, FindReportsNoMatchAndBadExpressions) {
  // Both outputs start with values a failed search should not leave behind: the list has to become
  // VI_NULL and the count 0.
  ViFindList list = 0xFFFF;
  ViUInt32 count = 7;
  ViChar name[VI_FIND_BUFLEN];
  EXPECT_EQ(viFindRsrc(rm, "ASRL?*INSTR", &list, &count, name), VI_ERROR_RSRC_NFOUND);
  EXPECT_EQ(list, VI_NULL);
  EXPECT_EQ(count, 0u);
  // The bracket is never closed, so the pattern itself is wrong. The search above was well formed
  // and merely found nothing, which is a different status.
  EXPECT_EQ(viFindRsrc(rm, "VXI[0-9", &list, &count, name), VI_ERROR_INV_EXPR);
  EXPECT_EQ(viFindRsrc(rm, nullptr, &list, &count, name), VI_ERROR_INV_EXPR);
  EXPECT_EQ(openObjectCount(), 1u);  // no find list left behind

  ViSession vi = open("VXI0::55::INSTR");
  // The session is live but is no resource manager, so the kind of object is what gets reported.
  EXPECT_EQ(viFindRsrc(vi, "?*", &list, &count, name), VI_ERROR_NSUP_OPER);
  EXPECT_EQ(viFindNext(vi, name), VI_ERROR_NSUP_OPER);
}

TEST_F(SessionTest, ParseRsrcExpandsNamesOfPresentResources) {
  ViUInt16 type = 0;
  ViUInt16 number = 0;
  ViChar rsrcClass[VI_FIND_BUFLEN];
  ViChar expanded[VI_FIND_BUFLEN];
  // Starts as "x" so that the empty alias checked below must have been written by the call.
  ViChar alias[VI_FIND_BUFLEN] = "x";
  // The name lacks its class and is in lower case. The call has to supply INSTR, and returns the
  // interface number 1 apart from the full name.
  ASSERT_EQ(viParseRsrcEx(rm, "gpib-vxi1::10", &type, &number, rsrcClass, expanded, alias), VI_SUCCESS);
  EXPECT_EQ(type, VI_INTF_GPIB_VXI);
  EXPECT_EQ(number, 1);
  EXPECT_STREQ(rsrcClass, "INSTR");
  EXPECT_STREQ(expanded, "GPIB-VXI1::10::INSTR");
  EXPECT_STREQ(alias, "");

  // A missing interface number means 0: "VXI::55::INSTR" is parsed as being on VXI0.
  ASSERT_EQ(viParseRsrc(rm, "VXI::55::INSTR", &type, &number), VI_SUCCESS);
  EXPECT_EQ(type, VI_INTF_VXI);
  EXPECT_EQ(number, 0);
  // Parsing also looks the resource up, so a correct name for an empty address fails.
  EXPECT_EQ(viParseRsrc(rm, "VXI0::56::INSTR", &type, &number), VI_ERROR_RSRC_NFOUND);
  // Well formed, but the only mainframe is at LA 0.
  EXPECT_EQ(viParseRsrc(rm, "VXI0::55::BACKPLANE", &type, &number), VI_ERROR_RSRC_NFOUND);
  EXPECT_EQ(viParseRsrc(0xDEADBEEF, "VXI0::55::INSTR", &type, &number), VI_ERROR_INV_SESSION);
}

TEST_F(SessionTest, ControlApiReachesTheLiveModules) {
  EXPECT_EQ(simvisa::control::chassis().modules.size(), 4u);
  // A reference to the live module and not a copy, which lets the last check of this test see what
  // a VISA session wrote. A module off VXI0 has to be named with its interface kind and number.
  kdsim::Module& behindGpib = simvisa::control::module(10, kdsim::InterfaceKind::GpibVxi, 1);
  EXPECT_EQ(behindGpib.config().slot, 2);
  // With the address alone the lookup goes to VXI0, so the module at 10 is not found although it
  // exists on GPIB-VXI1.
  EXPECT_THROW(simvisa::control::module(10), std::out_of_range) << "LA 10 is not on VXI0";
  EXPECT_THROW(simvisa::control::module(99), std::out_of_range);

  // What VISA does reaches the same module object.
  ViSession vi = open("GPIB-VXI1::10::INSTR");
  // 5 is the length of "*CLS\n" without the terminating null. The count pointer is optional here.
  ASSERT_EQ(viWrite(vi, reinterpret_cast<ViConstBuf>("*CLS\n"), 5, nullptr), VI_SUCCESS);
  EXPECT_THAT(behindGpib.received(), ::testing::ElementsAre("*CLS\n"));
}

TEST_F(SessionTest, InstallingAChassisInvalidatesEveryHandle) {
  ViSession vi = open("VXI0::55::INSTR");
  ViFindList list = VI_NULL;
  ASSERT_EQ(viFindRsrc(rm, "?*", &list, nullptr, nullptr), VI_SUCCESS);
  simvisa::control::installChassis(testChassis());
  // Zero and not one: the fixture's resource manager is closed along with the session and the find
  // list.
  EXPECT_EQ(openObjectCount(), 0u);
  ViUInt16 stb = 0;
  ViChar name[VI_FIND_BUFLEN];
  EXPECT_EQ(viReadSTB(vi, &stb), VI_ERROR_INV_OBJECT);
  EXPECT_EQ(viFindNext(list, name), VI_ERROR_INV_OBJECT);
  // rm still holds the old value, but it names nothing any more.
  EXPECT_EQ(viClose(rm), VI_ERROR_INV_OBJECT);
}

TEST_F(SessionTest, EventsAreNeverEnabledSoDisablingConfirmsIt) {
  ViSession vi = open("VXI0::55::INSTR");
  // No event was enabled on this session, so there is nothing to turn off or throw away. Both
  // calls say so with a success code of their own, not with an error.
  EXPECT_EQ(viDisableEvent(vi, VI_ALL_ENABLED_EVENTS, VI_ALL_MECH), VI_SUCCESS_EVENT_DIS);
  EXPECT_EQ(viDiscardEvents(vi, VI_ALL_ENABLED_EVENTS, VI_ALL_MECH), VI_SUCCESS_QUEUE_EMPTY);
  viClose(vi);
  // The same calls on a closed session must fail: the handle is looked at before the answer
  // "already disabled" is given.
  EXPECT_EQ(viDisableEvent(vi, VI_ALL_ENABLED_EVENTS, VI_ALL_MECH), VI_ERROR_INV_OBJECT);
  EXPECT_EQ(viDiscardEvents(vi, VI_ALL_ENABLED_EVENTS, VI_ALL_MECH), VI_ERROR_INV_OBJECT);
}

TEST_F(SessionTest, SessionsCanBeUsedFromSeveralThreads) {
  std::vector<std::thread> threads;
  // One counter for each thread. As a thread touches only its own element and the vector is read
  // after the joins, no lock is needed.
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop goes on changing it; the rest is shared by reference
    // and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) {
        ViSession vi = VI_NULL;
        ViUInt16 response = 0;
        // Odd threads use the module at 55 and even ones the module at 24, so threads meet both on
        // the same module and on different ones. The chain stops at its first failure, so a round
        // adds at most one.
        if (viOpen(rm, t % 2 ? "VXI0::55::INSTR" : "VXI0::24::INSTR", VI_NO_LOCK, 0, &vi) != VI_SUCCESS || viIn16(vi, VI_A16_SPACE, 0x0A, &response) != VI_SUCCESS ||
            viClose(vi) != VI_SUCCESS) {
          ++failures[t];
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_THAT(failures, ::testing::Each(0));
  // After 400 opens and closes only the fixture's resource manager may be left.
  EXPECT_EQ(openObjectCount(), 1u);
}

// Every known code's text begins with the code's own name and says what the
// code means: two swapped or misplaced texts fail here, not only two equal ones.
struct StatusCase {
  // status is what goes into viStatusDesc; name and meaning are the parts its text must contain.
  ViStatus status;
  const char* name;
  const char* meaning;
};
// The # operator takes the argument as it is spelled, before it is expanded, so the name in the
// text and the value come from the same token and cannot drift apart.
#define KD_STATUS_CASE(code, meaning) \
  StatusCase { code, #code, meaning }
// meaning is a fragment of the text, chosen to tell the code from its neighbours, not the full
// wording. A code without a row here goes unchecked, so a newly supported one needs its own.
const StatusCase kStatusCases[] = {
    KD_STATUS_CASE(VI_SUCCESS, "completed successfully"),
    KD_STATUS_CASE(VI_SUCCESS_EVENT_EN, "already enabled"),
    KD_STATUS_CASE(VI_SUCCESS_EVENT_DIS, "already disabled"),
    KD_STATUS_CASE(VI_SUCCESS_QUEUE_EMPTY, "queue was already empty"),
    KD_STATUS_CASE(VI_SUCCESS_TERM_CHAR, "termination character was read"),
    KD_STATUS_CASE(VI_SUCCESS_MAX_CNT, "equal to the input count"),
    KD_STATUS_CASE(VI_SUCCESS_DEV_NPRESENT, "not responding"),
    KD_STATUS_CASE(VI_SUCCESS_QUEUE_NEMPTY, "at least one more event"),
    KD_STATUS_CASE(VI_SUCCESS_TRIG_MAPPED, "already mapped"),
    KD_STATUS_CASE(VI_SUCCESS_NCHAIN, "Do not invoke any other handlers"),
    KD_STATUS_CASE(VI_SUCCESS_NESTED_SHARED, "nested shared locks"),
    KD_STATUS_CASE(VI_SUCCESS_NESTED_EXCLUSIVE, "nested exclusive locks"),
    KD_STATUS_CASE(VI_SUCCESS_SYNC, "performed synchronously"),
    KD_STATUS_CASE(VI_WARN_NSUP_ATTR_STATE, "not supported"),
    KD_STATUS_CASE(VI_WARN_UNKNOWN_STATUS, "could not be interpreted"),
    KD_STATUS_CASE(VI_WARN_NSUP_BUF, "buffer is not supported"),
    KD_STATUS_CASE(VI_WARN_QUEUE_OVERFLOW, "queue was full"),
    KD_STATUS_CASE(VI_WARN_CONFIG_NLOADED, "could not be loaded"),
    KD_STATUS_CASE(VI_WARN_NULL_OBJECT, "uninitialized"),
    KD_STATUS_CASE(VI_WARN_EXT_FUNC_NIMPL, "did not implement the extended functionality"),
    KD_STATUS_CASE(VI_ERROR_SYSTEM_ERROR, "Unknown system error"),
    KD_STATUS_CASE(VI_ERROR_INV_OBJECT, "session or object reference is invalid"),
    KD_STATUS_CASE(VI_ERROR_RSRC_LOCKED, "resource is locked"),
    KD_STATUS_CASE(VI_ERROR_INV_EXPR, "Invalid expression"),
    KD_STATUS_CASE(VI_ERROR_RSRC_NFOUND, "not present"),
    KD_STATUS_CASE(VI_ERROR_INV_RSRC_NAME, "Parsing error"),
    KD_STATUS_CASE(VI_ERROR_INV_ACC_MODE, "Invalid access mode"),
    KD_STATUS_CASE(VI_ERROR_TMO, "Timeout expired"),
    KD_STATUS_CASE(VI_ERROR_CLOSING_FAILED, "Unable to deallocate"),
    KD_STATUS_CASE(VI_ERROR_INV_DEGREE, "degree is invalid"),
    KD_STATUS_CASE(VI_ERROR_INV_JOB_ID, "job identifier is invalid"),
    KD_STATUS_CASE(VI_ERROR_NSUP_ATTR, "attribute is not defined or supported"),
    KD_STATUS_CASE(VI_ERROR_NSUP_ATTR_STATE, "state of the attribute is not valid"),
    KD_STATUS_CASE(VI_ERROR_ATTR_READONLY, "Read Only"),
    KD_STATUS_CASE(VI_ERROR_INV_LOCK_TYPE, "type of lock is not supported"),
    KD_STATUS_CASE(VI_ERROR_INV_ACCESS_KEY, "access key"),
    KD_STATUS_CASE(VI_ERROR_INV_EVENT, "event type is not supported"),
    KD_STATUS_CASE(VI_ERROR_INV_MECH, "Invalid mechanism"),
    KD_STATUS_CASE(VI_ERROR_HNDLR_NINSTALLED, "handler is not currently installed"),
    KD_STATUS_CASE(VI_ERROR_INV_HNDLR_REF, "handler reference is invalid"),
    KD_STATUS_CASE(VI_ERROR_INV_CONTEXT, "event context is invalid"),
    KD_STATUS_CASE(VI_ERROR_QUEUE_OVERFLOW, "event queue for the specified type has overflowed"),
    KD_STATUS_CASE(VI_ERROR_NENABLED, "must be enabled for events"),
    KD_STATUS_CASE(VI_ERROR_ABORT, "User abort"),
    KD_STATUS_CASE(VI_ERROR_RAW_WR_PROT_VIOL, "raw write protocol"),
    KD_STATUS_CASE(VI_ERROR_RAW_RD_PROT_VIOL, "raw read protocol"),
    KD_STATUS_CASE(VI_ERROR_OUTP_PROT_VIOL, "output protocol error"),
    KD_STATUS_CASE(VI_ERROR_INP_PROT_VIOL, "input protocol error"),
    KD_STATUS_CASE(VI_ERROR_BERR, "Bus error"),
    KD_STATUS_CASE(VI_ERROR_IN_PROGRESS, "already an operation in progress"),
    KD_STATUS_CASE(VI_ERROR_INV_SETUP, "setup is invalid"),
    KD_STATUS_CASE(VI_ERROR_QUEUE_ERROR, "Unable to queue the asynchronous operation"),
    KD_STATUS_CASE(VI_ERROR_ALLOC, "memory allocation"),
    KD_STATUS_CASE(VI_ERROR_INV_MASK, "buffer mask"),
    KD_STATUS_CASE(VI_ERROR_IO, "I/O error"),
    KD_STATUS_CASE(VI_ERROR_INV_FMT, "format specifier in the format string is invalid"),
    KD_STATUS_CASE(VI_ERROR_NSUP_FMT, "format specifier in the format string is not supported"),
    KD_STATUS_CASE(VI_ERROR_LINE_IN_USE, "trigger line is currently in use"),
    KD_STATUS_CASE(VI_ERROR_NSUP_MODE, "mode is not supported"),
    KD_STATUS_CASE(VI_ERROR_SRQ_NOCCURRED, "Service request has not been received"),
    KD_STATUS_CASE(VI_ERROR_INV_SPACE, "address space"),
    KD_STATUS_CASE(VI_ERROR_INV_OFFSET, "Invalid offset"),
    KD_STATUS_CASE(VI_ERROR_INV_WIDTH, "destination width"),
    KD_STATUS_CASE(VI_ERROR_NSUP_OFFSET, "offset is not accessible"),
    KD_STATUS_CASE(VI_ERROR_NSUP_VAR_WIDTH, "widths that are different"),
    KD_STATUS_CASE(VI_ERROR_WINDOW_NMAPPED, "not currently mapped"),
    KD_STATUS_CASE(VI_ERROR_RESP_PENDING, "multiple query error"),
    KD_STATUS_CASE(VI_ERROR_NLISTENERS, "No listeners"),
    KD_STATUS_CASE(VI_ERROR_NCIC, "controller in charge"),
    KD_STATUS_CASE(VI_ERROR_NSYS_CNTLR, "not the system controller"),
    KD_STATUS_CASE(VI_ERROR_NSUP_OPER, "does not support this operation"),
    KD_STATUS_CASE(VI_ERROR_INTR_PENDING, "interrupt is still pending"),
    KD_STATUS_CASE(VI_ERROR_ASRL_PARITY, "parity error"),
    KD_STATUS_CASE(VI_ERROR_ASRL_FRAMING, "framing error"),
    KD_STATUS_CASE(VI_ERROR_ASRL_OVERRUN, "overrun error"),
    KD_STATUS_CASE(VI_ERROR_TRIG_NMAPPED, "trigger destination is not currently mapped"),
    KD_STATUS_CASE(VI_ERROR_NSUP_ALIGN_OFFSET, "not properly aligned"),
    KD_STATUS_CASE(VI_ERROR_USER_BUF, "user buffer is not valid"),
    KD_STATUS_CASE(VI_ERROR_RSRC_BUSY, "cannot currently access"),
    KD_STATUS_CASE(VI_ERROR_NSUP_WIDTH, "width is not supported"),
    KD_STATUS_CASE(VI_ERROR_INV_PARAMETER, "which parameter is not known"),
    KD_STATUS_CASE(VI_ERROR_INV_PROT, "protocol specified is invalid"),
    KD_STATUS_CASE(VI_ERROR_INV_SIZE, "size is invalid"),
    KD_STATUS_CASE(VI_ERROR_WINDOW_MAPPED, "already contains a mapped window"),
    KD_STATUS_CASE(VI_ERROR_NIMPL_OPER, "operation is not implemented"),
    KD_STATUS_CASE(VI_ERROR_INV_LENGTH, "Invalid length"),
    KD_STATUS_CASE(VI_ERROR_INV_MODE, "mode is invalid"),
    KD_STATUS_CASE(VI_ERROR_SESN_NLOCKED, "did not have any lock"),
    KD_STATUS_CASE(VI_ERROR_MEM_NSHARED, "does not export any memory"),
    KD_STATUS_CASE(VI_ERROR_LIBRARY_NFOUND, "code library"),
    KD_STATUS_CASE(VI_ERROR_NSUP_INTR, "cannot generate an interrupt"),
    KD_STATUS_CASE(VI_ERROR_INV_LINE, "line parameter is invalid"),
    KD_STATUS_CASE(VI_ERROR_FILE_ACCESS, "open the specified file"),
    KD_STATUS_CASE(VI_ERROR_FILE_IO, "I/O on the specified file"),
    KD_STATUS_CASE(VI_ERROR_NSUP_LINE, "lines is not supported"),
    KD_STATUS_CASE(VI_ERROR_NSUP_MECH, "mechanism is not supported"),
    KD_STATUS_CASE(VI_ERROR_INTF_NUM_NCONFIG, "interface number is not configured"),
    KD_STATUS_CASE(VI_ERROR_CONN_LOST, "connection for the given session has been lost"),
    KD_STATUS_CASE(VI_ERROR_MACHINE_NAVAIL, "remote machine does not exist"),
    KD_STATUS_CASE(VI_ERROR_NPERMISSION, "missing permissions"),
    KD_STATUS_CASE(VI_ERROR_PARAMETER1, "Parameter 1 out of range"),
    KD_STATUS_CASE(VI_ERROR_PARAMETER2, "Parameter 2 out of range"),
    KD_STATUS_CASE(VI_ERROR_PARAMETER3, "Parameter 3 out of range"),
    KD_STATUS_CASE(VI_ERROR_PARAMETER4, "Parameter 4 out of range"),
    KD_STATUS_CASE(VI_ERROR_PARAMETER5, "Parameter 5 out of range"),
    KD_STATUS_CASE(VI_ERROR_PARAMETER6, "Parameter 6 out of range"),
    KD_STATUS_CASE(VI_ERROR_PARAMETER7, "Parameter 7 out of range"),
    KD_STATUS_CASE(VI_ERROR_PARAMETER8, "Parameter 8 out of range"),
    KD_STATUS_CASE(VI_ERROR_FAIL_ID_QUERY, "identification query failed"),
    KD_STATUS_CASE(VI_ERROR_INV_RESPONSE, "interpreting the instrument response"),
    KD_STATUS_CASE(VI_WARN_NSUP_ID_QUERY, "Identification query not supported"),
    KD_STATUS_CASE(VI_WARN_NSUP_RESET, "Reset not supported"),
    KD_STATUS_CASE(VI_WARN_NSUP_SELF_TEST, "Self-test not supported"),
    KD_STATUS_CASE(VI_WARN_NSUP_ERROR_QUERY, "Error query not supported"),
    KD_STATUS_CASE(VI_WARN_NSUP_REV_QUERY, "Revision query not supported"),
};
#undef KD_STATUS_CASE

// Each text is checked on its own for name and meaning, and against the earlier ones for being
// different.
TEST(StatusDescTest, DescribesEveryKnownCodeByItsNameAndMeaning) {
  std::set<std::string> texts;
  for (const StatusCase& c : kStatusCases) {
    ViChar text[256] = "";
    // A status can be described without any session, so VI_NULL is accepted as the object.
    EXPECT_EQ(viStatusDesc(VI_NULL, c.status, text), VI_SUCCESS) << c.name;
    // strnlen stops at the end of the buffer, so a text without its terminating null is not read
    // past it. Such a text would come out 256 characters long and fail the next check.
    const std::string described(text, strnlen(text, sizeof text));
    EXPECT_LT(described.size(), 256u) << c.name;
    // The colon matters: "VI_SUCCESS" is also the beginning of "VI_SUCCESS_EVENT_EN", and without
    // it the text of the longer name would pass for the shorter.
    EXPECT_THAT(described, ::testing::StartsWith(std::string(c.name) + ": ")) << c.name;
    EXPECT_THAT(described, ::testing::HasSubstr(c.meaning)) << c.name;
    EXPECT_TRUE(texts.insert(described).second) << described;
  }
}

TEST(StatusDescTest, UnknownCodesGetAWarningAndSayTheyAreUnknown) {
  // Covers unknown codes on the warning side, on the error side and a plain small number. The
  // casts are needed because values such as 0xBFFF0FFF do not fit a signed 32-bit ViStatus as they
  // stand.
  for (ViStatus status : {static_cast<ViStatus>(0x3FFF0001), static_cast<ViStatus>(0xBFFF0FFF), static_cast<ViStatus>(0xBFFC0800), static_cast<ViStatus>(12345)}) {
    ViChar text[256] = "";
    EXPECT_EQ(viStatusDesc(VI_NULL, status, text), VI_WARN_UNKNOWN_STATUS);
    char hex[16];
    // Eight digits with leading zeros: 12345 has to appear in the text as 0x00003039. With "0x"
    // and the terminating null this takes 11 of the 16 characters.
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(status));
    EXPECT_THAT(text, ::testing::AllOf(::testing::HasSubstr("Unknown"), ::testing::HasSubstr(hex)));
  }
  // The code is a known one, so the missing buffer is the sole reason for the error.
  EXPECT_EQ(viStatusDesc(VI_NULL, VI_ERROR_TMO, nullptr), VI_ERROR_USER_BUF);
}

}  // namespace
}  // namespace simvisa::testing_support
