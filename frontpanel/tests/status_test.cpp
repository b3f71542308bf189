// The status panel: register bits, continuous polling and what may happen
// inside it, the error queue, the masks, Done.
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "ardwin_fixture.h"

namespace ardwin_test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr int kGreen = MakeColor(0, 128, 0);
constexpr int kRed = MakeColor(255, 0, 0);
// The polling toggle is missing from this list because it has to stay operable: it is the user's
// way to stop the loop.
constexpr int kPollingDimmedButtons[] = {STATUS_POLL_BUTTON, STATUS_ERROR_QUERY_BUTTON, STATUS_MASK_CLEAR_BUTTON, STATUS_MASK_UPDATE_BUTTON, STATUS_DONE_BUTTON};

// Opens the status panel through the main panel's button before each test. Tests that compare the
// complete list of received messages rely on this opening sending nothing to the module.
class StatusPanelTest : public ConnectedArdwinTest {
 protected:
  void SetUp() override {
    ConnectedArdwinTest::SetUp();
    ui::click(handle, MAIN_STATUS_BUTTON);
    ASSERT_GT(statusHndl, 0);
    // A copy is kept because statusHndl goes back to 0 when the panel is closed, and tests still
    // ask about the old panel. A test that opens another panel and works on it has to update the
    // copy.
    panel = statusHndl;
  }

  static int value(int panel, int control) {
    int v = -1;
    GetCtrlVal(panel, control, &v);
    return v;
  }
  int bitColor(int control) const {
    int colour = -1;
    GetCtrlAttribute(panel, control, ATTR_TEXT_BGCOLOR, &colour);
    return colour;
  }
  // A pass sends *STB? once but *ESR? three times, so the former is what counts passes. The number
  // comes from the module's message log and therefore drops to 0 after clearReceived.
  static long passes(std::int16_t logicalAddress = kFirstModuleLa) {
    const auto sent = received(logicalAddress);
    return std::count(sent.begin(), sent.end(), "*STB?");
  }
  void setMaskInputs(int serviceRequest, int eventStatus, int operation) const {
    SetCtrlVal(panel, STATUS_SRE_MASK, serviceRequest);
    SetCtrlVal(panel, STATUS_ESE_MASK, eventStatus);
    SetCtrlVal(panel, STATUS_OPER_MASK, operation);
  }
  void expectPollingButtonsDimmed(bool dimmed) const {
    for (int control : kPollingDimmedButtons) EXPECT_EQ(ui::isDimmed(panel, control), dimmed) << control;
  }

  // Switches continuous polling on and, from inside its loop, runs `action`
  // once `afterPasses` passes have been made. Returns when the loop has
  // ended; the number of passes made when the action ran is kept. A loop
  // that goes on polling long after the action is switched off (and fails
  // the test) rather than left to run forever.
  void pollAndThen(long afterPasses, const std::function<void()> &action) {
    QTimer timer;
    // With interval 0 the timer fires whenever events are processed, so the action runs from
    // within the polling loop, provided that loop processes events between its passes.
    timer.setInterval(0);
    int ticks = 0;
    bool acted = false;
    QObject::connect(&timer, &QTimer::timeout, [&] {
      if (!acted) {
        // Waits for the passes but gives up at tick 20000 and then runs the action anyway, because
        // the action is what should end the loop; the assertion at the end reports the lack of
        // passes. With afterPasses 3, the ticks before the third pass return here.
        if (passes() < afterPasses && ++ticks < 20000) return;
        acted = true;
        // Count and control states are taken before the action, since the action may end the loop
        // and so change them.
        passesAtAction = passes();
        buttonsDimmedWhilePolling = ui::isDimmed(panel, STATUS_POLL_BUTTON);
        toggleOperableWhilePolling = !ui::isDimmed(panel, STATUS_POLL_TOGGLE);
        action();
      } else if (passes() > passesAtAction + 50) {
        // At least 51 passes were made after the action. The timer is stopped first so that the
        // failure is reported once; this click then switches polling off and lets the one that
        // started the loop return.
        timer.stop();
        ADD_FAILURE() << "polling went on after the action";
        ui::click(panel, STATUS_POLL_TOGGLE);
      }
    });
    timer.start();
    ui::click(panel, STATUS_POLL_TOGGLE);
    timer.stop();
    ASSERT_LT(ticks, 20000) << "polling made no passes";
  }

