// instrument_status.cpp - the IEEE 488.2 status model and the SCPI operation
// status register. Every value travels as SCPI text; the status byte too is
// read with "*STB?", not by a serial poll.
#include <array>

#include "instrument_keywords.h"

using namespace morvek;

namespace {

// Queries of morvek_queryDeviceStatusReg, by register code.
constexpr Keywords<6> kStatusRegisterQueries = {"*STB?", "*ESR?", "*SRE?", "*ESE?", "STAT:OPER:ENAB?", "STAT:OPER:COND?"};
// The largest answer each register can give: the IEEE 488.2 registers are 8
// bits wide; the SCPI operation registers 16, bit 15 always clear.
constexpr std::array<long, 6> kStatusRegisterMaxima = {255, 255, 255, 255, 32767, 32767};

}  // namespace

ViStatus morvek_setStatusMask(ViSession vi, ViInt16 serviceRequestMask, ViInt16 eventStatusMask, ViInt16 operationMask) {
  return morvek::guarded([&]() -> ViStatus {
    MORVEK_RETURN_IF_ERROR(morvek_invalidSession(vi));
    // All three are checked before the first is sent.
    MORVEK_RETURN_IF_ERROR(morvek_invalidIntegerRange(serviceRequestMask, 0, 255, VI_ERROR_PARAMETER2));
    MORVEK_RETURN_IF_ERROR(morvek_invalidIntegerRange(eventStatusMask, 0, 255, VI_ERROR_PARAMETER3));
    MORVEK_RETURN_IF_ERROR(morvek_invalidIntegerRange(operationMask, 0, 255, VI_ERROR_PARAMETER4));
    MORVEK_RETURN_IF_ERROR(command(vi, CommandText("*SRE %d", serviceRequestMask).c_str()));
    MORVEK_RETURN_IF_ERROR(command(vi, CommandText("*ESE %d", eventStatusMask).c_str()));
    return command(vi, CommandText("STAT:OPER:ENAB %d", operationMask).c_str());
  });
}

ViStatus morvek_setOperComplete(ViSession vi) {
  return morvek::guarded([&]() -> ViStatus {
    MORVEK_RETURN_IF_ERROR(morvek_invalidSession(vi));
    return command(vi, "*OPC");
  });
}

ViStatus morvek_getOperComplete(ViSession vi, ViInt16 *complete) {
  return morvek::guarded([&]() -> ViStatus {
    MORVEK_RETURN_IF_ERROR(morvek_invalidSession(vi));
    MORVEK_RETURN_IF_ERROR(requirePointer(complete, VI_ERROR_PARAMETER2));
    return queryFlagInto(vi, CommandText("*OPC?"), complete);
  });
}

ViStatus morvek_clearStatusReg(ViSession vi) {
  return morvek::guarded([&]() -> ViStatus {
    MORVEK_RETURN_IF_ERROR(morvek_invalidSession(vi));
    return command(vi, "*CLS");
  });
}

ViStatus morvek_queryDeviceStatusReg(ViSession vi, ViInt16 registerSelect, ViInt32 *value) {
  return morvek::guarded([&]() -> ViStatus {
    MORVEK_RETURN_IF_ERROR(morvek_invalidSession(vi));
    MORVEK_RETURN_IF_ERROR(morvek_invalidIntegerRange(registerSelect, 0, 5, VI_ERROR_PARAMETER2));
    MORVEK_RETURN_IF_ERROR(requirePointer(value, VI_ERROR_PARAMETER3));
    long answer = 0;
    MORVEK_RETURN_IF_ERROR(queryNumber(vi, kStatusRegisterQueries[registerSelect], 0, kStatusRegisterMaxima[registerSelect], &answer));
    // The driver hands on 8 bits of every register.
    *value = static_cast<ViInt32>(answer & 0xFF);
    return VI_SUCCESS;
  });
}
