/*
 * Checks how [[stimulus]] tables in a chassis file become Stimulus values, and how a
 * StimulusSchedule plays such values against a clock. The parsing tests run TOML text through
 * parseChassisText, or hand rows of faulty text and expected messages to the shared BadChassisFile
 * tests. The schedule tests skip the parser: they build patterns in code, add them with a start
 * time, then call play with times that move forward and record what the callback is given.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "bad_chassis_file.h"
#include "kdsim/chassis.h"
#include "kdsim/stimulus.h"

namespace kdsim {
namespace {

// Lines 1-3 an interface, 4-7 a KD2700 at LA 3, 8-12 a message-based module at LA 4.
#define CHASSIS                                          \
  "[[interface]]\nkind = \"VXI\"\nnumber = 0\n"          \
  "[[module]]\ninterface = \"VXI0\"\nla = 3\nslot = 2\n" \
  "[[module]]\ninterface = \"VXI0\"\nla = 4\nslot = 3\nkind = \"message-based\"\n"
// Line 13 the stimulus, 14 its interface, 15 onwards its other keys.
#define STIMULUS CHASSIS "[[stimulus]]\ninterface = \"VXI0\"\n"

TEST(StimulusFile, ReadsPinStepsAndLinePulses) {
  const ChassisConfig c = parseChassisText(STIMULUS
                                           "la = 3\nport = 2\nsteps = [[0, 0x01], [250, 0xA5]]\nrepeat = 1000\n"
                                           "[[stimulus]]\ninterface = \"VXI0\"\nline = 5\npulses = [10, 20]\n",
                                           "ok.toml");
  ASSERT_EQ(c.stimuli.size(), 2u);
  const Stimulus& pins = c.stimuli[0];
  EXPECT_EQ(pins.target, Stimulus::Target::Pins);
  EXPECT_EQ(pins.logicalAddress, 3);
  EXPECT_EQ(pins.port, 2);
  ASSERT_EQ(pins.steps.size(), 2u);
  EXPECT_EQ(pins.steps[1].at, 250u);
  EXPECT_EQ(pins.steps[1].value, 0xA5);
  EXPECT_EQ(pins.repeat, 1000u);
  const Stimulus& line = c.stimuli[1];
  EXPECT_EQ(line.target, Stimulus::Target::TtlLine);
  EXPECT_EQ(line.line, 5);
  ASSERT_EQ(line.steps.size(), 2u);
  // A pulse is given as a bare time and becomes a step's time. The table has no 'repeat' key, and
  // that reads as 0, the value for a pattern played once.
  EXPECT_EQ(line.steps[0].at, 10u);
  EXPECT_EQ(line.repeat, 0u);
}

using testing_support::BadChassisFile;

const testing_support::BadFile kBadStimuli[] = {
    {"UnknownKey", STIMULUS "line = 1\npulses = [1]\nwidth = 3\n", "bad.toml:17: unknown key 'width' in [[stimulus]]"},
    {"MissingInterface", CHASSIS "[[stimulus]]\nline = 1\npulses = [1]\n", "bad.toml:13: missing key 'interface' in [[stimulus]]"},
    {"UndeclaredInterface", CHASSIS "[[stimulus]]\ninterface = \"VXI1\"\nline = 1\npulses = [1]\n", "bad.toml:14: interface 'VXI1' is not declared by an [[interface]] table"},
    {"NeitherPinsNorLine", STIMULUS "pulses = [1]\n", "bad.toml:13: a [[stimulus]] drives either a port's pins ('la' and 'port') or a TTL line ('line')"},
    {"BothPinsAndLine", STIMULUS "la = 3\nport = 0\nline = 1\nsteps = [[0, 1]]\n",
     "bad.toml:13: a [[stimulus]] drives either a port's pins ('la' and 'port') or a TTL line ('line')"},
    {"NoSuchModule", STIMULUS "la = 9\nport = 0\nsteps = [[0, 1]]\n", "bad.toml:15: no KD2700 at logical address 9 on VXI0"},
    {"NotAKd2700", STIMULUS "la = 4\nport = 0\nsteps = [[0, 1]]\n", "bad.toml:15: no KD2700 at logical address 4 on VXI0"},
    {"MissingPort", STIMULUS "la = 3\nsteps = [[0, 1]]\n", "bad.toml:13: missing key 'port' in [[stimulus]]"},
    {"PortOutOfRange", STIMULUS "la = 3\nport = 6\nsteps = [[0, 1]]\n", "bad.toml:16: 'port' is 6, outside 0..5"},
    {"LineOutOfRange", STIMULUS "line = 8\npulses = [1]\n", "bad.toml:15: 'line' is 8, outside 0..7"},
    {"PinsTakeSteps", STIMULUS "la = 3\nport = 0\npulses = [1]\n", "bad.toml:17: 'pulses' is for a TTL line; a port's pins take 'steps'"},
    {"LineTakesPulses", STIMULUS "line = 1\nsteps = [[0, 1]]\n", "bad.toml:16: 'steps' is for a port's pins; a TTL line takes 'pulses'"},
    {"LineHasNoPort", STIMULUS "line = 1\nport = 0\npulses = [1]\n", "bad.toml:16: 'port' goes with 'la': a TTL line has no port"},
    {"MissingSteps", STIMULUS "la = 3\nport = 0\n", "bad.toml:13: missing key 'steps' in [[stimulus]]"},
    {"EmptyPulses", STIMULUS "line = 1\npulses = []\n", "bad.toml:16: 'pulses' must be an array of times, at least one"},
    {"StepShape", STIMULUS "la = 3\nport = 0\nsteps = [[0, 1, 2]]\n", "bad.toml:17: 'steps' must be an array of [time, value] pairs"},
    {"StepValue", STIMULUS "la = 3\nport = 0\nsteps = [[0, 256]]\n", "bad.toml:17: 'steps' is 256, outside 0..255"},
    {"NegativeTime", STIMULUS "line = 1\npulses = [-1]\n", "bad.toml:16: 'pulses' is -1, outside 0..1000000000000"},
    {"TimesGoBack", STIMULUS "line = 1\npulses = [5,\n 5]\n", "bad.toml:17: the times of 'pulses' must increase: 5 comes after 5"},
    {"RepeatTooShort", STIMULUS "line = 1\npulses = [5, 9]\nrepeat = 9\n", "bad.toml:17: 'repeat' is 9 us, not after the pattern's last time 9"},
    {"NotATableArray", "stimulus = 3\n" CHASSIS, "bad.toml:1: 'stimulus' must be written as [[stimulus]] tables"},
};
INSTANTIATE_TEST_SUITE_P(Stimulus, BadChassisFile, ::testing::ValuesIn(kBadStimuli), [](const auto& info) { return std::string(info.param.name); });

// The times are offsets from the pattern's start and should increase, as the parser demands of a
// file. Step values are 0 because these tests look at lines and times alone.
Stimulus pulsesOn(int line, std::vector<std::uint64_t> times, std::uint64_t repeat = 0) {
  Stimulus s;
  s.target = Stimulus::Target::TtlLine;
  s.line = line;
  for (std::uint64_t t : times) s.steps.push_back({t, 0});
  s.repeat = repeat;
  return s;
}

// (line, time) of every step played up to each of `nows`, in order.
std::vector<std::pair<int, std::uint64_t>> played(StimulusSchedule& schedule, std::vector<std::uint64_t> nows) {
  std::vector<std::pair<int, std::uint64_t>> seen;
  for (std::uint64_t now : nows) {
    schedule.play(now, [&](const StimulusSchedule::Due& due) { seen.emplace_back(due.stimulus->line, due.time); });
  }
  return seen;
}

TEST(StimulusSchedule, PlaysPatternsInTimeOrderFromTheirStart) {
  StimulusSchedule schedule;
  schedule.add(pulsesOn(1, {0, 30}), 100);
  schedule.add(pulsesOn(2, {10, 20}, 50), 100);  // 110, 120, 160, 170, ...
  EXPECT_EQ(schedule.next(), 100u);
  using Seen = std::vector<std::pair<int, std::uint64_t>>;
  EXPECT_EQ(played(schedule, {99}), Seen{});
  // play includes a step due exactly at `now`. Up to 115 come 100 and 110, up to 130 come 120 and
  // 130, and up to 170 the second round, 100 + 50 + 10 = 160 and then 170.
  EXPECT_EQ(played(schedule, {115, 130, 170}), (Seen{{1, 100}, {2, 110}, {2, 120}, {1, 130}, {2, 160}, {2, 170}}));
  // The third round starts with 100 + 2 * 50 + 10 = 210.
  EXPECT_EQ(schedule.next(), 210u);  // the one-shot pattern is done, the other goes on
}

TEST(StimulusSchedule, ARepeatingPatternFarBehindSkipsWhatItMissed) {
  StimulusSchedule schedule;
  // One step each microsecond from 0: played in full, reaching 10'000'000 would take 10'000'001
  // callbacks.
  schedule.add(pulsesOn(0, {0}, 1), 0);
  std::size_t steps = 0;
  std::uint64_t last = 0;
  schedule.play(10'000'000, [&](const StimulusSchedule::Due& due) {
    ++steps;
    last = due.time;
  });
  // The cap would also hold if playing stopped early, so the checks after it matter: the last step
  // is on the clock and the following one is a single period later.
  EXPECT_LE(steps, StimulusSchedule::kMostStepsAtOnce);
  EXPECT_EQ(last, 10'000'000u);  // it caught up with the clock
  EXPECT_EQ(schedule.next(), 10'000'001u);
}

}  // namespace
}  // namespace kdsim
