// instrument_sequences.cpp - one-call write and read of a port byte: set up
// the port and its register, fire the immediate trigger, move the byte. These
// only chain the exported functions; the statuses of the set-up steps are
// translated to say which step failed.
#include "instrument_keywords.h"

namespace {

// The set-up step's own status is replaced by the sequence's code for it.
ViStatus translateFailure(ViStatus status, ViStatus failureCode) {
  return status < VI_SUCCESS ? failureCode : status;
}

}  // namespace

ViStatus morvek_setupAndWriteData(ViSession vi, ViInt16 port, ViInt16 clockSource,
                                  ViBoolean clockPolarity, ViInt16 data) {
  MORVEK_RETURN_IF_ERROR(translateFailure(
      morvek_configPort(vi, port, MORVEK_OUTPUT, MORVEK_ON, clockSource, clockPolarity),
      MORVEK_ERROR_SET_PORT));
  // The port is an output now, so this sets its output register.
  MORVEK_RETURN_IF_ERROR(translateFailure(
      morvek_configRegister(vi, port, MORVEK_REG_IMM, MORVEK_POLARITY_NORM),
      MORVEK_ERROR_SET_REGISTER));
  MORVEK_RETURN_IF_ERROR(
      translateFailure(morvek_sourceData(vi, port, data), MORVEK_ERROR_OUT_OF_RANGE));
  MORVEK_RETURN_IF_ERROR(morvek_triggerSeqImmediate(vi));
  return VI_SUCCESS;
}

ViStatus morvek_setupAndReadData(ViSession vi, ViInt16 port, ViInt16 clockSource,
                                 ViBoolean clockPolarity, ViInt16 *data) {
  MORVEK_RETURN_IF_ERROR(translateFailure(
      morvek_configPort(vi, port, MORVEK_INPUT, MORVEK_OFF, clockSource, clockPolarity),
      MORVEK_ERROR_SET_PORT));
  // The port is an input now, so this sets its input register.
  MORVEK_RETURN_IF_ERROR(translateFailure(
      morvek_configRegister(vi, port, MORVEK_REG_IMM, MORVEK_POLARITY_NORM),
      MORVEK_ERROR_SET_REGISTER));
  MORVEK_RETURN_IF_ERROR(morvek_triggerSeqImmediate(vi));
  MORVEK_RETURN_IF_ERROR(morvek_readInstrument(vi, port, data));
  return VI_SUCCESS;
}
