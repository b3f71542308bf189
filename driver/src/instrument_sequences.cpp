// instrument_sequences.cpp - one-call write and read of a port byte: set up
// the port and its register, fire the immediate trigger, move the byte. These
// only chain the exported functions; the statuses of the set-up steps are
// translated to say which step failed.
#include "instrument_keywords.h"

namespace {

// The step's own status is replaced by the sequence's code for that step.
ViStatus translateFailure(ViStatus status, ViStatus failureCode) { return status < VI_SUCCESS ? failureCode : status; }

// Makes the port an output with its clock enabled, or an input with its clock
// disabled, and then sets the register that the new direction selects to
// the immediate source.
ViStatus setUpPort(ViSession vi, ViInt16 port, ViBoolean direction, ViInt16 clockSource, ViBoolean clockPolarity) {
  const ViBoolean clockEnable = direction == MORVEK_OUTPUT ? MORVEK_ON : MORVEK_OFF;
  MORVEK_RETURN_IF_ERROR(translateFailure(morvek_configPort(vi, port, direction, clockEnable, clockSource, clockPolarity), MORVEK_ERROR_SET_PORT));
  return translateFailure(morvek_configRegister(vi, port, MORVEK_REG_IMM, MORVEK_POLARITY_NORM), MORVEK_ERROR_SET_REGISTER);
}

}  // namespace

ViStatus morvek_setupAndWriteData(ViSession vi, ViInt16 port, ViInt16 clockSource, ViBoolean clockPolarity, ViInt16 data) {
  return morvek::guarded([&]() -> ViStatus {
    MORVEK_RETURN_IF_ERROR(setUpPort(vi, port, MORVEK_OUTPUT, clockSource, clockPolarity));
    // Whatever makes the write fail, the caller is told the data was refused.
    MORVEK_RETURN_IF_ERROR(translateFailure(morvek_sourceData(vi, port, data), MORVEK_ERROR_OUT_OF_RANGE));
    // Unlike the set-up steps, the trigger's own status is returned.
    MORVEK_RETURN_IF_ERROR(morvek_triggerSeqImmediate(vi));
    return VI_SUCCESS;
  });
}

ViStatus morvek_setupAndReadData(ViSession vi, ViInt16 port, ViInt16 clockSource, ViBoolean clockPolarity, ViInt16 *data) {
  return morvek::guarded([&]() -> ViStatus {
    MORVEK_RETURN_IF_ERROR(setUpPort(vi, port, MORVEK_INPUT, clockSource, clockPolarity));
    // Trigger first, then read: the reverse of the write sequence.
    MORVEK_RETURN_IF_ERROR(morvek_triggerSeqImmediate(vi));
    MORVEK_RETURN_IF_ERROR(morvek_readInstrument(vi, port, data));
    return VI_SUCCESS;
  });
}
