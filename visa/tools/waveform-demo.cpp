// waveform-demo: the program of sim/README.md's picture, on
// sim/chassis/example-wired.toml. The module at LA 10 pulses TTL line 1 at
// each *TRG; port 0 of the module at LA 55 takes each byte written to it to
// its pins at the line's assertion, and strobes; the cable carries them to
// port 0 of the module at LA 16, which interrupts on each rising bit. The
// chassis clock is the program's own (10 us a step), so that the recording
// ($KDSIM_VCD) is the same on every run.
#include <cstdio>
#include <string>

#include "simvisa/control.h"
#include "visa.h"

namespace {

std::uint64_t now = 0;

bool send(ViSession vi, const std::string& text) {
  ViUInt32 count = 0;
  return viWrite(vi, reinterpret_cast<ViConstBuf>(text.data()), static_cast<ViUInt32>(text.size()), &count) == VI_SUCCESS;
}

}  // namespace

int main() {
  simvisa::control::setChassisClock([] { return now; });
  ViSession rm = VI_NULL;
  ViSession driver = VI_NULL;
  ViSession clocked = VI_NULL;
  ViSession far = VI_NULL;
  if (viOpenDefaultRM(&rm) != VI_SUCCESS || viOpen(rm, "VXI0::10::INSTR", VI_NO_LOCK, 0, &driver) != VI_SUCCESS ||
      viOpen(rm, "VXI0::55::INSTR", VI_NO_LOCK, 0, &clocked) != VI_SUCCESS || viOpen(rm, "VXI0::16::INSTR", VI_NO_LOCK, 0, &far) != VI_SUCCESS) {
    std::fprintf(stderr, "waveform-demo: the chassis lacks LA 10, 55 or 16 (KDSIM_CHASSIS=sim/chassis/example-wired.toml)\n");
    return 1;
  }
  const bool set = send(driver, "OUT:TTLT 1;:OUT:TTLT:SOUR IMM;:OUT:TTLT:STAT ON") &&
                   send(clocked, "SOUR:DATA:ENAB 0,ON;:INP:TTLT 1;:INP:TTLT:STAT ON;:OUT:REG:SOUR 0,TTLT;:OUT:CLOC:ENAB 0,ON;:OUT:CLOC:SOUR 0,TTLT") &&
                   send(far, "STAT:INT:ENAB EXT 0;:STAT:INT:PTR ON");
  if (!set) return 1;
  const ViUInt8 bytes[] = {0x01, 0x03, 0x07, 0x0F, 0x1E, 0x3C, 0x78, 0xF0};
  for (ViUInt8 byte : bytes) {
    now += 10;
    if (viOut8(clocked, VI_A16_SPACE, 0x21, byte) != VI_SUCCESS) return 1;  // port 0's output register
    now += 10;
    if (!send(driver, "*TRG")) return 1;  // line 1: the byte goes to the pins
  }
  now += 10;
  ViUInt8 seen = 0;
  viIn8(far, VI_A16_SPACE, 0x21, &seen);
  std::printf("port 0 of LA 16 reads 0x%02X\n", seen);
  viClose(rm);
  return seen == bytes[sizeof bytes - 1] ? 0 : 1;
}