  int panel = 0;
  // -1 cannot equal a pass count, so a comparison fails if the action did not run.
  long passesAtAction = -1;
  bool buttonsDimmedWhilePolling = false;
  bool toggleOperableWhilePolling = false;
};

TEST_F(StatusPanelTest, OpensOverAnOperableMainPanelAndDimsOnlyItsErrorLed) {
  EXPECT_TRUE(ui::isPanelVisible(panel));
  EXPECT_FALSE(ui::isDimmed(handle, MAIN_READ_BUTTON));
  EXPECT_TRUE(ui::isDimmed(handle, MAIN_ERROR_LED));

  ui::click(handle, MAIN_STATUS_BUTTON);
  EXPECT_EQ(statusHndl, panel) << "a second press raises the open panel";

  ui::click(panel, STATUS_DONE_BUTTON);
  EXPECT_EQ(statusHndl, 0);
  EXPECT_FALSE(ui::isPanelVisible(panel));
  EXPECT_FALSE(ui::isDimmed(handle, MAIN_ERROR_LED));

  ui::click(handle, MAIN_STATUS_BUTTON);
  EXPECT_GT(statusHndl, 0) << "after Done, Status opens a new panel";
}

TEST_F(StatusPanelTest, DoneLeavesAMainPanelDimmedByAnotherPanelDimmed) {
  ui::click(handle, MAIN_DIRECTIO_BUTTON);
  ASSERT_GT(directIOHndl, 0);
  ASSERT_FALSE(ui::isDimmed(panel, STATUS_DONE_BUTTON)) << "the status panel stays operable";
  // Done may lift only the dimming that belongs to the status panel. The main panel is also dimmed
  // on behalf of Direct I/O, and that has to last until the Direct I/O panel is closed.
  ui::click(panel, STATUS_DONE_BUTTON);
  EXPECT_EQ(statusHndl, 0);
  EXPECT_TRUE(ui::isDimmed(handle, MAIN_EXIT_BUTTON)) << "the Direct I/O panel is still open over it";
  ui::click(directIOHndl, DIRECTIO_CLOSE_BUTTON);
  EXPECT_FALSE(ui::isDimmed(handle, MAIN_EXIT_BUTTON));
}

TEST_F(StatusPanelTest, PollColoursEachBitByItsValue) {
  kd2700().faults().answerOverrides["*STB?"] = "112\n";  // 0x70: MAV, ESB, RQS
  kd2700().faults().answerOverrides["*ESR?"] = "193\n";  // 0xC1: OPC, URQ, PON (no error bits)
  ui::click(panel, STATUS_POLL_BUTTON);

  EXPECT_THAT(shownMessages(), IsEmpty());
  // One press makes one pass: the status byte and its error check, then the event register and its
  // check, which is the same query again. The override answers all three *ESR? alike, so its value
  // must not contain an error bit.
  EXPECT_THAT(received(), ElementsAre("*STB?", "*ESR?", "*ESR?", "*ESR?"));
  EXPECT_EQ(value(panel, STATUS_STB_VALUE), 112);
  EXPECT_EQ(value(panel, STATUS_ESR_VALUE), 193);
  const std::pair<int, int> statusByte[] = {
      {STATUS_STB_BIT_2, kRed}, {STATUS_STB_BIT_4, kGreen}, {STATUS_STB_BIT_5, kGreen}, {STATUS_STB_BIT_6, kGreen}, {STATUS_STB_BIT_7, kRed}};
  for (auto [control, colour] : statusByte) EXPECT_EQ(bitColor(control), colour) << control;
  const int eventBits[] = {STATUS_ESR_BIT_0, STATUS_ESR_BIT_1, STATUS_ESR_BIT_2, STATUS_ESR_BIT_3, STATUS_ESR_BIT_4, STATUS_ESR_BIT_5, STATUS_ESR_BIT_6, STATUS_ESR_BIT_7};
  for (int bit = 0; bit < 8; ++bit) {
    // Shifts the wanted bit to the lowest place: 0xC1 >> 6 is 3, which is odd, so bit 6 is green;
    // 0xC1 >> 5 is 6, which is even, so bit 5 is red.
    EXPECT_EQ(bitColor(eventBits[bit]), (0xC1 >> bit) & 1 ? kGreen : kRed) << "event bit " << bit;
  }
}

