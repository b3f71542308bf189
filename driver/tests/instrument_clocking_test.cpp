// Port clocks and register sources through the driver's own functions,
// against the simulated KD2700's timing model (sim/README.md, "Ports,
// clocks and registers"): when a written byte reaches an output port's pins,
// when an input port's pins are sampled, when the strobe pulses.
#include <algorithm>
#include <iterator>
#include <vector>

#include "instrument_fixture.h"

namespace instrument_test {
namespace {

constexpr ViInt16 kPort = 2;
constexpr ViInt16 kLine = 3;                            // the TTL line the trigger input is tied to
constexpr ViInt16 kOtherModule = 10;                    // drives kLine from its trigger output
constexpr int kOld = 0x3C, kNew = 0xA5, kThird = 0x0F;  // bytes before, at and after the event

enum class Event {
  Write,        // the next byte: written to an output port, on an input port's pins
  LineAssert,   // another party asserts kLine and holds it
  LineRelease,  // and lets it go
  LinePulse,    // a pulse on kLine from the other module's trigger output, set up by the driver
  Global,       // morvek_triggerSeqImmediate
  ClockInRise,  // the port's external clock input pin goes high
  ClockInFall,  // and low
};

struct Step {
  Event event;
  int read;          // what morvek_readInstrument returns afterwards
  unsigned strobes;  // strobe pulses of the port so far
};

struct Row {
  const char *what;
  ViBoolean output = MORVEK_OUTPUT;
  ViBoolean clockEnable = 0;
  ViInt16 clockSource = MORVEK_CLOCK_IMM;
  ViBoolean clockPolarity = 0;
  ViInt16 registerSource = MORVEK_REG_IMM;
  ViBoolean registerPolarity = 0;
  ViBoolean triggerIn = 1;  // on kLine, or off
  ViInt16 triggerInLine = kLine;
  std::vector<Step> steps;  // the first is always the Write of kNew
};

struct StrobeCounter : kdsim::SignalObserver {
  void signalChanged(const kdsim::SignalChange &change) override {
    if (change.kind == kdsim::SignalKind::Strobe && change.index == kPort && change.value == 1) ++rises;
  }
  unsigned rises = 0;
};

class ClockingTest : public InstrumentTest {
 protected:
  void SetUp() override {
    InstrumentTest::SetUp();
    ASSERT_EQ(morvek_init("VXI0::10::INSTR", VI_FALSE, VI_FALSE, &other), VI_SUCCESS);
    ASSERT_EQ(morvek_configTRIGOUT(other, 1, 0, kLine, MORVEK_TRIGOUT_IMM), VI_SUCCESS);
  }
  void TearDown() override {
    module().setSignalObserver(nullptr);
    if (other != VI_NULL) morvek_close(other);
    InstrumentTest::TearDown();
  }

  void setUp(const Row &row) {
    ASSERT_EQ(morvek_reset(vi), VI_SUCCESS);
    module().setClockInput(kPort, false);
    module().triggerLineChanged(kLine, false);
    ASSERT_EQ(morvek_configTRIGIN(vi, row.triggerIn, row.triggerInLine), VI_SUCCESS);
    ASSERT_EQ(morvek_configPort(vi, kPort, row.output, 0, MORVEK_CLOCK_IMM, 0), VI_SUCCESS);
    // The byte before: on the pins while every register is still transparent.
    put(row, kOld);
    ASSERT_EQ(morvek_configRegister(vi, kPort, row.registerSource, row.registerPolarity), VI_SUCCESS);
    ASSERT_EQ(morvek_configPort(vi, kPort, row.output, row.clockEnable, row.clockSource, row.clockPolarity), VI_SUCCESS);
    counter = StrobeCounter{};
    module().setSignalObserver(&counter, clock);
  }

  void put(const Row &row, int byte) {
    if (row.output == MORVEK_OUTPUT) {
      ASSERT_EQ(morvek_sourceData(vi, kPort, static_cast<ViInt16>(byte)), VI_SUCCESS);
    } else {
      module().setInputPins(kPort, static_cast<std::uint8_t>(byte));
    }
  }

