// instrument_registers.cpp - source and polarity of a port's data register.
// The caller does not choose the register: an input port's input register or
// an output port's output register is addressed, after asking the module for
// the port's direction.
#include "instrument_keywords.h"

using namespace morvek;

namespace {

// SCPI node of the register that the port's direction selects.
const char *registerNode(ViInt16 direction) { return direction == MORVEK_INPUT ? "INP" : "OUT"; }

// "IMM" and "NONE" have no polarity; "TTLT", "GLOB" and "EXT" have one.
bool registerSourceHasPolarity(ViInt32 source) { return source == MORVEK_REG_TTLT || source == MORVEK_REG_GLOB || source == MORVEK_REG_EXT; }

}  // namespace

ViStatus morvek_configRegister(ViSession vi, ViInt16 port, ViInt16 source, ViBoolean polarity) {
  return morvek::guarded([&]() -> ViStatus {
    MORVEK_RETURN_IF_ERROR(morvek_invalidSession(vi));
    MORVEK_RETURN_IF_ERROR(morvek_invalidIntegerRange(port, 0, kLastPort, VI_ERROR_PARAMETER2));
    MORVEK_RETURN_IF_ERROR(morvek_invalidIntegerRange(source, 0, 4, VI_ERROR_PARAMETER3));
    ViInt16 direction = 0;
    MORVEK_RETURN_IF_ERROR(queryFlagInto(vi, directionQuery(port), &direction));
    const char *node = registerNode(direction);
    const char *portWord = kPortWords[port];
    CommandText text("%s:REG:SOUR %s %s", node, portWord, kRegisterSourceWords[source]);
    if (registerSourceHasPolarity(source)) {
      MORVEK_RETURN_IF_ERROR(morvek_invalidIntegerRange(polarity, 0, 1, VI_ERROR_PARAMETER4));
      text.append(";:%s:REG:POL %s %s", node, portWord, kPolarityWords[polarity]);
    }
    return command(vi, text.c_str());
  });
}

ViStatus morvek_getRegisterStatus(ViSession vi, ViInt16 port, ViInt16 *source, ViBoolean *polarity) {
  return morvek::guarded([&]() -> ViStatus {
    MORVEK_RETURN_IF_ERROR(morvek_invalidSession(vi));
    MORVEK_RETURN_IF_ERROR(morvek_invalidIntegerRange(port, 0, kLastPort, VI_ERROR_PARAMETER2));
    MORVEK_RETURN_IF_ERROR(requirePointer(source, VI_ERROR_PARAMETER3));
    ViInt16 direction = 0;
    MORVEK_RETURN_IF_ERROR(queryFlagInto(vi, directionQuery(port), &direction));
    const char *node = registerNode(direction);
    const char *portWord = kPortWords[port];
    MORVEK_RETURN_IF_ERROR(queryKeywordInto(vi, CommandText("%s:REG:SOUR? %s", node, portWord), kRegisterSourceWords, source));
    // Only "IMM" and "NONE" end the query without a polarity.
    if (*source == MORVEK_REG_IMM || *source == MORVEK_REG_NONE) return VI_SUCCESS;
    MORVEK_RETURN_IF_ERROR(requirePointer(polarity, VI_ERROR_PARAMETER4));
    return queryKeywordInto(vi, CommandText("%s:REG:POL? %s", node, portWord), kPolarityWords, polarity);
  });
}