// A pass that reads what the panel shows touches no control; one that reads
// something else shows it, and a new panel shows a value its predecessor
// showed last.
TEST_F(StatusPanelTest, PollingShowsEachChangeAndANewPanelShowsTheLastValueAgain) {
  kd2700().faults().answerOverrides["*STB?"] = "112\n";
  QTimer timer;
  timer.setInterval(0);
  // -1 until the answer is changed, then the pass count at that moment. A change after pass 3 lets
  // polling go on until pass 5, so the new answer is read before the toggle goes off.
  long changedAt = -1;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (changedAt < 0 && passes() >= 3) {
      EXPECT_EQ(bitColor(STATUS_STB_BIT_4), kGreen);
      kd2700().faults().answerOverrides["*STB?"] = "0\n";
      changedAt = passes();
    } else if (changedAt >= 0 && passes() >= changedAt + 2) {
      timer.stop();
      ui::click(panel, STATUS_POLL_TOGGLE);
    }
  });
  timer.start();
  ui::click(panel, STATUS_POLL_TOGGLE);  // returns when the loop has ended
  timer.stop();
  ASSERT_GE(changedAt, 0) << "polling made no passes";
  EXPECT_EQ(value(panel, STATUS_STB_VALUE), 0);
  EXPECT_EQ(bitColor(STATUS_STB_BIT_4), kRed);

  ui::click(panel, STATUS_DONE_BUTTON);
  ui::click(handle, MAIN_STATUS_BUTTON);
  ASSERT_GT(statusHndl, 0);
  panel = statusHndl;
  ASSERT_NE(bitColor(STATUS_STB_BIT_4), kRed) << "a new panel's bits show no value yet";
  ui::click(panel, STATUS_POLL_BUTTON);
  // The answer is still 0, the value the old panel showed last. If a record of shown values
  // outlived the panel, the poll would find no change and leave the new bits uncoloured.
  EXPECT_EQ(bitColor(STATUS_STB_BIT_4), kRed);
  EXPECT_EQ(bitColor(STATUS_STB_BIT_7), kRed);
  EXPECT_THAT(shownMessages(), IsEmpty());
}

TEST_F(StatusPanelTest, AFailedRegisterQueryStopsThePoll) {
  visaFaults().failOperations.push_back({"viWrite", VI_ERROR_IO, 0});
  ui::click(panel, STATUS_POLL_BUTTON);
  EXPECT_THAT(shownMessages(), ElementsAre("Error querying device status register"));
  EXPECT_EQ(mainValue(MAIN_ERROR_LED), 1) << "set by setError even while dimmed";
}

TEST_F(StatusPanelTest, SwitchingPollingOffEndsTheLoopWithinOnePass) {
  pollAndThen(3, [&] { ui::click(panel, STATUS_POLL_TOGGLE); });

  EXPECT_TRUE(buttonsDimmedWhilePolling);
  EXPECT_TRUE(toggleOperableWhilePolling);
  EXPECT_EQ(passes(), passesAtAction) << "no pass after the toggle went off";
  EXPECT_EQ(value(panel, STATUS_POLL_TOGGLE), 0);
  expectPollingButtonsDimmed(false);
  EXPECT_THAT(shownMessages(), IsEmpty());
}

