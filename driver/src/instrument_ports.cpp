// instrument_ports.cpp - port direction and clock settings, and the port data
// registers in A16 space.
#include "instrument_keywords.h"
#include "visa_binding.h"

using namespace morvek;

namespace {

// Clock polarity is meaningful only for a clock taken from a trigger line or
// the global clock.
bool clockSourceHasPolarity(ViInt32 clockSource) { return clockSource == MORVEK_CLOCK_TTLT || clockSource == MORVEK_CLOCK_GLOB; }

// Each 16-bit data register at 0x20, 0x22, 0x24 carries an even port in its
// low byte (odd address) and the next odd port in its high byte (even address).
ViBusAddress dataRegisterOffset(ViInt16 port) { return 0x20 + 2 * (port / 2); }
// Holds for non-negative ports only: in C++ -1 % 2 is -1, which would count as even. Callers
// therefore check the port range before they compute an offset.
bool portIsHighByte(ViInt16 port) { return port % 2 == 1; }
// Port 2 gives 0x22 + 1 = 0x23, while port 3 gives 0x22 itself.
ViBusAddress dataByteOffset(ViInt16 port) { return dataRegisterOffset(port) + (portIsHighByte(port) ? 0 : 1); }

}  // namespace

// Sends two messages: the direction first, then the clock settings together. clockPolarity is
// neither checked nor sent when the source has no polarity, so any value passes then.
ViStatus morvek_configPort(ViSession vi, ViInt16 port, ViBoolean direction, ViBoolean clockEnable, ViInt16 clockSource, ViBoolean clockPolarity) {
  return morvek::guarded([&]() -> ViStatus {
    MORVEK_RETURN_IF_ERROR(morvek_invalidSession(vi));
    MORVEK_RETURN_IF_ERROR(morvek_invalidIntegerRange(port, 0, kLastPort, VI_ERROR_PARAMETER2));
    MORVEK_RETURN_IF_ERROR(morvek_invalidIntegerRange(direction, 0, 1, VI_ERROR_PARAMETER3));
    // Indexes the table directly, so the range check on port has to come first.
    const char *portWord = kPortWords[port];
    MORVEK_RETURN_IF_ERROR(command(vi, CommandText("SOUR:DATA:ENAB %s %s", portWord, kOffOnWords[direction]).c_str()));

    // The direction stays applied when a clock argument is refused below.
    MORVEK_RETURN_IF_ERROR(morvek_invalidIntegerRange(clockEnable, 0, 1, VI_ERROR_PARAMETER4));
    MORVEK_RETURN_IF_ERROR(morvek_invalidIntegerRange(clockSource, 0, 3, VI_ERROR_PARAMETER5));
    // The colon after the semicolon takes the SCPI parser back to the root; without it the second
    // header would be resolved relative to OUT:CLOC.
    CommandText clock("OUT:CLOC:ENAB %s %s;:OUT:CLOC:SOUR %s %s", portWord, kOffOnWords[clockEnable], portWord, kClockSourceWords[clockSource]);
    if (clockSourceHasPolarity(clockSource)) {
      // A refused polarity returns before the clock text is sent, so clock enable and source both
      // stay as they were.
      MORVEK_RETURN_IF_ERROR(morvek_invalidIntegerRange(clockPolarity, 0, 1, VI_ERROR_PARAMETER6));
      clock.append(";:OUT:CLOC:POL %s %s", portWord, kPolarityWords[clockPolarity]);
    }
    return command(vi, clock.c_str());
  });
}

ViStatus morvek_getPortParameters(ViSession vi, ViInt16 port, ViBoolean *direction, ViBoolean *clockEnable, ViInt16 *clockSource, ViBoolean *clockPolarity) {
  return morvek::guarded([&]() -> ViStatus {
    MORVEK_RETURN_IF_ERROR(morvek_invalidSession(vi));
    MORVEK_RETURN_IF_ERROR(morvek_invalidIntegerRange(port, 0, kLastPort, VI_ERROR_PARAMETER2));
    MORVEK_RETURN_IF_ERROR(requirePointer(direction, VI_ERROR_PARAMETER3));
    MORVEK_RETURN_IF_ERROR(requirePointer(clockEnable, VI_ERROR_PARAMETER4));
    MORVEK_RETURN_IF_ERROR(requirePointer(clockSource, VI_ERROR_PARAMETER5));
    const char *portWord = kPortWords[port];
    MORVEK_RETURN_IF_ERROR(queryFlagInto(vi, directionQuery(port), direction));
    MORVEK_RETURN_IF_ERROR(queryFlagInto(vi, CommandText("OUT:CLOC:ENAB? %s", portWord), clockEnable));
    MORVEK_RETURN_IF_ERROR(queryKeywordInto(vi, CommandText("OUT:CLOC:SOUR? %s", portWord), kClockSourceWords, clockSource));
    if (!clockSourceHasPolarity(*clockSource)) return VI_SUCCESS;
    MORVEK_RETURN_IF_ERROR(requirePointer(clockPolarity, VI_ERROR_PARAMETER6));
    return queryKeywordInto(vi, CommandText("OUT:CLOC:POL? %s", portWord), kPolarityWords, clockPolarity);
  });
}

ViStatus morvek_sourceData(ViSession vi, ViInt16 port, ViInt16 data) {
  return morvek::guarded([&]() -> ViStatus {
    MORVEK_RETURN_IF_ERROR(morvek_invalidSession(vi));
    MORVEK_RETURN_IF_ERROR(morvek_invalidIntegerRange(port, 0, kLastPort, VI_ERROR_PARAMETER2));
    MORVEK_RETURN_IF_ERROR(morvek_invalidIntegerRange(data, 0, 255, VI_ERROR_PARAMETER3));
    // Direction, write and error check as one: another holder of the lock
    // would refuse the register write.
    SessionLock lock(vi);
    MORVEK_RETURN_IF_ERROR(lock.take());
    ViInt16 direction = 0;
    MORVEK_RETURN_IF_ERROR(queryFlagInto(vi, directionQuery(port), &direction));
    if (direction == MORVEK_INPUT) return MORVEK_ERROR_WRITE_INPUT_PORT;
    MORVEK_RETURN_IF_ERROR(visa().viOut8(vi, VI_A16_SPACE, dataByteOffset(port), static_cast<ViUInt8>(data & 0xFF)));
    MORVEK_RETURN_IF_ERROR(morvek_checkInstrError(vi));
    return lock.release();
  });
}

ViStatus morvek_readInstrument(ViSession vi, ViInt16 port, ViInt16 *data) {
  return morvek::guarded([&]() -> ViStatus {
    MORVEK_RETURN_IF_ERROR(morvek_invalidSession(vi));
    MORVEK_RETURN_IF_ERROR(morvek_invalidIntegerRange(port, 0, kLastPort, VI_ERROR_PARAMETER2));
    MORVEK_RETURN_IF_ERROR(requirePointer(data, VI_ERROR_PARAMETER3));
    // Read and error check as one: another holder of the lock would refuse
    // the register read.
    SessionLock lock(vi);
    MORVEK_RETURN_IF_ERROR(lock.take());
    ViUInt16 registerValue = 0;
    MORVEK_RETURN_IF_ERROR(visa().viIn16(vi, VI_A16_SPACE, dataRegisterOffset(port), &registerValue));
    *data = static_cast<ViInt16>(portIsHighByte(port) ? (registerValue >> 8) & 0xFF : registerValue & 0xFF);
    MORVEK_RETURN_IF_ERROR(morvek_checkInstrError(vi));
    return lock.release();
  });
}
