// instrument_triggers.cpp - the trigger input and output and their ties to the
// eight TTL trigger lines of the backplane.
#include "instrument_keywords.h"

using namespace morvek;

namespace {

// The TRIGOUT polarity applies only to the external sources "EXT 0".."EXT 5".
bool trigoutSourceHasPolarity(ViInt32 source) { return source >= 0 && source <= 5; }

}  // namespace

// line counts only when state is on; when switching off it is neither checked nor sent, so any
// value passes.
ViStatus morvek_configTRIGIN(ViSession vi, ViBoolean state, ViInt16 line) {
  return morvek::guarded([&]() -> ViStatus {
    MORVEK_RETURN_IF_ERROR(morvek_invalidSession(vi));
    MORVEK_RETURN_IF_ERROR(morvek_invalidIntegerRange(state, 0, 1, VI_ERROR_PARAMETER2));
    // Only builds the text. Nothing is sent until the end, so a refused line leaves the module's
    // trigger input as it was.
    CommandText text("INP:TTLT:STATE %s", kOffOnWords[state]);
    if (state == MORVEK_ON) {
      MORVEK_RETURN_IF_ERROR(morvek_invalidIntegerRange(line, 0, 7, VI_ERROR_PARAMETER3));
      text.append(";:INP:TTLT %s", kTriggerLineWords[line]);
    }
    return command(vi, text.c_str());
  });
}

// Collects all settings in one message and sends it once, after the last check. With state off,
// the other three arguments are ignored.
ViStatus morvek_configTRIGOUT(ViSession vi, ViBoolean state, ViBoolean polarity, ViInt16 line, ViInt16 source) {
  return morvek::guarded([&]() -> ViStatus {
    MORVEK_RETURN_IF_ERROR(morvek_invalidSession(vi));
    MORVEK_RETURN_IF_ERROR(morvek_invalidIntegerRange(state, 0, 1, VI_ERROR_PARAMETER2));
    CommandText text("OUT:TTLT:STATE %s", kOffOnWords[state]);
    if (state == MORVEK_ON) {
      // The polarity is checked last: whether it matters depends on the source.
      MORVEK_RETURN_IF_ERROR(morvek_invalidIntegerRange(line, 0, 7, VI_ERROR_PARAMETER4));
      // Source codes 0 to 7 index the keyword table, but only 0 to 5 go on to the polarity; 6 and
      // 7 are sent without one.
      MORVEK_RETURN_IF_ERROR(morvek_invalidIntegerRange(source, 0, 7, VI_ERROR_PARAMETER5));
      text.append(";:OUT:TTLT %s;:OUT:TTLT:SOUR %s", kTriggerLineWords[line], kTrigoutSourceWords[source]);
      if (trigoutSourceHasPolarity(source)) {
        // With source 3 a polarity of 2 is refused and nothing is sent, not even the state; with
        // source 6 the same polarity goes unnoticed.
        MORVEK_RETURN_IF_ERROR(morvek_invalidIntegerRange(polarity, 0, 1, VI_ERROR_PARAMETER3));
        text.append(";:OUT:TTLT:POL %s", kPolarityWords[polarity]);
      }
    }
    return command(vi, text.c_str());
  });
}

ViStatus morvek_getTRIGINStatus(ViSession vi, ViBoolean *state, ViInt16 *line) {
  return morvek::guarded([&]() -> ViStatus {
    MORVEK_RETURN_IF_ERROR(morvek_invalidSession(vi));
    MORVEK_RETURN_IF_ERROR(requirePointer(state, VI_ERROR_PARAMETER2));
    MORVEK_RETURN_IF_ERROR(queryFlagInto(vi, CommandText("INP:TTLT:STATE?"), state));
    if (*state != MORVEK_ON) return VI_SUCCESS;
    MORVEK_RETURN_IF_ERROR(requirePointer(line, VI_ERROR_PARAMETER3));
    return queryNumberInto(vi, CommandText("INP:TTLT?"), 0, kLastTriggerLine, line);
  });
}

ViStatus morvek_getTRIGOUTStatus(ViSession vi, ViBoolean *state, ViBoolean *polarity, ViInt16 *line, ViInt16 *source) {
  return morvek::guarded([&]() -> ViStatus {
    MORVEK_RETURN_IF_ERROR(morvek_invalidSession(vi));
    MORVEK_RETURN_IF_ERROR(requirePointer(state, VI_ERROR_PARAMETER2));
    MORVEK_RETURN_IF_ERROR(queryFlagInto(vi, CommandText("OUT:TTLT:STATE?"), state));
    if (*state != MORVEK_ON) return VI_SUCCESS;
    MORVEK_RETURN_IF_ERROR(requirePointer(line, VI_ERROR_PARAMETER4));
    MORVEK_RETURN_IF_ERROR(requirePointer(source, VI_ERROR_PARAMETER5));
    MORVEK_RETURN_IF_ERROR(queryNumberInto(vi, CommandText("OUT:TTLT?"), 0, kLastTriggerLine, line));
    MORVEK_RETURN_IF_ERROR(queryKeywordInto(vi, CommandText("OUT:TTLT:SOUR?"), kTrigoutSourceWords, source));
    if (*source == MORVEK_TRIGOUT_IMM || *source == MORVEK_TRIGOUT_NONE) return VI_SUCCESS;
    MORVEK_RETURN_IF_ERROR(requirePointer(polarity, VI_ERROR_PARAMETER3));
    return queryKeywordInto(vi, CommandText("OUT:TTLT:POL?"), kPolarityWords, polarity);
  });
}

// Sends the same polarity command as morvek_configTRIGOUT, but on its own: neither the output's
// state nor its source is looked at first.
ViStatus morvek_triggerEdge(ViSession vi, ViBoolean edge) {
  return morvek::guarded([&]() -> ViStatus {
    MORVEK_RETURN_IF_ERROR(morvek_invalidSession(vi));
    MORVEK_RETURN_IF_ERROR(morvek_invalidIntegerRange(edge, 0, 1, VI_ERROR_PARAMETER2));
    return command(vi, CommandText("OUT:TTLT:POL %s", kPolarityWords[edge]).c_str());
  });
}

// Also the trigger step of the one-call sequences: morvek_setupAndWriteData fires it after the
// byte is written, morvek_setupAndReadData before the byte is read. Both pass a failure on
// unchanged.
ViStatus morvek_triggerSeqImmediate(ViSession vi) {
  return morvek::guarded([&]() -> ViStatus {
    MORVEK_RETURN_IF_ERROR(morvek_invalidSession(vi));
    return command(vi, "TRIG:SEQ:IMM");
  });
}