TEST_F(StatusPanelTest, ThePollingToggleShowsItsOnStateInItsOwnColour) {
  QWidget *toggle = ui::controlWidget(panel, STATUS_POLL_TOGGLE);
  const auto face = [toggle] {
    const QImage picture = toggle->grab().toImage();
    return picture.pixelColor(3, picture.height() / 2);  // inside the border, left of the text
  };
  const QColor off = face();
  // SetCtrlVal changes the value without running the control's callback, so no polling loop starts
  // here.
  SetCtrlVal(panel, STATUS_POLL_TOGGLE, 1);
  EXPECT_EQ(face(), QColor(0, 128, 0));
  EXPECT_NE(off, QColor(0, 128, 0));
  SetCtrlVal(panel, STATUS_POLL_TOGGLE, 0);
  EXPECT_EQ(face(), off);
}

TEST_F(StatusPanelTest, TheMainPanelKeepsWorkingWhilePolling) {
  std::vector<std::string> readSent;
  pollAndThen(2, [&] {
    // Empties the log just before the press, so that its first entry belongs to Read; the copy is
    // taken before polling can add its own messages.
    kd2700().clearReceived();
    ui::click(handle, MAIN_READ_BUTTON);
    readSent = received();
    ui::click(panel, STATUS_POLL_TOGGLE);
  });
  ASSERT_FALSE(readSent.empty());
  EXPECT_EQ(readSent.front(), "SOUR:DATA:ENAB? 0");
}

TEST_F(StatusPanelTest, ClosingTheSessionEndsPollingQuietly) {
  // The loop has to notice that the session is gone before it sends the next query, since a failed
  // query would bring up a message.
  pollAndThen(2, [&] { ui::click(handle, MAIN_CLOSE_BUTTON); });

  EXPECT_EQ(instrHndl, 0u);
  EXPECT_EQ(passes(), passesAtAction);
  EXPECT_THAT(shownMessages(), IsEmpty());
  EXPECT_EQ(value(panel, STATUS_POLL_TOGGLE), 0);
  expectPollingButtonsDimmed(false);
}

TEST_F(StatusPanelTest, PollingFollowsAConnectionMadeMeanwhile) {
  // A second timer is needed because pollAndThen counts the passes of the first module only. This
  // one waits for two passes on the second module and then switches polling off.
  QTimer stopper;
  stopper.setInterval(0);
  QObject::connect(&stopper, &QTimer::timeout, [&] {
    if (passes(kSecondModuleLa) < 2) return;
    stopper.stop();
    ui::click(panel, STATUS_POLL_TOGGLE);
  });
  pollAndThen(2, [&] {
    ui::click(handle, MAIN_CONNECT_BUTTON);
    ui::selectListRow(initHndl, CONNECT_MODULE_LIST, 1);
    ui::click(initHndl, CONNECT_CONNECT_BUTTON);
    stopper.start();
  });
  EXPECT_THAT(shownMessages(), IsEmpty());
  EXPECT_EQ(passes(), passesAtAction) << "the replaced session is not polled any more";
  EXPECT_GE(passes(kSecondModuleLa), 2);
  EXPECT_EQ(mainValue(MAIN_SLOT), 5);
}

