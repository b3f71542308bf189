// Patterns and drives from outside the modules: the chassis file's, the
// control API's, played on the chassis clock (a test clock here).
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "visa_fixture.h"

namespace simvisa::testing_support {
namespace {

// These tests check that stimulus patterns change a module's input pins and pulse TTL trigger
// lines at set clock times, whether they come with the installed chassis or are started through
// the control API. Each test moves the shared clock variable now by hand and looks at the results
// through VISA register reads, trigger events and the module's own trigger count. A pattern's
// times count from the clock's value at its start, so a test sets now before it installs or starts
// one.
class StimulusTest : public ClockedVisaTest {
 protected:
  // Port p's pins as the A16 data registers show them (1 at byte 0x20, 0 at 0x21, ...).
  static std::uint8_t pins(ViSession vi, int port) {
    ViUInt8 value = 0;
    // The odd port of each pair sits at the even address: port 1 reads 0x20, port 0 reads 0x21 and
    // port 3 reads 0x22.
    EXPECT_EQ(viIn8(vi, VI_A16_SPACE, static_cast<ViBusAddress>(0x20 + (port / 2) * 2 + (port % 2 == 0 ? 1 : 0)), &value), VI_SUCCESS);
    return value;
  }

  // Builds a pattern of pulses on one line. With repeat left at 0 it plays once.
  static kdsim::Stimulus linePulses(int line, std::vector<std::uint64_t> times, std::uint64_t repeat = 0) {
    kdsim::Stimulus s;
    s.target = kdsim::Stimulus::Target::TtlLine;
    s.line = line;
    for (std::uint64_t t : times) s.steps.push_back({t, 0});
    s.repeat = repeat;
    return s;
  }
};

TEST_F(StimulusTest, AChassisFilesPatternsPlayAtTheirTimes) {
  kdsim::ChassisConfig chassis = testChassis();
  kdsim::Stimulus pinSteps;
  pinSteps.logicalAddress = 55;
  pinSteps.port = 1;
  pinSteps.steps = {{0, 0x11}, {100, 0x22}};
  pinSteps.repeat = 200;
  chassis.stimuli = {pinSteps, linePulses(2, {50, 150})};
  now = 1000;  // the patterns start with the chassis, not at time 0
  simvisa::control::installChassis(chassis);
  ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
  ViSession vi = open("VXI0::55::INSTR");
  ViSession backplane = open("VXI0::BACKPLANE");
  // Queuing and the trigger input are both switched on while the clock still stands at the start,
  // ahead of the first pulse at 50.
  ASSERT_EQ(viEnableEvent(backplane, VI_EVENT_TRIG, VI_QUEUE, VI_NULL), VI_SUCCESS);
  ASSERT_EQ(write(vi, "INP:TTLT:STATE ON;:INP:TTLT 2"), VI_SUCCESS);
  // A reference, so the loop below sees the count change without asking for the module again.
  const auto& trigger = simvisa::control::module(55).state().trigger;

  struct Step {
    std::uint64_t time;  // since the chassis started
    std::uint8_t pins;
    unsigned lineTriggers;
  };
  // The pin pattern has a period of 200: 300 is 100 into its second round, hence 0x22, and 450 is
  // 50 into its third, hence 0x11. The pulse at 150 shows in the count by 199.
  const Step steps[] = {{0, 0x11, 0},   {49, 0x11, 0},  {50, 0x11, 1},  {99, 0x11, 1}, {100, 0x22, 1},
                        {199, 0x22, 2}, {200, 0x11, 2}, {300, 0x22, 2}, {450, 0x11, 2}};  // the pulses run once
  for (const Step& step : steps) {
    now = 1000 + step.time;
    EXPECT_EQ(pins(vi, 1), step.pins) << "at " << step.time;
    EXPECT_EQ(trigger.lineTriggers, step.lineTriggers) << "at " << step.time;
  }
  // Each pulse raised VI_EVENT_TRIG on the backplane's session, for line 2.
  for (int pulse = 0; pulse < 2; ++pulse) {
    ViEventType type = 0;
    ViEvent event = VI_NULL;
    // The first leaves the second queued.
    ASSERT_EQ(viWaitOnEvent(backplane, VI_EVENT_TRIG, 0, &type, &event), pulse == 0 ? VI_SUCCESS_QUEUE_NEMPTY : VI_SUCCESS) << "pulse " << pulse;
    ViInt16 line = -1;
    EXPECT_EQ(viGetAttribute(event, VI_ATTR_RECV_TRIG_ID, &line), VI_SUCCESS);
    EXPECT_EQ(line, VI_TRIG_TTL2);
    viClose(event);
  }
  // Two pulses gave two events, though the pins' pattern went on repeating.
  EXPECT_EQ(viWaitOnEvent(backplane, VI_EVENT_TRIG, 0, nullptr, nullptr), VI_ERROR_TMO);
}

TEST_F(StimulusTest, APulseDueDuringAWaitEndsIt) {
  ViSession backplane = open("VXI0::BACKPLANE");
  ASSERT_EQ(viEnableEvent(backplane, VI_EVENT_TRIG, VI_QUEUE, VI_NULL), VI_SUCCESS);
  simvisa::control::startStimulus(linePulses(4, {30}));
  std::thread clock([] {
    // The test clock reaches the pulse while viWaitOnEvent waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    now = 30;
  });
  ViEventType type = 0;
  // EXPECT rather than ASSERT, so that a failure still reaches the join: destroying a joinable
  // thread ends the whole program.
  EXPECT_EQ(viWaitOnEvent(backplane, VI_EVENT_TRIG, 10000, &type, nullptr), VI_SUCCESS);
  EXPECT_EQ(type, static_cast<ViEventType>(VI_EVENT_TRIG));
  clock.join();
}

TEST_F(StimulusTest, TheControlApiDrivesPinsAndLinesAndStartsPatterns) {
  ViSession vi = open("VXI0::55::INSTR");
  ASSERT_EQ(write(vi, "INP:TTLT:STATE ON;:INP:TTLT 6"), VI_SUCCESS);
  simvisa::control::driveInputPins(55, 3, 0x5A);
  EXPECT_EQ(pins(vi, 3), 0x5A);
  simvisa::control::pulseTriggerLine(6);
  simvisa::control::pulseTriggerLine(5);  // not the input's line
  EXPECT_EQ(simvisa::control::module(55).state().trigger.lineTriggers, 1u);

  now = 500;
  kdsim::Stimulus steps;
  steps.logicalAddress = 55;
  steps.port = 3;
  steps.steps = {{10, 0x01}, {20, 0x02}};
  simvisa::control::startStimulus(steps);  // its time 0 is now: 500
  now = 509;
  // The first step is due at 510, so the value driven by hand still stands.
  EXPECT_EQ(pins(vi, 3), 0x5A);
  now = 515;
  EXPECT_EQ(pins(vi, 3), 0x01);
  simvisa::control::stopStimuli();
  now = 600;
  // The second step was due at 520. Stopping at 515 cancels it and leaves the pins as they were.
  EXPECT_EQ(pins(vi, 3), 0x01);

  kdsim::Stimulus backwards = steps;
  backwards.steps = {{20, 1}, {10, 2}};
  kdsim::Stimulus shortPeriod = steps;
  // A period equal to the last step's time, 20, is already too short.
  shortPeriod.repeat = 20;
  kdsim::Stimulus notKd2700 = steps;
  // A badly formed pattern throws invalid_argument, while a target that does not exist throws
  // out_of_range.
  notKd2700.logicalAddress = 24;
  EXPECT_THROW(simvisa::control::startStimulus(backwards), std::invalid_argument);
  EXPECT_THROW(simvisa::control::startStimulus(shortPeriod), std::invalid_argument);
  EXPECT_THROW(simvisa::control::startStimulus(notKd2700), std::out_of_range);
  EXPECT_THROW(simvisa::control::startStimulus(linePulses(8, {1})), std::out_of_range);
  EXPECT_THROW(simvisa::control::driveInputPins(24, 0, 1), std::out_of_range);  // not a KD2700
  EXPECT_THROW(simvisa::control::driveInputPins(55, 6, 1), std::out_of_range);
  EXPECT_THROW(simvisa::control::driveInputPins(55, 0, 1, kdsim::InterfaceKind::Vxi, 3), std::out_of_range);
  EXPECT_THROW(simvisa::control::pulseTriggerLine(8), std::out_of_range);
  EXPECT_THROW(simvisa::control::pulseTriggerLine(0, kdsim::InterfaceKind::GpibVxi, 7), std::out_of_range);
}

}  // namespace
}  // namespace simvisa::testing_support