  void run(const Row &row, Event event, int &writes) {
    switch (event) {
      case Event::Write: put(row, writes++ == 0 ? kNew : kThird); return;
      case Event::LineAssert: module().triggerLineChanged(kLine, true); return;
      case Event::LineRelease: module().triggerLineChanged(kLine, false); return;
      case Event::LinePulse: ASSERT_EQ(morvek_triggerSeqImmediate(other), VI_SUCCESS); return;
      case Event::Global: ASSERT_EQ(morvek_triggerSeqImmediate(vi), VI_SUCCESS); return;
      case Event::ClockInRise: module().setClockInput(kPort, true); return;
      case Event::ClockInFall: module().setClockInput(kPort, false); return;
    }
  }

  ViSession other = VI_NULL;
  kdsim::ChassisClock clock;
  StrobeCounter counter;
};

TEST_F(ClockingTest, EveryRowOfTheTimingModel) {
  using E = Event;
  constexpr ViBoolean kIn = MORVEK_INPUT;
  constexpr int O = kOld, N = kNew, T = kThird;
  const Row rows[] = {
      // ---- output register: when a written byte reaches the pins
      {.what = "out IMM (reset state): at once", .steps = {{E::Write, N, 0}, {E::Global, N, 0}, {E::Write, T, 0}}},
      {.what = "out NONE: never",
       .registerSource = MORVEK_REG_NONE,
       .steps = {{E::Write, O, 0}, {E::LinePulse, O, 0}, {E::Global, O, 0}, {E::ClockInRise, O, 0}, {E::ClockInFall, O, 0}}},
      {.what = "out TTLT NORM: the line's assertion",
       .registerSource = MORVEK_REG_TTLT,
       .steps = {{E::Write, O, 0}, {E::Global, O, 0}, {E::LineAssert, N, 0}, {E::Write, N, 0}, {E::LineRelease, N, 0}, {E::LineAssert, T, 0}}},
      {.what = "out TTLT INV: the line's release",
       .registerSource = MORVEK_REG_TTLT,
       .registerPolarity = 1,
       .steps = {{E::Write, O, 0}, {E::LineAssert, O, 0}, {E::LineRelease, N, 0}}},
      {.what = "out TTLT: a pulse another module drives", .registerSource = MORVEK_REG_TTLT, .steps = {{E::Write, O, 0}, {E::LinePulse, N, 0}}},
      {.what = "out TTLT, trigger input off: never", .registerSource = MORVEK_REG_TTLT, .triggerIn = 0, .steps = {{E::Write, O, 0}, {E::LinePulse, O, 0}, {E::LineAssert, O, 0}}},
      {.what = "out TTLT, trigger input on another line: never",
       .registerSource = MORVEK_REG_TTLT,
       .triggerInLine = 5,
       .steps = {{E::Write, O, 0}, {E::LinePulse, O, 0}, {E::LineAssert, O, 0}}},
      {.what = "out GLOB NORM: each global trigger",
       .registerSource = MORVEK_REG_GLOB,
       .steps = {{E::Write, O, 0}, {E::LinePulse, O, 0}, {E::ClockInRise, O, 0}, {E::Global, N, 0}, {E::Write, N, 0}, {E::Global, T, 0}}},
      {.what = "out GLOB INV: its trailing edge", .registerSource = MORVEK_REG_GLOB, .registerPolarity = 1, .steps = {{E::Write, O, 0}, {E::Global, N, 0}}},
      {.what = "out EXT NORM: the clock input's rise",
       .registerSource = MORVEK_REG_EXT,
       .steps = {{E::Write, O, 0}, {E::Global, O, 0}, {E::LinePulse, O, 0}, {E::ClockInRise, N, 0}, {E::Write, N, 0}, {E::ClockInFall, N, 0}}},
      {.what = "out EXT INV: the clock input's fall",
       .registerSource = MORVEK_REG_EXT,
       .registerPolarity = 1,
       .steps = {{E::Write, O, 0}, {E::ClockInRise, O, 0}, {E::ClockInFall, N, 0}}},
      // ---- input register: when the pins are sampled into what a read returns
      {.what = "in IMM (reset state): the pins as they are", .output = kIn, .steps = {{E::Write, N, 0}, {E::Write, T, 0}}},
      {.what = "in NONE: never", .output = kIn, .registerSource = MORVEK_REG_NONE, .steps = {{E::Write, O, 0}, {E::LinePulse, O, 0}, {E::Global, O, 0}, {E::ClockInRise, O, 0}}},
      {.what = "in TTLT NORM: the line's assertion",
       .output = kIn,
       .registerSource = MORVEK_REG_TTLT,
       .steps = {{E::Write, O, 0}, {E::Global, O, 0}, {E::LineAssert, N, 0}, {E::Write, N, 0}, {E::LineRelease, N, 0}, {E::LinePulse, T, 0}}},
      {.what = "in TTLT INV: the line's release",
       .output = kIn,
       .registerSource = MORVEK_REG_TTLT,
       .registerPolarity = 1,
       .steps = {{E::Write, O, 0}, {E::LineAssert, O, 0}, {E::LineRelease, N, 0}}},
      {.what = "in TTLT, trigger input off: never", .output = kIn, .registerSource = MORVEK_REG_TTLT, .triggerIn = 0, .steps = {{E::Write, O, 0}, {E::LinePulse, O, 0}}},
      {.what = "in GLOB NORM: each global trigger",
       .output = kIn,
       .registerSource = MORVEK_REG_GLOB,
       .steps = {{E::Write, O, 0}, {E::LinePulse, O, 0}, {E::Global, N, 0}, {E::Write, N, 0}, {E::Global, T, 0}}},
      {.what = "in GLOB INV: its trailing edge", .output = kIn, .registerSource = MORVEK_REG_GLOB, .registerPolarity = 1, .steps = {{E::Write, O, 0}, {E::Global, N, 0}}},
      {.what = "in EXT NORM: the clock input's rise",
       .output = kIn,
       .registerSource = MORVEK_REG_EXT,
       .steps = {{E::Write, O, 0}, {E::Global, O, 0}, {E::ClockInRise, N, 0}, {E::Write, N, 0}, {E::ClockInFall, N, 0}}},
      {.what = "in EXT INV: the clock input's fall",
       .output = kIn,
       .registerSource = MORVEK_REG_EXT,
       .registerPolarity = 1,
       .steps = {{E::Write, O, 0}, {E::ClockInRise, O, 0}, {E::ClockInFall, N, 0}}},
      // ---- the port's clock: strobe pulses
      {.what = "clock off (reset state): no strobe", .steps = {{E::Write, N, 0}, {E::Global, N, 0}, {E::LinePulse, N, 0}}},
      {.what = "clock IMM: each byte that reaches the pins", .clockEnable = 1, .steps = {{E::Write, N, 1}, {E::Global, N, 1}, {E::LinePulse, N, 1}, {E::Write, T, 2}}},
      {.what = "clock IMM, register GLOB: when the trigger moves the byte", .clockEnable = 1, .registerSource = MORVEK_REG_GLOB, .steps = {{E::Write, O, 0}, {E::Global, N, 1}}},
      {.what = "clock IMM on an input port: no byte reaches its pins", .output = kIn, .clockEnable = 1, .steps = {{E::Write, N, 0}, {E::Global, N, 0}}},
      {.what = "clock TTLT NORM: each assertion",
       .clockEnable = 1,
       .clockSource = MORVEK_CLOCK_TTLT,
       .steps = {{E::Write, N, 0}, {E::Global, N, 0}, {E::LineAssert, N, 1}, {E::LineRelease, N, 1}, {E::LinePulse, N, 2}}},
      {.what = "clock TTLT INV: each release",
       .clockEnable = 1,
       .clockSource = MORVEK_CLOCK_TTLT,
       .clockPolarity = 1,
       .steps = {{E::Write, N, 0}, {E::LineAssert, N, 0}, {E::LineRelease, N, 1}}},
      {.what = "clock TTLT, trigger input off: none", .clockEnable = 1, .clockSource = MORVEK_CLOCK_TTLT, .triggerIn = 0, .steps = {{E::Write, N, 0}, {E::LinePulse, N, 0}}},
      {.what = "clock GLOB NORM: each global trigger",
       .clockEnable = 1,
       .clockSource = MORVEK_CLOCK_GLOB,
       .steps = {{E::Write, N, 0}, {E::LinePulse, N, 0}, {E::Global, N, 1}, {E::Global, N, 2}}},
      {.what = "clock GLOB INV: each, at its trailing edge",
       .clockEnable = 1,
       .clockSource = MORVEK_CLOCK_GLOB,
       .clockPolarity = 1,
       .steps = {{E::Write, N, 0}, {E::Global, N, 1}}},
      {.what = "clock GLOB on an input port", .output = kIn, .clockEnable = 1, .clockSource = MORVEK_CLOCK_GLOB, .steps = {{E::Global, O, 1}}},
      {.what = "clock NONE: never",
       .clockEnable = 1,
       .clockSource = MORVEK_CLOCK_NONE,
       .steps = {{E::Write, N, 0}, {E::Global, N, 0}, {E::LinePulse, N, 0}, {E::ClockInRise, N, 0}}},
      {.what = "clock disabled with source GLOB: none", .clockSource = MORVEK_CLOCK_GLOB, .steps = {{E::Write, N, 0}, {E::Global, N, 0}}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    setUp(row);
    int writes = 0;
    for (std::size_t i = 0; i < row.steps.size(); ++i) {
      SCOPED_TRACE(i);
      const Step &step = row.steps[i];
      run(row, step.event, writes);
      ViInt16 data = -1;
      ASSERT_EQ(morvek_readInstrument(vi, kPort, &data), VI_SUCCESS);
      EXPECT_EQ(data, step.read);
      EXPECT_EQ(counter.rises, step.strobes);
    }
    module().setSignalObserver(nullptr);
  }
}

// A loopback carries the pins, not the output register: a clocked output
// port's byte reaches the input port wired to it at the port's event.
TEST_F(ClockingTest, LoopbackCarriesTheClockedPins) {
  module().connectLoopback(0, 1);
  ASSERT_EQ(morvek_configPort(vi, 0, MORVEK_OUTPUT, 0, MORVEK_CLOCK_IMM, 0), VI_SUCCESS);
  ASSERT_EQ(morvek_configRegister(vi, 0, MORVEK_REG_GLOB, 0), VI_SUCCESS);
  ASSERT_EQ(morvek_sourceData(vi, 0, 0x81), VI_SUCCESS);
  ViInt16 data = -1;
  ASSERT_EQ(morvek_readInstrument(vi, 1, &data), VI_SUCCESS);
  EXPECT_EQ(data, 0);
  ASSERT_EQ(morvek_triggerSeqImmediate(vi), VI_SUCCESS);
  ASSERT_EQ(morvek_readInstrument(vi, 1, &data), VI_SUCCESS);
  EXPECT_EQ(data, 0x81);
}

// A program on two modules: VXI0::10's trigger output drives TTL line 3;
// port 0 of VXI0::55 moves each written byte to its pins at that line's
// edge and strobes it down a cable to port 1 of VXI0::10, whose input
// register takes it at the strobe.
struct Trace : kdsim::SignalObserver {
  void signalChanged(const kdsim::SignalChange &change) override { changes.push_back(change); }
  std::vector<kdsim::SignalChange> changes;
};

TEST_F(ClockingTest, AByteClockedByAnotherModulesLineReachesTheFarModuleAtItsEdge) {
  kdsim::ChassisConfig chassis = kdsim::defaultChassis();
  chassis.cables.push_back({{kdsim::InterfaceKind::Vxi, 0, 55, 0}, {kdsim::InterfaceKind::Vxi, 0, kOtherModule, 1}});
  morvek_close(other);
  morvek_close(vi);
  simvisa::control::installChassis(chassis);
  vi = open();
  ASSERT_EQ(morvek_init("VXI0::10::INSTR", VI_FALSE, VI_FALSE, &other), VI_SUCCESS);

  ASSERT_EQ(morvek_configTRIGOUT(other, 1, 0, kLine, MORVEK_TRIGOUT_IMM), VI_SUCCESS);
  ASSERT_EQ(morvek_configTRIGIN(vi, 1, kLine), VI_SUCCESS);
  ASSERT_EQ(morvek_configPort(vi, 0, MORVEK_OUTPUT, 1, MORVEK_CLOCK_TTLT, 0), VI_SUCCESS);
  ASSERT_EQ(morvek_configRegister(vi, 0, MORVEK_REG_TTLT, 0), VI_SUCCESS);
  ASSERT_EQ(morvek_configPort(other, 1, MORVEK_INPUT, 0, MORVEK_CLOCK_IMM, 0), VI_SUCCESS);
  ASSERT_EQ(morvek_configRegister(other, 1, MORVEK_REG_EXT, 0), VI_SUCCESS);
  Trace trace;
  kdsim::Micros time = 1000;
  kdsim::ChassisClock chassisClock([&time] { return time; });
  kdsim::Module &far = module(kOtherModule);
  module().setSignalObserver(&trace, chassisClock);
  far.setSignalObserver(&trace, chassisClock);

  int before = 0;
  for (const int byte : {0x11, 0x22, 0x33}) {
    SCOPED_TRACE(byte);
    ASSERT_EQ(morvek_sourceData(vi, 0, static_cast<ViInt16>(byte)), VI_SUCCESS);
    ViInt16 seen = -1;
    ASSERT_EQ(morvek_readInstrument(other, 1, &seen), VI_SUCCESS);
    EXPECT_EQ(seen, before);
    time += 100;
    trace.changes.clear();
    ASSERT_EQ(morvek_triggerSeqImmediate(other), VI_SUCCESS);
    ASSERT_EQ(morvek_readInstrument(other, 1, &seen), VI_SUCCESS);
    EXPECT_EQ(seen, byte);
    before = byte;

    // The edges of this trigger, in the order the chassis made them: the
    // line rises, the byte is on the pins, the strobe rises, the byte is at
    // the far end of the cable, then its clock input rises.
    auto at = [&](const kdsim::Module &m, kdsim::SignalKind kind, int index, unsigned value) {
      const auto found = std::find_if(trace.changes.begin(), trace.changes.end(),
                                      [&](const kdsim::SignalChange &c) { return c.module == &m && c.kind == kind && c.index == index && c.value == value; });
      EXPECT_NE(found, trace.changes.end()) << static_cast<int>(kind) << " " << value;
      return found == trace.changes.end() ? std::ptrdiff_t{-1} : found - trace.changes.begin();
    };
    const std::ptrdiff_t order[] = {at(far, kdsim::SignalKind::TriggerOutput, kLine, 1), at(module(), kdsim::SignalKind::Pins, 0, unsigned(byte)),
                                    at(module(), kdsim::SignalKind::Strobe, 0, 1), at(far, kdsim::SignalKind::Pins, 1, unsigned(byte)),
                                    at(far, kdsim::SignalKind::ClockInput, 1, 1)};
    EXPECT_TRUE(std::is_sorted(std::begin(order), std::end(order)));
    EXPECT_EQ(trace.changes[static_cast<std::size_t>(order[1])].time, time);  // at the line's rise
  }
  module().setSignalObserver(nullptr);
  far.setSignalObserver(nullptr);
}

}  // namespace
}  // namespace instrument_test