// The toggle and the bits tell the truth afterwards: polling is off, and the
// values it read last are marked as old until a read succeeds again.
TEST_F(StatusPanelTest, AFailedQueryEndsPollingWithTheToggleOffAndTheOldBitsMarked) {
  // The action does not touch the toggle: the failing write alone has to end the loop and switch
  // the toggle off.
  pollAndThen(2, [&] { visaFaults().failOperations.push_back({"viWrite", VI_ERROR_IO, 0}); });

  EXPECT_THAT(shownMessages(), ElementsAre("Error querying device status register"));
  EXPECT_EQ(value(panel, STATUS_POLL_TOGGLE), 0);
  expectPollingButtonsDimmed(false);
  for (int control : {STATUS_STB_VALUE, STATUS_STB_BIT_4, STATUS_ESR_BIT_0}) EXPECT_TRUE(ui::isDimmed(panel, control)) << control;
  EXPECT_THAT(text(handle, MAIN_STATUS_LINE), HasSubstr("does not answer")) << "VI_ERROR_IO: the way to the module is gone";

  // The next press starts polling again; a good read clears the marks.
  visaFaults().failOperations.clear();
  // Needed before the second pollAndThen: the passes of the first run are still in the log and
  // would satisfy its wait for 2 passes at once.
  kd2700().clearReceived();
  pollAndThen(2, [&] { ui::click(panel, STATUS_POLL_TOGGLE); });
  EXPECT_EQ(value(panel, STATUS_POLL_TOGGLE), 0);
  for (int control : {STATUS_STB_VALUE, STATUS_STB_BIT_4, STATUS_ESR_BIT_0}) EXPECT_FALSE(ui::isDimmed(panel, control)) << control;
  EXPECT_EQ(text(handle, MAIN_STATUS_LINE), "Connected to VXI0::55::INSTR (logical address 55, slot 6), serial number KD27-000055, firmware A.02.04");
  EXPECT_EQ(shownMessages().size(), 1u);
}

TEST_F(StatusPanelTest, DiscardingThePanelInsidePollingEndsTheLoop) {
  // Done is dimmed while polling; its callback stands for any way the panel
  // goes away meanwhile.
  pollAndThen(2, [&] { StatusDone(panel, STATUS_DONE_BUTTON, EVENT_COMMIT, nullptr, 0, 0); });
  EXPECT_EQ(statusHndl, 0);
  EXPECT_EQ(passes(), passesAtAction);
  EXPECT_THAT(shownMessages(), IsEmpty());
}

// Exit and the main window's close button, pressed while polling, must end
// the loop so that the program ends, even when the session cannot be closed.
enum class ExitBy { ExitButton, TitleBarClose, ExitWithFailingClose };

class ExitWhilePolling : public StatusPanelTest, public ::testing::WithParamInterface<ExitBy> {};

TEST_P(ExitWhilePolling, EndsTheProgram) {
  const ExitBy by = GetParam();
  const ViSession session = instrHndl;
  // Queued so that polling starts inside RunUserInterface, as it does for a user. The exit request
  // then arrives in a loop nested within the event loop, and both have to end before the call
  // returns.
  QTimer::singleShot(0, [&] {
    pollAndThen(2, [&] {
      if (by == ExitBy::TitleBarClose) {
        ui::closeFromTitleBar(handle);
        return;
      }
      if (by == ExitBy::ExitWithFailingClose) visaFaults().failOperations.push_back({"viClose", VI_ERROR_SYSTEM_ERROR, 0});
      ui::click(handle, MAIN_EXIT_BUTTON);
    });
  });
  EXPECT_EQ(RunUserInterface(), 0);
  EXPECT_EQ(passes(), passesAtAction);
  if (by == ExitBy::ExitWithFailingClose) {
    EXPECT_THAT(shownMessages(), ElementsAre("Error closing the instrument"));
    // A close that failed leaves the handle as it was; the program ends all the same.
    EXPECT_EQ(instrHndl, session);
  } else {
    EXPECT_THAT(shownMessages(), IsEmpty());
    EXPECT_EQ(instrHndl, 0u) << "the session is closed";
  }
}

INSTANTIATE_TEST_SUITE_P(, ExitWhilePolling, ::testing::Values(ExitBy::ExitButton, ExitBy::TitleBarClose, ExitBy::ExitWithFailingClose), [](const auto &info) {
  switch (info.param) {
    case ExitBy::ExitButton: return "ExitButton";
    case ExitBy::TitleBarClose: return "TitleBarClose";
    default: return "ExitWithFailingClose";
  }
});

struct ErrorQueryCase {
  const char *name;
  bool queueEntry;
  std::string shown;
};

