// instrument_interrupts.cpp - the module's one interrupt source and the
// transition it fires on. The driver only configures; it never waits for an
// interrupt.
#include "instrument_keywords.h"

using namespace morvek;

ViStatus morvek_configInterrupt(ViSession vi, ViInt16 source, ViBoolean edge) {
  return morvek::guarded([&]() -> ViStatus {
    MORVEK_RETURN_IF_ERROR(morvek_invalidSession(vi));
    MORVEK_RETURN_IF_ERROR(morvek_invalidIntegerRange(source, 0, 7, VI_ERROR_PARAMETER2));
    MORVEK_RETURN_IF_ERROR(command(vi, CommandText("STAT:INT:ENAB %s", kInterruptSourceWords[source]).c_str()));
    if (source == MORVEK_INTERRUPT_NONE) return VI_SUCCESS;
    // The source stays selected when the edge is refused.
    MORVEK_RETURN_IF_ERROR(morvek_invalidIntegerRange(edge, 0, 1, VI_ERROR_PARAMETER3));
    // The transition filters are independent and PTR is on after a reset, so
    // the other filter is switched off in the same command: otherwise a negative
    // edge would leave the module firing on both and reading back as positive.
    return command(vi, edge == MORVEK_EDGE_POSITIVE ? "STAT:INT:PTR ON;:STAT:INT:NTR OFF" : "STAT:INT:NTR ON;:STAT:INT:PTR OFF");
  });
}

ViStatus morvek_getInterruptStatus(ViSession vi, ViInt16 *source, ViBoolean *edge) {
  return morvek::guarded([&]() -> ViStatus {
    MORVEK_RETURN_IF_ERROR(morvek_invalidSession(vi));
    MORVEK_RETURN_IF_ERROR(requirePointer(source, VI_ERROR_PARAMETER2));
    MORVEK_RETURN_IF_ERROR(queryKeywordInto(vi, CommandText("STAT:INT:ENAB?"), kInterruptSourceWords, source));
    if (*source == MORVEK_INTERRUPT_NONE) return VI_SUCCESS;
    MORVEK_RETURN_IF_ERROR(requirePointer(edge, VI_ERROR_PARAMETER3));
    ViInt16 positiveTransition = 0;
    MORVEK_RETURN_IF_ERROR(queryFlagInto(vi, CommandText("STAT:INT:PTR?"), &positiveTransition));
    *edge = positiveTransition != 0 ? MORVEK_EDGE_POSITIVE : MORVEK_EDGE_NEGATIVE;
    return VI_SUCCESS;
  });
}
