/*
 * Morvek.h - instrument driver for the KD2700 VXIbus digital I/O module.
 *
 * Public interface of libMorvek_32. Usable from C and C++. Every function
 * returns a ViStatus: VI_SUCCESS (0), a positive completion code, or a
 * negative error (a VISA status passed through, a VI_ERROR_PARAMETERn for
 * argument n counting the session as 1, or one of the MORVEK_ERROR_* codes
 * below). Text results go into arrays that the caller supplies.
 */
#ifndef MORVEK_H
#define MORVEK_H

/* The VISA types and every completion and error code the functions return.
 * Installed, these headers live in the driver's own directory beside this
 * one (include/morvek32/), so that they never stand in for a VISA vendor's
 * visa.h in a shared include directory. */
#include "morvek32/visa.h"
#include "morvek32/vpptype.h"

#if defined(__cplusplus)
extern "C" {
#endif

#if defined(MORVEK_BUILDING_LIBRARY)
#define MORVEK_API __attribute__((visibility("default")))
#else
#define MORVEK_API
#endif

/* VXI identity of the KD2700: 12-bit manufacturer id and model code. */
#define MORVEK_MANF_ID 0xD27
#define MORVEK_MODEL_CODE 258

/* Sizes of the caller's buffers. */
#define MORVEK_RESPONSE_BUFFER_SIZE 1025 /* answers: 1024 characters and a terminator */
#define MORVEK_MESSAGE_BUFFER_SIZE 256   /* morvek_error_message */
#define MORVEK_MAX_MODULES 256           /* entries of the morvek_scanChassis tables */
#define MORVEK_LOG_FILE_NAME_MAX 120     /* characters of a command log file name */

/* ---- Driver status codes ---------------------------------------------- */

#define MORVEK_ERROR_INVALID_MANF_ID (VI_INSTR_ERROR_OFFSET + 0x000)
#define MORVEK_ERROR_INVALID_MODEL_CODE (VI_INSTR_ERROR_OFFSET + 0x001)
#define MORVEK_ERROR_READ_OUTPUT_PORT (VI_INSTR_ERROR_OFFSET + 0x002)
#define MORVEK_ERROR_WRITE_INPUT_PORT (VI_INSTR_ERROR_OFFSET + 0x003)
#define MORVEK_ERROR_LOG_OPEN (VI_INSTR_ERROR_OFFSET + 0x004)
#define MORVEK_ERROR_LOG_CLOSE (VI_INSTR_ERROR_OFFSET + 0x005)
#define MORVEK_ERROR_DOR_TIMEOUT (VI_INSTR_ERROR_OFFSET + 0x006)
#define MORVEK_ERROR_NOT_READY (VI_INSTR_ERROR_OFFSET + 0x007)
#define MORVEK_ERROR_LOW_RESOURCES (VI_INSTR_ERROR_OFFSET + 0x008)
#define MORVEK_ERROR_LOG_EOF (VI_INSTR_ERROR_OFFSET + 0x009)
#define MORVEK_ERROR_INSTR_ERROR (VI_INSTR_ERROR_OFFSET + 0x010)
#define MORVEK_ERROR_UNSUCCESSFUL_WRITE (VI_INSTR_ERROR_OFFSET + 0x011)
#define MORVEK_ERROR_SET_PORT (VI_INSTR_ERROR_OFFSET + 0x012)
#define MORVEK_ERROR_SET_REGISTER (VI_INSTR_ERROR_OFFSET + 0x013)
#define MORVEK_ERROR_INVALID_RESPONSE (VI_INSTR_ERROR_OFFSET + 0x014)
#define MORVEK_ERROR_OUT_OF_RANGE (VI_INSTR_ERROR_OFFSET + 0x015)

/* ---- Keyword codes ------------------------------------------------------ */

/* Port direction (morvek_configPort) and on/off states. */
#define MORVEK_INPUT 0
#define MORVEK_OUTPUT 1
#define MORVEK_OFF 0
#define MORVEK_ON 1

/* Clock source of a port: "IMM", "TTLT", "GLOB", "NONE". */
#define MORVEK_CLOCK_IMM 0
#define MORVEK_CLOCK_TTLT 1
#define MORVEK_CLOCK_GLOB 2
#define MORVEK_CLOCK_NONE 3

/* Polarity of clocks, registers and TRIGOUT: "NORM", "INV". */
#define MORVEK_POLARITY_NORM 0
#define MORVEK_POLARITY_INV 1

/* Register source: "IMM", "TTLT", "GLOB", "NONE", "EXT". */
#define MORVEK_REG_IMM 0
#define MORVEK_REG_TTLT 1
#define MORVEK_REG_GLOB 2
#define MORVEK_REG_NONE 3
#define MORVEK_REG_EXT 4

/* TRIGOUT source: 0..5 "EXT 0".."EXT 5", then "IMM", "NONE". */
#define MORVEK_TRIGOUT_IMM 6
#define MORVEK_TRIGOUT_NONE 7

/* Interrupt source: 0..5 "EXT 0".."EXT 5", then "GLOB", "NONE"; edges. */
#define MORVEK_INTERRUPT_GLOB 6
#define MORVEK_INTERRUPT_NONE 7
#define MORVEK_EDGE_POSITIVE 0
#define MORVEK_EDGE_NEGATIVE 1

/* Registers of morvek_queryDeviceStatusReg. */
#define MORVEK_REG_STB 0      /* "*STB?" */
#define MORVEK_REG_ESR 1      /* "*ESR?" */
#define MORVEK_REG_SRE 2      /* "*SRE?" */
#define MORVEK_REG_ESE 3      /* "*ESE?" */
#define MORVEK_REG_OPER_ENAB 4 /* "STAT:OPER:ENAB?" */
#define MORVEK_REG_OPER_COND 5 /* "STAT:OPER:COND?" */

/* ---- Sessions ------------------------------------------------------------ */

MORVEK_API ViStatus morvek_init(ViConstRsrc resourceName, ViBoolean idQuery, ViBoolean resetDevice,
                                ViPSession vi);
MORVEK_API ViStatus morvek_reset(ViSession vi);
/* Ends a session of morvek_init together with the VISA resource manager that
 * morvek_init opened for it; pass no session that was opened otherwise. */
MORVEK_API ViStatus morvek_close(ViSession vi);

/* ---- Utility ------------------------------------------------------------- */

MORVEK_API ViStatus morvek_self_test(ViSession vi, ViInt16 *testResult, ViChar testMessage[]);
MORVEK_API ViStatus morvek_selfTest(ViSession vi, ViInt16 *testResult, ViChar testMessage[]);
MORVEK_API ViStatus morvek_error_query(ViSession vi, ViInt32 *errorCode, ViChar errorMessage[]);
MORVEK_API ViStatus morvek_errorQuery(ViSession vi, ViInt32 *errorCode, ViChar errorMessage[]);
MORVEK_API ViStatus morvek_revision_query(ViSession vi, ViChar driverRevision[],
                                          ViChar instrumentRevision[]);
MORVEK_API ViStatus morvek_revisionQuery(ViSession vi, ViChar driverRevision[],
                                         ViChar instrumentRevision[]);
MORVEK_API ViStatus morvek_directIO(ViSession vi, ViConstString command, ViChar response[]);

/* ---- Messages ------------------------------------------------------------ */

MORVEK_API ViStatus morvek_error_message(ViSession vi, ViStatus statusCode, ViChar message[]);
MORVEK_API ViStatus morvek_errorMessage(ViSession vi, ViStatus statusCode, ViChar message[]);

/* ---- Chassis scan and command log --------------------------------------- */

/* Tables hold MORVEK_MAX_MODULES entries; the scan never writes more. */
MORVEK_API ViStatus morvek_scanChassis(ViInt16 logicalAddresses[], ViInt16 slots[],
                                       ViUInt16 interfaceNumbers[], ViInt16 *moduleCount,
                                       ViInt16 *interfaceType);
/* disableLog 0 switches the log on into fileName, 1 switches it off. */
MORVEK_API ViStatus morvek_enableDisableSCPILog(ViBoolean disableLog, ViConstString fileName);

/* ---- Ports --------------------------------------------------------------- */

MORVEK_API ViStatus morvek_configPort(ViSession vi, ViInt16 port, ViBoolean direction,
                                      ViBoolean clockEnable, ViInt16 clockSource,
                                      ViBoolean clockPolarity);
MORVEK_API ViStatus morvek_getPortParameters(ViSession vi, ViInt16 port, ViBoolean *direction,
                                             ViBoolean *clockEnable, ViInt16 *clockSource,
                                             ViBoolean *clockPolarity);
MORVEK_API ViStatus morvek_sourceData(ViSession vi, ViInt16 port, ViInt16 data);
MORVEK_API ViStatus morvek_readInstrument(ViSession vi, ViInt16 port, ViInt16 *data);
MORVEK_API ViStatus morvek_setupAndWriteData(ViSession vi, ViInt16 port, ViInt16 clockSource,
                                             ViBoolean clockPolarity, ViInt16 data);
MORVEK_API ViStatus morvek_setupAndReadData(ViSession vi, ViInt16 port, ViInt16 clockSource,
                                            ViBoolean clockPolarity, ViInt16 *data);

/* ---- Triggers ------------------------------------------------------------ */

MORVEK_API ViStatus morvek_configTRIGIN(ViSession vi, ViBoolean state, ViInt16 line);
MORVEK_API ViStatus morvek_configTRIGOUT(ViSession vi, ViBoolean state, ViBoolean polarity,
                                         ViInt16 line, ViInt16 source);
MORVEK_API ViStatus morvek_getTRIGINStatus(ViSession vi, ViBoolean *state, ViInt16 *line);
MORVEK_API ViStatus morvek_getTRIGOUTStatus(ViSession vi, ViBoolean *state, ViBoolean *polarity,
                                            ViInt16 *line, ViInt16 *source);
MORVEK_API ViStatus morvek_triggerEdge(ViSession vi, ViBoolean edge);
MORVEK_API ViStatus morvek_triggerSeqImmediate(ViSession vi);

/* ---- Registers and interrupts ------------------------------------------- */

MORVEK_API ViStatus morvek_configRegister(ViSession vi, ViInt16 port, ViInt16 source,
                                          ViBoolean polarity);
MORVEK_API ViStatus morvek_getRegisterStatus(ViSession vi, ViInt16 port, ViInt16 *source,
                                             ViBoolean *polarity);
MORVEK_API ViStatus morvek_configInterrupt(ViSession vi, ViInt16 source, ViBoolean edge);
MORVEK_API ViStatus morvek_getInterruptStatus(ViSession vi, ViInt16 *source, ViBoolean *edge);

/* ---- Status reporting ---------------------------------------------------- */

MORVEK_API ViStatus morvek_setStatusMask(ViSession vi, ViInt16 serviceRequestMask,
                                         ViInt16 eventStatusMask, ViInt16 operationMask);
MORVEK_API ViStatus morvek_setOperComplete(ViSession vi);
MORVEK_API ViStatus morvek_getOperComplete(ViSession vi, ViInt16 *complete);
MORVEK_API ViStatus morvek_clearStatusReg(ViSession vi);
MORVEK_API ViStatus morvek_queryDeviceStatusReg(ViSession vi, ViInt16 registerSelect,
                                                ViInt32 *value);

#if defined(__cplusplus)
}
#endif

#endif /* MORVEK_H */