class ErrorQueryTest : public StatusPanelTest, public ::testing::WithParamInterface<ErrorQueryCase> {};

TEST_P(ErrorQueryTest, ShowsOneEntryAsTheDriverDeliversIt) {
  if (GetParam().queueEntry) kd2700().mutableState().status.errorQueue.push_back({-222, "Data out of range"});
  ui::click(panel, STATUS_ERROR_QUERY_BUTTON);
  EXPECT_THAT(shownMessages(), IsEmpty());
  EXPECT_EQ(text(panel, STATUS_ERROR_TEXT), GetParam().shown);
}

// An empty queue is an answer too: the module reports number 0, which is shown in the same form as
// an error entry.
INSTANTIATE_TEST_SUITE_P(, ErrorQueryTest,
                         ::testing::Values(ErrorQueryCase{"Entry", true, "-222, \"Data out of range\"\n"}, ErrorQueryCase{"EmptyQueue", false, "0, \"No error\"\n"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(StatusPanelTest, AFailedErrorQueryKeepsTheText) {
  ui::click(panel, STATUS_ERROR_QUERY_BUTTON);
  // The first query puts a real text on the panel, so the comparison could not be met by a display
  // that was blank all along.
  const std::string before = text(panel, STATUS_ERROR_TEXT);
  visaFaults().failOperations.push_back({"viWrite", VI_ERROR_IO, 0});
  ui::click(panel, STATUS_ERROR_QUERY_BUTTON);
  EXPECT_THAT(shownMessages(), ElementsAre("Error querying System Error Queue"));
  EXPECT_EQ(text(panel, STATUS_ERROR_TEXT), before);
}

TEST_F(StatusPanelTest, ClearMasksSendsZeroesAndClearsTheInputs) {
  // Starts from values other than 0; otherwise the cleared inputs would prove nothing.
  setMaskInputs(1, 2, 3);
  ui::click(panel, STATUS_MASK_CLEAR_BUTTON);
  EXPECT_THAT(shownMessages(), IsEmpty());
  EXPECT_THAT(received(), ElementsAre("*SRE 0", "*ESR?", "*ESE 0", "*ESR?", "STAT:OPER:ENAB 0", "*ESR?"));
  for (int control : {STATUS_SRE_MASK, STATUS_ESE_MASK, STATUS_OPER_MASK}) EXPECT_EQ(value(panel, control), 0);
}

TEST_F(StatusPanelTest, UpdateMasksSendsTheThreeInputs) {
  // Three different values, so that masks sent to the wrong registers would show up.
  setMaskInputs(32, 60, 255);
  ui::click(panel, STATUS_MASK_UPDATE_BUTTON);
  EXPECT_THAT(shownMessages(), IsEmpty());
  const auto &status = kd2700().state().status;
  EXPECT_EQ(status.serviceRequestEnable, 32);
  EXPECT_EQ(status.eventStatusEnable, 60);
  EXPECT_EQ(status.operationEnable, 255);
}

// The driver takes 0..255 for every mask and refuses the call otherwise: the
// inputs stop there, so what the user typed is what is sent.
TEST_F(StatusPanelTest, TheMaskInputsStopAtWhatTheDriverTakes) {
  for (int control : {STATUS_SRE_MASK, STATUS_ESE_MASK, STATUS_OPER_MASK}) {
    SCOPED_TRACE(control);
    ui::typeText(panel, control, "65535");
    // Only the limit matters for typed text; how much of 65535 is kept is left open. A value set
    // by the program is pinned more closely: 256 has to become 255.
    EXPECT_LE(value(panel, control), 255);
    SetCtrlVal(panel, control, 256);
    EXPECT_EQ(value(panel, control), 255);
  }
  setMaskInputs(0, 0, 255);
  ui::click(panel, STATUS_MASK_UPDATE_BUTTON);
  EXPECT_THAT(shownMessages(), IsEmpty());
  EXPECT_EQ(kd2700().state().status.operationEnable, 255);
}

}  // namespace
}  // namespace ardwin_test
