/*
 * Checks the VCD text that VcdWriter and ChassisWaveform produce. Tests that write a file use the
 * WaveformFile fixture for a temporary path, feed changes to a writer inside an inner block, and
 * read the file back after the block, once the writer's destructor has run. The text is compared
 * whole, or by fragments where a chassis declares many wires.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "kdsim/module.h"
#include "kdsim/waveform.h"

namespace kdsim {
namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class WaveformFile : public ::testing::Test {
 protected:
  // The process id keeps test programs running at the same time apart; tests within one process
  // reuse the name, which TearDown clears between them.
  std::string path_ = (std::filesystem::temp_directory_path() / ("kdsim_wave_" + std::to_string(getpid()) + ".vcd")).string();
  void TearDown() override { std::filesystem::remove(path_); }
};

TEST_F(WaveformFile, StopsBeforeItsSizeLimitWithANote) {
  constexpr std::uint64_t kLimit = 2000;
  {
    VcdWriter writer(std::fopen(path_.c_str(), "w"), kLimit);
    const std::size_t wire = writer.declare({"top"}, "clock");
    // The level alternates, so each call after the first is a real change; 1000 of them need far
    // more than 2000 bytes.
    for (std::uint64_t t = 0; t < 1000; ++t) writer.change(wire, t, t % 2 == 1);
    EXPECT_TRUE(writer.stopped());
    writer.finish(5000);
  }
  const std::string text = slurp(path_);
  EXPECT_LE(text.size(), kLimit);
  EXPECT_GT(text.size(), kLimit - 200);  // it used its room
  const std::string note = "$comment recording stopped: the next change would take the file past its size limit of 2000 bytes $end\n";
  ASSERT_GE(text.size(), note.size());
  EXPECT_EQ(text.substr(text.size() - note.size()), note);
  EXPECT_EQ(text.find("$comment recording stopped"), text.rfind("$comment"));  // nothing after the note
}

TEST_F(WaveformFile, TimesNeverGoBackAndRepeatedLevelsAreNotWritten) {
  {
    VcdWriter writer(std::fopen(path_.c_str(), "w"), kDefaultWaveformLimit);
    const std::size_t a = writer.declare({"top"}, "a");
    const std::size_t b = writer.declare({"top", "inner"}, "b", true);
    writer.start(1000);
    writer.change(a, 1010, true);
    writer.change(b, 1005, false);  // stamped before the last change: written at its time
    writer.change(a, 1020, true);   // no change of level
    // Times are written relative to start(1000), so 1010 is #10. The end mark lies one past the
    // finish time: 30 + 1 gives #31.
    writer.finish(1030);
  }
  EXPECT_EQ(slurp(path_),
            "$comment the simulated VXI chassis: kdsim $end\n$timescale 1us $end\n"
            "$scope module top $end\n$var wire 1 ! a $end\n$scope module inner $end\n$var wire 1 \" b $end\n$upscope $end\n$upscope $end\n"
            "$enddefinitions $end\n#0\n0!\n1\"\n#10\n1!\n0\"\n#31\n");
}

TEST_F(WaveformFile, ChassisWiresStartAtThePowerOnPinsAndChangeBitByBit) {
  ChassisConfig chassis;
  chassis.interfaces.push_back({InterfaceKind::Vxi, 0});
  ModuleConfig config;
  config.logicalAddress = 55;
  config.inputPins[1] = 0x81;
  chassis.modules.push_back(config);
  const std::unique_ptr<Module> kd2700 = makeModule(config);
  {
    ChassisWaveform wave(chassis, path_, 0);
    // Port 1's bits are the wires '1' to '8', so going from 0x81 to 0x82 writes 0 on wire '1' and
    // 1 on wire '2', the "01" and "12" after #7.
    wave.signalChanged({7, kd2700.get(), SignalKind::Pins, 1, 0x82});  // bit 0 falls, bit 1 rises, bit 7 stays
    wave.signalChanged({8, kd2700.get(), SignalKind::TriggerOutput, 3, 1});
    wave.ttlLine(InterfaceKind::Vxi, 0, 3, true, 9);                         // a second driver of line 3
    wave.signalChanged({9, kd2700.get(), SignalKind::TriggerOutput, 3, 0});  // the line stays asserted
    wave.signalChanged({10, kd2700.get(), SignalKind::Interrupt, 0, 1});     // its fall not reported: it falls at its width
    wave.ttlLine(InterfaceKind::Vxi, 0, 3, false, 12);
    wave.finish(12);
  }
  const std::string text = slurp(path_);
  // Wires: 8 lines (! to (), 48 pins from ) on (port 1's bit 0 is '1', bit 7 '8'), 6 strobes, 6 clock inputs, intr, srq.
  EXPECT_NE(text.find("$var wire 1 ) VXI0_55_p0_0 $end"), std::string::npos);
  EXPECT_NE(text.find("$var wire 1 e VXI0_55_intr $end\n$var wire 1 f VXI0_55_srq $end"), std::string::npos);
  const std::string start = text.substr(text.find("#0\n"));
  EXPECT_NE(start.find("\n11\n"), std::string::npos);  // port 1 bit 0 starts high
  EXPECT_NE(start.find("\n18\n"), std::string::npos);  // port 1 bit 7 starts high
  EXPECT_NE(text.find("#7\n01\n12\n#8\n1$\n#10\n1e\n#11\n0e\n#12\n0$\n#13\n"), std::string::npos) << text;
}

TEST(Waveform, AFileThatCannotBeWrittenIsNamed) {
  ChassisConfig chassis;
  try {
    ChassisWaveform wave(chassis, "/nonexistent-dir/wave.vcd", 0);
    FAIL() << "opened";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "/nonexistent-dir/wave.vcd: cannot write the waveform file: No such file or directory");
  }
}

}  // namespace
}  // namespace kdsim
