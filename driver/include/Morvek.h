/**
 * @file Morvek.h
 * Instrument driver for the KD2700 VXIbus digital I/O module.
 *
 * Public interface of libMorvek_32. Usable from C and C++. Every function
 * returns a ViStatus: VI_SUCCESS (0), a positive completion code, or a
 * negative error (a VISA status passed through, a VI_ERROR_PARAMETERn for
 * argument n counting the session as 1, or one of the MORVEK_ERROR_* codes
 * below). Text results go into arrays that the caller supplies.
 *
 * Every function checks the session first (VI_NULL gives VI_ERROR_INV_SESSION;
 * a handle that VISA does not know is refused by VISA on first use), then its
 * arguments in argument order, and returns the first negative status it meets
 * without retrying or undoing earlier steps. Integer arguments are compared as
 * signed 16-bit values, so a ViBoolean of 0xFFFF counts as -1. A session is used
 * by one thread at a time; the driver keeps no copy of the module's settings,
 * and every query asks the module again. Nothing throws across this interface:
 * memory that runs out inside a call gives VI_ERROR_ALLOC, anything else
 * unforeseen VI_ERROR_SYSTEM_ERROR.
 *
 * @anchor morvek_exchange_statuses
 * @par Statuses of every exchange with the module
 * Each command is followed by a read of the module's event status register
 * ("*ESR?"); a query's answer is read before that check. Any step can end the
 * call with:
 * - MORVEK_ERROR_NOT_READY: the module did not become ready to take or give
 *   data within the 10-second readiness limit (a read can take up to about 20 s);
 * - MORVEK_ERROR_UNSUCCESSFUL_WRITE: VISA wrote fewer bytes than asked;
 * - MORVEK_ERROR_INSTR_ERROR: the module flagged a query, execution or command
 *   error (event status bits 0x34); the details are in its error queue
 *   (morvek_error_query());
 * - MORVEK_ERROR_LOG_OPEN, MORVEK_ERROR_LOW_RESOURCES, MORVEK_ERROR_LOG_CLOSE:
 *   the command reached the module but could not be appended to the command
 *   log (morvek_enableDisableSCPILog()); the exchange was completed all the
 *   same (the answer read, the error check run), and an error of the exchange
 *   itself is reported in its place;
 * - the status of a failed VISA write or read, unchanged; a session that VISA
 *   does not know (closed, or never opened) gives VI_ERROR_INV_OBJECT (the code
 *   of VI_ERROR_INV_SESSION), an unbound VISA library VI_ERROR_LIBRARY_NFOUND
 *   and memory that ran out VI_ERROR_ALLOC, each at the first register read
 *   rather than after the readiness limit: only a register read that fails
 *   with VI_ERROR_BERR, VI_ERROR_IO, VI_ERROR_TMO, VI_ERROR_RSRC_BUSY or
 *   VI_ERROR_RSRC_LOCKED counts as "not ready yet";
 * - VI_ERROR_TMO from viLock(): each exchange holds an exclusive VISA lock on
 *   the session (nested with one the caller holds), and another session or
 *   program kept the module locked through the 10-second wait; nothing was sent;
 * - MORVEK_ERROR_INVALID_RESPONSE (query functions): the answer is none the
 *   setting can have (a number out of its range or none at all, a word of no
 *   table, an 8-bit register above 255); the output is left unwritten. Only
 *   morvek_self_test() keeps the low 8 bits of any answer.
 */
#ifndef MORVEK_H
#define MORVEK_H

/* The VISA types and every completion and error code the functions return.
 * Installed, these headers live in the driver's own directory beside this
 * one (include/morvek32/), so that they never stand in for a VISA vendor's
 * visa.h in a shared include directory. A program that includes its VISA
 * vendor's visa.h and vpptype.h before this header keeps the vendor's
 * declarations: these headers then stand aside. */
#include "morvek32/visa.h"
#include "morvek32/vpptype.h"

#if defined(__cplusplus)
extern "C" {
#endif

/** Marks the exported functions; the library builds with MORVEK_BUILDING_LIBRARY.
 * On Windows they are _VI_FUNC (__stdcall in the 32-bit framework), exported
 * under their plain names by the DLL's module definition. */
#if defined(_WIN32)
#define MORVEK_API _VI_FUNC
#elif defined(MORVEK_BUILDING_LIBRARY)
#define MORVEK_API __attribute__((visibility("default")))
#else
#define MORVEK_API
#endif

/** @name Identity
 * VXI identity of the KD2700: 12-bit manufacturer id and model code.
 * @{ */
#define MORVEK_MANF_ID 0xD27  /**< 12-bit VXI manufacturer id that the identity check of morvek_init() expects */
#define MORVEK_MODEL_CODE 258 /**< VXI model code of the KD2700 (12 bits in the identity check, all 16 in the chassis scan) */
/** @} */

/** @name Sizes of the caller's buffers
 * @{ */
#define MORVEK_RESPONSE_BUFFER_SIZE 1025 /**< answers: 1024 characters and a terminator */
#define MORVEK_MESSAGE_BUFFER_SIZE 256   /**< characters of the morvek_error_message() text */
#define MORVEK_MAX_MODULES 256           /**< entries of the morvek_scanChassis tables */
#define MORVEK_LOG_FILE_NAME_MAX 120     /**< characters of a command log file name */
/** @} */

/** @name Driver status codes
 * Errors of the driver's own, in the instrument-specific block; morvek_error_message() gives their texts.
 * @{ */
#define MORVEK_ERROR_INVALID_MANF_ID (VI_INSTR_ERROR_OFFSET + 0x000)    /**< morvek_init(): the module is of another maker */
#define MORVEK_ERROR_INVALID_MODEL_CODE (VI_INSTR_ERROR_OFFSET + 0x001) /**< morvek_init(): the module is not a KD2700 */
#define MORVEK_ERROR_READ_OUTPUT_PORT (VI_INSTR_ERROR_OFFSET + 0x002)   /**< defined for callers; no function returns it */
#define MORVEK_ERROR_WRITE_INPUT_PORT (VI_INSTR_ERROR_OFFSET + 0x003)   /**< morvek_sourceData(): the port is an input */
#define MORVEK_ERROR_LOG_OPEN (VI_INSTR_ERROR_OFFSET + 0x004)           /**< the command log file cannot be opened */
#define MORVEK_ERROR_LOG_CLOSE (VI_INSTR_ERROR_OFFSET + 0x005)          /**< the command log file cannot be closed */
#define MORVEK_ERROR_DOR_TIMEOUT (VI_INSTR_ERROR_OFFSET + 0x006)        /**< defined for callers; a read that times out gives MORVEK_ERROR_NOT_READY */
#define MORVEK_ERROR_NOT_READY (VI_INSTR_ERROR_OFFSET + 0x007)          /**< the module did not become ready for a transfer within 10 seconds */
#define MORVEK_ERROR_LOW_RESOURCES (VI_INSTR_ERROR_OFFSET + 0x008)      /**< no memory for a command log line */
#define MORVEK_ERROR_LOG_EOF (VI_INSTR_ERROR_OFFSET + 0x009)            /**< a command log line could not be written */
#define MORVEK_ERROR_INSTR_ERROR (VI_INSTR_ERROR_OFFSET + 0x010)        /**< the module flagged a query, execution or command error (event status bits 0x34) */
#define MORVEK_ERROR_UNSUCCESSFUL_WRITE (VI_INSTR_ERROR_OFFSET + 0x011) /**< VISA wrote fewer bytes of a command than asked */
#define MORVEK_ERROR_SET_PORT (VI_INSTR_ERROR_OFFSET + 0x012)           /**< the port set-up of morvek_setupAndWriteData() or morvek_setupAndReadData() failed */
#define MORVEK_ERROR_SET_REGISTER (VI_INSTR_ERROR_OFFSET + 0x013)       /**< the register set-up of morvek_setupAndWriteData() or morvek_setupAndReadData() failed */
#define MORVEK_ERROR_INVALID_RESPONSE (VI_INSTR_ERROR_OFFSET + 0x014)   /**< an answer no setting allows: an empty identification, a number out of range, a word of no table */
#define MORVEK_ERROR_OUT_OF_RANGE (VI_INSTR_ERROR_OFFSET + 0x015)       /**< the write of morvek_setupAndWriteData() failed */
/** @} */

/* ---- Keyword codes ------------------------------------------------------ */

/** @name Port direction and on/off states
 * Port direction (morvek_configPort()) and the states of clocks and trigger lines.
 * @{ */
#define MORVEK_INPUT 0  /**< input port (direction "OFF") */
#define MORVEK_OUTPUT 1 /**< output port: the port drives its data lines (direction "ON") */
#define MORVEK_OFF 0    /**< "OFF" */
#define MORVEK_ON 1     /**< "ON" */
/** @} */

/** @name Clock source of a port
 * "IMM", "TTLT", "GLOB", "NONE".
 * @{ */
#define MORVEK_CLOCK_IMM 0  /**< "IMM": immediate */
#define MORVEK_CLOCK_TTLT 1 /**< "TTLT": a TTL trigger line; has a polarity */
#define MORVEK_CLOCK_GLOB 2 /**< "GLOB": the global clock; has a polarity */
#define MORVEK_CLOCK_NONE 3 /**< "NONE": no clock */
/** @} */

/** @name Polarity
 * Of clocks, registers and TRIGOUT: "NORM", "INV".
 * @{ */
#define MORVEK_POLARITY_NORM 0 /**< "NORM": normal */
#define MORVEK_POLARITY_INV 1  /**< "INV": inverted */
/** @} */

/** @name Register source
 * "IMM", "TTLT", "GLOB", "NONE", "EXT".
 * @{ */
#define MORVEK_REG_IMM 0  /**< "IMM": immediate */
#define MORVEK_REG_TTLT 1 /**< "TTLT": a TTL trigger line; has a polarity */
#define MORVEK_REG_GLOB 2 /**< "GLOB": the global clock; has a polarity */
#define MORVEK_REG_NONE 3 /**< "NONE": no source */
#define MORVEK_REG_EXT 4  /**< "EXT": external; has a polarity */
/** @} */

/** @name TRIGOUT source
 * 0..5 "EXT 0".."EXT 5", then "IMM", "NONE".
 * @{ */
#define MORVEK_TRIGOUT_IMM 6  /**< "IMM": immediate; no polarity */
#define MORVEK_TRIGOUT_NONE 7 /**< "NONE": no source; no polarity */
/** @} */

/** @name Interrupt source and edge
 * 0..5 "EXT 0".."EXT 5", then "GLOB", "NONE"; the transition it fires on.
 * @{ */
#define MORVEK_INTERRUPT_GLOB 6 /**< "GLOB": the global clock */
#define MORVEK_INTERRUPT_NONE 7 /**< "NONE": no interrupt; no edge */
#define MORVEK_EDGE_POSITIVE 0  /**< fires on the rising transition */
#define MORVEK_EDGE_NEGATIVE 1  /**< fires on the falling transition */
/** @} */

/** @name Status registers
 * Registers of morvek_queryDeviceStatusReg().
 * @{ */
#define MORVEK_REG_STB 0       /**< "*STB?" */
#define MORVEK_REG_ESR 1       /**< "*ESR?" */
#define MORVEK_REG_SRE 2       /**< "*SRE?" */
#define MORVEK_REG_ESE 3       /**< "*ESE?" */
#define MORVEK_REG_OPER_ENAB 4 /**< "STAT:OPER:ENAB?" */
#define MORVEK_REG_OPER_COND 5 /**< "STAT:OPER:COND?" */
/** @} */

/* ---- Sessions ------------------------------------------------------------ */

/**
 * Opens a session to a KD2700, optionally checks that it is one and resets it.
 *
 * Opens a VISA resource manager of its own for the session, opens the
 * resource, sets its VISA time-out to VI_TMO_INFINITE (the driver's own
 * 10-second readiness limits bound every transfer), runs the identity check
 * and the reset if asked, and always ends with a device clear (viClear).
 *
 * @param[in] resourceName VISA resource name of the module, "VXI%d::%d::INSTR"
 *            or "GPIB-VXI%d::%d::INSTR" (interface number, logical address,
 *            as listed by morvek_scanChassis()). Null or empty: VI_ERROR_PARAMETER1.
 * @param[in] idQuery 1 checks the identity: the low 12 bits of the manufacturer
 *            id must be MORVEK_MANF_ID and those of the model code
 *            MORVEK_MODEL_CODE; 0 skips the check. Any other value:
 *            VI_ERROR_PARAMETER2 (checked before @p resetDevice).
 * @param[in] resetDevice 1 sends "*RST" and checks the module's event status
 *            register; 0 does not. Any other value: VI_ERROR_PARAMETER3.
 * @param[out] vi Receives the session. Null: VI_ERROR_PARAMETER4. Not written when
 *            an argument is refused or no resource manager can be opened; set
 *            to VI_NULL on every later failure, after the session has been closed.
 *
 * @retval VI_SUCCESS *vi holds the open session; end it with morvek_close().
 * @retval VI_ERROR_PARAMETER1 ... VI_ERROR_PARAMETER4 see the arguments; nothing was opened.
 * @retval MORVEK_ERROR_INVALID_MANF_ID the module is of another maker (checked first).
 * @retval MORVEK_ERROR_INVALID_MODEL_CODE the module is not a KD2700.
 * @return Otherwise a status of the reset exchange (see @ref morvek_exchange_statuses "above")
 *         or the VISA status of the failed open, attribute access or device clear,
 *         VI_ERROR_LIBRARY_NFOUND among them.
 */
MORVEK_API ViStatus morvek_init(ViConstRsrc resourceName, ViBoolean idQuery, ViBoolean resetDevice, ViPSession vi);
/**
 * Resets the module: sends "*RST" and then checks its event status register.
 *
 * Unlike morvek_init(), no device clear follows.
 *
 * @param[in] vi Session of morvek_init(); VI_NULL gives VI_ERROR_INV_SESSION.
 *
 * @retval VI_SUCCESS the module accepted the reset and reported no error.
 * @return Otherwise VI_ERROR_INV_SESSION or a status of the exchange (see
 *         @ref morvek_exchange_statuses "above").
 */
MORVEK_API ViStatus morvek_reset(ViSession vi);
/**
 * Ends a session of morvek_init() together with the VISA resource manager that
 * morvek_init() opened for it; pass no session that was opened otherwise.
 *
 * The command log setting (morvek_enableDisableSCPILog()) is not touched.
 * The handle means nothing afterwards.
 *
 * @param[in] vi Session of morvek_init(); VI_NULL gives VI_ERROR_INV_SESSION.
 *
 * @retval VI_SUCCESS the session and its resource manager are closed.
 * @retval VI_ERROR_INV_SESSION @p vi is VI_NULL.
 * @retval VI_ERROR_CLOSING_FAILED VISA refused to close the session (a handle
 *         closed before, for one); VISA's own status is not passed on.
 */
MORVEK_API ViStatus morvek_close(ViSession vi);

/* ---- Utility ------------------------------------------------------------- */

/**
 * Runs the module's self-test ("*TST?") and reports its outcome.
 *
 * The module needs 5 seconds before it answers, so the call lasts at least
 * that long. A failed self-test is not a failure of the call: its outcome is in
 * the outputs, which are written only when the call returns VI_SUCCESS.
 *
 * @param[in] vi Session of morvek_init(); VI_NULL gives VI_ERROR_INV_SESSION.
 * @param[out] testResult Receives the low 8 bits of the module's answer, 0 to
 *            255; 0 means the test passed. Null: VI_ERROR_PARAMETER2.
 * @param[out] testMessage Receives "PASSED" for result 0, "FAILED" otherwise;
 *            7 characters suffice. Null: VI_ERROR_PARAMETER3.
 *
 * @retval VI_SUCCESS the outputs hold the outcome.
 * @return Otherwise VI_ERROR_INV_SESSION, VI_ERROR_PARAMETER2, VI_ERROR_PARAMETER3
 *         or a status of the exchange (see @ref morvek_exchange_statuses "above").
 */
MORVEK_API ViStatus morvek_self_test(ViSession vi, ViInt16 *testResult, ViChar testMessage[]);
/**
 * The camel-case name of morvek_self_test(): forwards its arguments and returns
 * its status, so the two behave identically.
 *
 * @param[in] vi As for morvek_self_test().
 * @param[out] testResult As for morvek_self_test().
 * @param[out] testMessage As for morvek_self_test().
 * @return The status of morvek_self_test().
 */
MORVEK_API ViStatus morvek_selfTest(ViSession vi, ViInt16 *testResult, ViChar testMessage[]);
/**
 * Reads one entry of the module's error queue ("SYST:ERR?"); the module
 * removes the entry it reports.
 *
 * The event status register is read first and its outcome ignored, so an
 * error recorded before the call does not fail it; an error raised by
 * "SYST:ERR?" itself does. The outputs are written only on VI_SUCCESS.
 *
 * @param[in] vi Session of morvek_init(); VI_NULL gives VI_ERROR_INV_SESSION.
 * @param[out] errorCode Receives the leading number of the answer's first
 *            comma-separated field, whatever it is (0, "No error", included);
 *            0 for an answer without one. Null: VI_ERROR_PARAMETER2.
 * @param[out] errorMessage Receives the second field exactly as sent, SCPI quotes
 *            and line feed included; a description that holds a comma ends at
 *            it, and an answer without a second field gives an empty text.
 *            MORVEK_RESPONSE_BUFFER_SIZE characters. Null: VI_ERROR_PARAMETER3.
 *
 * @retval VI_SUCCESS the outputs hold the entry.
 * @retval MORVEK_ERROR_INSTR_ERROR "SYST:ERR?" itself raised an error.
 * @return Otherwise VI_ERROR_INV_SESSION, VI_ERROR_PARAMETER2, VI_ERROR_PARAMETER3
 *         or a status of the exchange (see @ref morvek_exchange_statuses "above").
 */
MORVEK_API ViStatus morvek_error_query(ViSession vi, ViInt32 *errorCode, ViChar errorMessage[]);
/**
 * The camel-case name of morvek_error_query(): forwards its arguments and
 * returns its status, so the two behave identically.
 *
 * @param[in] vi As for morvek_error_query().
 * @param[out] errorCode As for morvek_error_query().
 * @param[out] errorMessage As for morvek_error_query().
 * @return The status of morvek_error_query().
 */
MORVEK_API ViStatus morvek_errorQuery(ViSession vi, ViInt32 *errorCode, ViChar errorMessage[]);
/**
 * Gives the driver's revision and the module's firmware revision ("*IDN?").
 *
 * The outputs are written only on VI_SUCCESS.
 *
 * @param[in] vi Session of morvek_init(); VI_NULL gives VI_ERROR_INV_SESSION.
 * @param[out] driverRevision Receives "1.6"; 4 characters suffice.
 *            Null: VI_ERROR_PARAMETER2.
 * @param[out] instrumentRevision Receives the last non-empty comma-separated
 *            field of the identification answer (maker, model, serial number,
 *            firmware revision), cut at its first line feed; an answer without
 *            a comma is taken whole. MORVEK_RESPONSE_BUFFER_SIZE characters.
 *            Null: VI_ERROR_PARAMETER3.
 *
 * @retval VI_SUCCESS the outputs hold the revisions.
 * @retval MORVEK_ERROR_INVALID_RESPONSE the identification answer has no field at all.
 * @return Otherwise VI_ERROR_INV_SESSION, VI_ERROR_PARAMETER2, VI_ERROR_PARAMETER3
 *         or a status of the exchange (see @ref morvek_exchange_statuses "above").
 */
MORVEK_API ViStatus morvek_revision_query(ViSession vi, ViChar driverRevision[], ViChar instrumentRevision[]);
/**
 * The camel-case name of morvek_revision_query(): forwards its arguments and
 * returns its status, so the two behave identically.
 *
 * @param[in] vi As for morvek_revision_query().
 * @param[out] driverRevision As for morvek_revision_query().
 * @param[out] instrumentRevision As for morvek_revision_query().
 * @return The status of morvek_revision_query().
 */
MORVEK_API ViStatus morvek_revisionQuery(ViSession vi, ViChar driverRevision[], ViChar instrumentRevision[]);
/**
 * Sends SCPI text to the module as it is and, for a query, returns the answer.
 *
 * A text with a "?" anywhere (even inside a quoted argument) counts as a query
 * and its answer is read. The event status register is checked after every
 * text, query or not.
 *
 * @param[in] vi Session of morvek_init(); VI_NULL gives VI_ERROR_INV_SESSION.
 * @param[in] command The text to send, without a terminator of its own. Null:
 *            VI_ERROR_PARAMETER2 before anything else; empty: VI_ERROR_PARAMETER2
 *            from the send, once @p response has been emptied.
 * @param[out] response Emptied before anything is sent, so it is empty after
 *            a command and on any later failure of the exchange; then receives
 *            a query's answer cut at its first line feed, also when the command
 *            log then fails. MORVEK_RESPONSE_BUFFER_SIZE characters.
 *            Null: VI_ERROR_PARAMETER3 (checked before anything is sent).
 *
 * @retval VI_SUCCESS the text was sent and the module reported no error.
 * @return Otherwise VI_ERROR_INV_SESSION, VI_ERROR_PARAMETER2, VI_ERROR_PARAMETER3
 *         or a status of the exchange (see @ref morvek_exchange_statuses "above").
 */
MORVEK_API ViStatus morvek_directIO(ViSession vi, ViConstString command, ViChar response[]);

/* ---- Messages ------------------------------------------------------------ */

/**
 * Gives the text for any status: the driver's own, a parameter error or, by
 * asking VISA, any other.
 *
 * @param[in] vi Passed only to VISA's viStatusDesc; may be VI_NULL, and is not checked.
 * @param[in] statusCode Any status. Codes 0xBFFC0800 to 0xBFFC0FFE get the
 *            driver's message, "Unknown Error Code" for the unassigned ones;
 *            VI_ERROR_PARAMETER1 to VI_ERROR_PARAMETER8 get "Error in Parameter n";
 *            every other code is described by VISA, and "Unknown Error" when
 *            VISA cannot. Without a VISA library, the VISA statuses the driver
 *            returns itself (VI_ERROR_LIBRARY_NFOUND among them) still get
 *            their texts.
 * @param[out] message Receives the terminated text; MORVEK_MESSAGE_BUFFER_SIZE
 *            (256) characters, the size VISA requires. Null: VI_ERROR_PARAMETER3.
 *
 * @retval VI_SUCCESS for every status code.
 * @retval VI_ERROR_PARAMETER3 @p message is null.
 * @retval VI_ERROR_ALLOC, VI_ERROR_SYSTEM_ERROR the lookup itself failed;
 *         @p message then holds "Unknown Error".
 */
MORVEK_API ViStatus morvek_error_message(ViSession vi, ViStatus statusCode, ViChar message[]);
/**
 * The camel-case name of morvek_error_message(): forwards its arguments and
 * returns its status, so the two behave identically.
 *
 * @param[in] vi As for morvek_error_message().
 * @param[in] statusCode As for morvek_error_message().
 * @param[out] message As for morvek_error_message().
 * @return The status of morvek_error_message().
 */
MORVEK_API ViStatus morvek_errorMessage(ViSession vi, ViStatus statusCode, ViChar message[]);

/* ---- Chassis scan and command log --------------------------------------- */

/**
 * Lists the KD2700 modules that VISA can reach, before any session exists.
 *
 * Searches every VXI and GPIB-VXI INSTR resource, opens each only to read its
 * attributes and lists those whose model code is MORVEK_MODEL_CODE in all 16
 * bits (the manufacturer is not read: morvek_init() with its identity check
 * refuses a foreign module). Entry i of the three tables describes the same
 * module, in the order VISA lists them. Nothing is sent to the modules and no
 * VISA session stays open.
 *
 * @param[out] logicalAddresses Table of MORVEK_MAX_MODULES entries; receives the
 *            VXI logical addresses. Null: VI_ERROR_PARAMETER1.
 * @param[out] slots Table of MORVEK_MAX_MODULES entries; receives the chassis
 *            slots. Null: VI_ERROR_PARAMETER2.
 * @param[out] interfaceNumbers Table of MORVEK_MAX_MODULES entries; receives the
 *            numbers of the VISA interfaces. Null: VI_ERROR_PARAMETER3.
 * @param[out] moduleCount Set to 0 first, then to the number of entries written;
 *            the scan never writes more than MORVEK_MAX_MODULES.
 *            Null: VI_ERROR_PARAMETER4.
 * @param[out] interfaceType 0 when the first resource VISA lists is on a VXI
 *            interface (its name begins with "V"), 1 otherwise (GPIB-VXI); not
 *            written when the search finds nothing. Null: VI_ERROR_PARAMETER5.
 *
 * The pointers are checked in argument order before anything is written. Build
 * the resource name for morvek_init() from an entry as "VXI%d::%d::INSTR" or
 * "GPIB-VXI%d::%d::INSTR" (interface number, logical address).
 *
 * @retval VI_SUCCESS the tables hold *moduleCount modules, possibly none
 *         (a positive VISA completion code counts as success too).
 * @retval VI_ERROR_RSRC_NFOUND there is no VXI or GPIB-VXI resource at all.
 * @return Otherwise VI_ERROR_PARAMETER1 ... VI_ERROR_PARAMETER5 or the VISA status
 *         that stopped the scan; the entries listed before it stay, and values
 *         of the module being read may stand at index *moduleCount.
 */
MORVEK_API ViStatus morvek_scanChassis(ViInt16 logicalAddresses[], ViInt16 slots[], ViUInt16 interfaceNumbers[], ViInt16 *moduleCount, ViInt16 *interfaceType);
/**
 * Switches the command log on into a file, or off.
 *
 * While the log is on, every command sent to any module (the "*ESR?" of each
 * error check included, direct register access not) is appended to the file as
 * one line: a line feed, carriage return, tab and backslash in it are written
 * as \\n, \\r, \\t and \\\\, any other control character as \\xHH. A line
 * that would pass the process's file-size limit is not written (no SIGXFSZ),
 * and one cut short by a full disk is cut back off the file that was written.
 * The setting belongs to the process: opening or closing sessions
 * does not change it, and it is off when the library is loaded.
 *
 * @param[in] disableLog 0 switches the log on into @p fileName, 1 switches it off.
 *            Any other value: VI_ERROR_PARAMETER1.
 * @param[in] fileName Path of the log file, created or emptied when the log is
 *            switched on; looked at only when @p disableLog is 0. Null, empty
 *            or longer than MORVEK_LOG_FILE_NAME_MAX characters:
 *            VI_ERROR_PARAMETER2, and the setting stays as it was.
 *
 * @retval VI_SUCCESS the log is on into an empty @p fileName, or off.
 * @retval VI_ERROR_PARAMETER1 @p disableLog is neither 0 nor 1.
 * @retval VI_ERROR_PARAMETER2 see @p fileName.
 * @retval MORVEK_ERROR_LOG_OPEN the file cannot be created, or the name is no
 *         regular file (a FIFO, a device, a directory: refused without waiting).
 * @retval MORVEK_ERROR_LOG_CLOSE the file cannot be emptied or closed.
 *
 * After MORVEK_ERROR_LOG_OPEN or MORVEK_ERROR_LOG_CLOSE the log is on all the
 * same: every later command still reaches its module, and its call reports the
 * log's failure until the log is switched off or pointed elsewhere.
 */
MORVEK_API ViStatus morvek_enableDisableSCPILog(ViBoolean disableLog, ViConstString fileName);

/* ---- Ports --------------------------------------------------------------- */

/**
 * Sets a port's direction and its clock: enable, source and polarity.
 *
 * The direction goes out first, as "SOUR:DATA:ENAB <port> OFF|ON"; the clock
 * settings follow as one command, sent whatever the direction.
 *
 * @param[in] vi Session of morvek_init(); VI_NULL gives VI_ERROR_INV_SESSION.
 * @param[in] port 0 to 5; otherwise VI_ERROR_PARAMETER2.
 * @param[in] direction MORVEK_INPUT or MORVEK_OUTPUT; otherwise VI_ERROR_PARAMETER3.
 * @param[in] clockEnable MORVEK_OFF or MORVEK_ON; otherwise VI_ERROR_PARAMETER4.
 * @param[in] clockSource MORVEK_CLOCK_IMM, MORVEK_CLOCK_TTLT, MORVEK_CLOCK_GLOB or
 *            MORVEK_CLOCK_NONE; otherwise VI_ERROR_PARAMETER5.
 * @param[in] clockPolarity MORVEK_POLARITY_NORM or MORVEK_POLARITY_INV, otherwise
 *            VI_ERROR_PARAMETER6; looked at and sent only with MORVEK_CLOCK_TTLT
 *            and MORVEK_CLOCK_GLOB.
 *
 * @p clockEnable, @p clockSource and @p clockPolarity are checked after the
 * direction has been sent: when one of them is refused, the new direction
 * stays applied in the module.
 *
 * @retval VI_SUCCESS the port has its new settings.
 * @return Otherwise VI_ERROR_INV_SESSION, VI_ERROR_PARAMETER2 ... VI_ERROR_PARAMETER6
 *         or a status of the exchange (see @ref morvek_exchange_statuses "above").
 */
MORVEK_API ViStatus morvek_configPort(ViSession vi, ViInt16 port, ViBoolean direction, ViBoolean clockEnable, ViInt16 clockSource, ViBoolean clockPolarity);
/**
 * Reads a port's direction and clock settings back from the module.
 *
 * Each output is written as soon as its answer has arrived, so a failure part
 * way leaves the earlier outputs with their new values.
 *
 * @param[in] vi Session of morvek_init(); VI_NULL gives VI_ERROR_INV_SESSION.
 * @param[in] port 0 to 5; otherwise VI_ERROR_PARAMETER2.
 * @param[out] direction Receives the module's number for the direction:
 *            MORVEK_INPUT (0) or MORVEK_OUTPUT (1). Null: VI_ERROR_PARAMETER3.
 * @param[out] clockEnable Receives MORVEK_OFF or MORVEK_ON. Null: VI_ERROR_PARAMETER4.
 * @param[out] clockSource Receives a MORVEK_CLOCK_* code; an answer that is none
 *            of the four words leaves the variable as it was, and that value then
 *            decides on the polarity. Null: VI_ERROR_PARAMETER5.
 * @param[out] clockPolarity Receives a MORVEK_POLARITY_* code only when the clock
 *            source is MORVEK_CLOCK_TTLT or MORVEK_CLOCK_GLOB, and is then needed
 *            (null: VI_ERROR_PARAMETER6, after the first three outputs have been
 *            written); for MORVEK_CLOCK_IMM and MORVEK_CLOCK_NONE it is left
 *            alone and may be null.
 *
 * @p port and the first three pointers are checked before anything is sent.
 *
 * @retval VI_SUCCESS the outputs hold the port's settings.
 * @return Otherwise VI_ERROR_INV_SESSION, VI_ERROR_PARAMETER2 ... VI_ERROR_PARAMETER6
 *         or a status of the exchange (see @ref morvek_exchange_statuses "above").
 */
MORVEK_API ViStatus morvek_getPortParameters(ViSession vi, ViInt16 port, ViBoolean *direction, ViBoolean *clockEnable, ViInt16 *clockSource, ViBoolean *clockPolarity);
/**
 * Writes one byte to an output port, straight into its data register.
 *
 * Asks the module for the port's direction first; the byte then goes by a
 * single-byte A16 write to the port's half of its 16-bit data register
 * (0x20 for ports 0 and 1, 0x22 for 2 and 3, 0x24 for 4 and 5; the even port
 * in the low byte), and the event status register is checked.
 *
 * @param[in] vi Session of morvek_init(); VI_NULL gives VI_ERROR_INV_SESSION.
 * @param[in] port 0 to 5; otherwise VI_ERROR_PARAMETER2.
 * @param[in] data 0 to 255; otherwise VI_ERROR_PARAMETER3.
 *
 * @retval VI_SUCCESS the byte is in the port's register.
 * @retval MORVEK_ERROR_WRITE_INPUT_PORT the port is an input; nothing was written.
 * @return Otherwise VI_ERROR_INV_SESSION, VI_ERROR_PARAMETER2, VI_ERROR_PARAMETER3,
 *         VISA's status of the register write or a status of the exchange (see
 *         @ref morvek_exchange_statuses "above").
 */
MORVEK_API ViStatus morvek_sourceData(ViSession vi, ViInt16 port, ViInt16 data);
/**
 * Reads one byte from a port, straight from its data register.
 *
 * Any port can be read, outputs included; the direction is not asked. The
 * port's 16-bit data register (0x20, 0x22 or 0x24 in A16 space) is read and the
 * port's byte taken from it (the even port's from the low byte); then the event
 * status register is checked.
 *
 * @param[in] vi Session of morvek_init(); VI_NULL gives VI_ERROR_INV_SESSION.
 * @param[in] port 0 to 5; otherwise VI_ERROR_PARAMETER2.
 * @param[out] data Receives the byte, 0 to 255, once the register has been read,
 *            before the event status check. Null: VI_ERROR_PARAMETER3, with no
 *            register access.
 *
 * @retval VI_SUCCESS *data holds the port's byte.
 * @return Otherwise VI_ERROR_INV_SESSION, VI_ERROR_PARAMETER2, VI_ERROR_PARAMETER3,
 *         VISA's status of the register read or a status of the exchange (see
 *         @ref morvek_exchange_statuses "above").
 */
MORVEK_API ViStatus morvek_readInstrument(ViSession vi, ViInt16 port, ViInt16 *data);
/**
 * Writes one byte through a port in one call: makes it an output with its clock,
 * sets its register source to immediate, writes the byte and fires the immediate
 * trigger.
 *
 * Chains morvek_configPort() (direction MORVEK_OUTPUT, clock enabled),
 * morvek_configRegister() (MORVEK_REG_IMM), morvek_sourceData() and
 * morvek_triggerSeqImmediate(), each only after the one before succeeded; it
 * checks nothing itself. Nothing is undone when a later step fails.
 *
 * @param[in] vi Session of morvek_init().
 * @param[in] port 0 to 5.
 * @param[in] clockSource A MORVEK_CLOCK_* code, as for morvek_configPort().
 * @param[in] clockPolarity A MORVEK_POLARITY_* code, used only with
 *            MORVEK_CLOCK_TTLT and MORVEK_CLOCK_GLOB.
 * @param[in] data 0 to 255.
 *
 * @retval VI_SUCCESS the byte is written and the trigger fired.
 * @retval MORVEK_ERROR_SET_PORT the port set-up failed, whatever the cause: an
 *         invalid session, port or clock argument, or a failed exchange.
 * @retval MORVEK_ERROR_SET_REGISTER the register set-up failed.
 * @retval MORVEK_ERROR_OUT_OF_RANGE the write failed, whatever the cause: @p data
 *         outside 0 to 255, an input port, a failed exchange or register write.
 * @return Otherwise the status of the trigger, unchanged.
 */
MORVEK_API ViStatus morvek_setupAndWriteData(ViSession vi, ViInt16 port, ViInt16 clockSource, ViBoolean clockPolarity, ViInt16 data);
/**
 * Reads one byte through a port in one call: makes it an input with its clock
 * disabled, sets its register source to immediate, fires the immediate trigger
 * and reads the byte.
 *
 * Chains morvek_configPort() (direction MORVEK_INPUT, clock disabled),
 * morvek_configRegister() (MORVEK_REG_IMM), morvek_triggerSeqImmediate() and
 * morvek_readInstrument(), each only after the one before succeeded; it checks
 * nothing itself. Nothing is undone when a later step fails.
 *
 * @param[in] vi Session of morvek_init().
 * @param[in] port 0 to 5.
 * @param[in] clockSource A MORVEK_CLOCK_* code, as for morvek_configPort().
 * @param[in] clockPolarity A MORVEK_POLARITY_* code, used only with
 *            MORVEK_CLOCK_TTLT and MORVEK_CLOCK_GLOB.
 * @param[out] data Receives the byte, as from morvek_readInstrument(). Null:
 *            VI_ERROR_PARAMETER3 from the read, after the set-up and the trigger.
 *
 * @retval VI_SUCCESS *data holds the port's byte.
 * @retval MORVEK_ERROR_SET_PORT the port set-up failed, whatever the cause: an
 *         invalid session, port or clock argument, or a failed exchange.
 * @retval MORVEK_ERROR_SET_REGISTER the register set-up failed.
 * @return Otherwise the status of the trigger or of the read, unchanged.
 */
MORVEK_API ViStatus morvek_setupAndReadData(ViSession vi, ViInt16 port, ViInt16 clockSource, ViBoolean clockPolarity, ViInt16 *data);

/* ---- Triggers ------------------------------------------------------------ */

/**
 * Switches the trigger input TRIGIN off, or on and tied to a TTL trigger line.
 *
 * Both arguments are checked before the one command is sent.
 *
 * @param[in] vi Session of morvek_init(); VI_NULL gives VI_ERROR_INV_SESSION.
 * @param[in] state MORVEK_OFF or MORVEK_ON; otherwise VI_ERROR_PARAMETER2.
 * @param[in] line TTL trigger line 0 to 7, otherwise VI_ERROR_PARAMETER3; looked
 *            at and sent only when @p state is MORVEK_ON.
 *
 * @retval VI_SUCCESS TRIGIN has its new settings.
 * @return Otherwise VI_ERROR_INV_SESSION, VI_ERROR_PARAMETER2, VI_ERROR_PARAMETER3
 *         or a status of the exchange (see @ref morvek_exchange_statuses "above").
 */
MORVEK_API ViStatus morvek_configTRIGIN(ViSession vi, ViBoolean state, ViInt16 line);
/**
 * Switches the trigger output TRIGOUT off, or on with its line, source and
 * polarity.
 *
 * All arguments that count are checked (line, source, then polarity) before
 * the one command is sent.
 *
 * @param[in] vi Session of morvek_init(); VI_NULL gives VI_ERROR_INV_SESSION.
 * @param[in] state MORVEK_OFF or MORVEK_ON; otherwise VI_ERROR_PARAMETER2. With
 *            MORVEK_OFF the other arguments are ignored.
 * @param[in] polarity MORVEK_POLARITY_NORM or MORVEK_POLARITY_INV, otherwise
 *            VI_ERROR_PARAMETER3; looked at and sent only for the sources 0 to 5.
 * @param[in] line TTL trigger line 0 to 7; otherwise VI_ERROR_PARAMETER4.
 * @param[in] source 0 to 5 ("EXT 0" to "EXT 5"), MORVEK_TRIGOUT_IMM or
 *            MORVEK_TRIGOUT_NONE; otherwise VI_ERROR_PARAMETER5.
 *
 * @retval VI_SUCCESS TRIGOUT has its new settings.
 * @return Otherwise VI_ERROR_INV_SESSION, VI_ERROR_PARAMETER2 ... VI_ERROR_PARAMETER5
 *         or a status of the exchange (see @ref morvek_exchange_statuses "above").
 */
MORVEK_API ViStatus morvek_configTRIGOUT(ViSession vi, ViBoolean state, ViBoolean polarity, ViInt16 line, ViInt16 source);
/**
 * Reads the trigger input's state and, while it is on, its line.
 *
 * @param[in] vi Session of morvek_init(); VI_NULL gives VI_ERROR_INV_SESSION.
 * @param[out] state Receives the module's number for the state, MORVEK_ON (1)
 *            while TRIGIN is on. Null: VI_ERROR_PARAMETER2.
 * @param[out] line Receives the TTL trigger line only when *state is MORVEK_ON,
 *            and is then needed (null: VI_ERROR_PARAMETER3, after *state has been
 *            written); otherwise left alone and may be null.
 *
 * @retval VI_SUCCESS the outputs hold the settings.
 * @return Otherwise VI_ERROR_INV_SESSION, VI_ERROR_PARAMETER2, VI_ERROR_PARAMETER3
 *         or a status of the exchange (see @ref morvek_exchange_statuses "above"); an
 *         output written before the failure keeps its new value.
 */
MORVEK_API ViStatus morvek_getTRIGINStatus(ViSession vi, ViBoolean *state, ViInt16 *line);
/**
 * Reads the trigger output's state and, while it is on, its line, source and
 * polarity.
 *
 * Each output is written as soon as its answer has arrived; a failure part way
 * leaves the earlier outputs with their new values.
 *
 * @param[in] vi Session of morvek_init(); VI_NULL gives VI_ERROR_INV_SESSION.
 * @param[out] state Receives the module's number for the state, MORVEK_ON (1)
 *            while TRIGOUT is on; otherwise nothing else is written and the
 *            other pointers may be null. Null: VI_ERROR_PARAMETER2.
 * @param[out] polarity Receives a MORVEK_POLARITY_* code only for the sources 0 to
 *            5, and is then needed (null: VI_ERROR_PARAMETER3, after line and
 *            source have been written); left alone for MORVEK_TRIGOUT_IMM and
 *            MORVEK_TRIGOUT_NONE.
 * @param[out] line Receives the TTL trigger line, 0 to 7. Needed while TRIGOUT is
 *            on: null gives VI_ERROR_PARAMETER4.
 * @param[out] source Receives 0 to 5 ("EXT 0" to "EXT 5"), MORVEK_TRIGOUT_IMM or
 *            MORVEK_TRIGOUT_NONE; an answer that is none of these words leaves
 *            the variable as it was, and that value then decides on the polarity.
 *            Needed while TRIGOUT is on: null gives VI_ERROR_PARAMETER5 (checked
 *            with @p line, before either is asked).
 *
 * @retval VI_SUCCESS the outputs hold the settings.
 * @return Otherwise VI_ERROR_INV_SESSION, VI_ERROR_PARAMETER2 ... VI_ERROR_PARAMETER5
 *         or a status of the exchange (see @ref morvek_exchange_statuses "above").
 */
MORVEK_API ViStatus morvek_getTRIGOUTStatus(ViSession vi, ViBoolean *state, ViBoolean *polarity, ViInt16 *line, ViInt16 *source);
/**
 * Sets only the polarity of the trigger output, whatever its state and source.
 *
 * @param[in] vi Session of morvek_init(); VI_NULL gives VI_ERROR_INV_SESSION.
 * @param[in] edge MORVEK_POLARITY_NORM or MORVEK_POLARITY_INV; otherwise
 *            VI_ERROR_PARAMETER2.
 *
 * @retval VI_SUCCESS TRIGOUT has the new polarity.
 * @return Otherwise VI_ERROR_INV_SESSION, VI_ERROR_PARAMETER2 or a status of the
 *         exchange (see @ref morvek_exchange_statuses "above").
 */
MORVEK_API ViStatus morvek_triggerEdge(ViSession vi, ViBoolean edge);
/**
 * Sends the module an immediate trigger ("TRIG:SEQ:IMM").
 *
 * @param[in] vi Session of morvek_init(); VI_NULL gives VI_ERROR_INV_SESSION.
 *
 * @retval VI_SUCCESS the trigger was accepted.
 * @return Otherwise VI_ERROR_INV_SESSION or a status of the exchange (see
 *         @ref morvek_exchange_statuses "above").
 */
MORVEK_API ViStatus morvek_triggerSeqImmediate(ViSession vi);

/* ---- Registers and interrupts ------------------------------------------- */

/**
 * Sets the source and polarity of a port's data register: the input register of
 * an input port, the output register of an output port.
 *
 * The caller does not choose the register: the module is asked for the port's
 * direction first, and source and polarity then go out as one command.
 *
 * @param[in] vi Session of morvek_init(); VI_NULL gives VI_ERROR_INV_SESSION.
 * @param[in] port 0 to 5; otherwise VI_ERROR_PARAMETER2.
 * @param[in] source MORVEK_REG_IMM, MORVEK_REG_TTLT, MORVEK_REG_GLOB, MORVEK_REG_NONE
 *            or MORVEK_REG_EXT; otherwise VI_ERROR_PARAMETER3.
 * @param[in] polarity MORVEK_POLARITY_NORM or MORVEK_POLARITY_INV, otherwise
 *            VI_ERROR_PARAMETER4; looked at and sent only with MORVEK_REG_TTLT,
 *            MORVEK_REG_GLOB and MORVEK_REG_EXT, and checked after the direction
 *            query (nothing has been set by then).
 *
 * @retval VI_SUCCESS the register has its new source and polarity.
 * @return Otherwise VI_ERROR_INV_SESSION, VI_ERROR_PARAMETER2 ... VI_ERROR_PARAMETER4
 *         or a status of the exchange (see @ref morvek_exchange_statuses "above").
 */
MORVEK_API ViStatus morvek_configRegister(ViSession vi, ViInt16 port, ViInt16 source, ViBoolean polarity);
/**
 * Reads the source and polarity of a port's data register: the input register
 * of an input port, the output register of an output port.
 *
 * @param[in] vi Session of morvek_init(); VI_NULL gives VI_ERROR_INV_SESSION.
 * @param[in] port 0 to 5; otherwise VI_ERROR_PARAMETER2.
 * @param[out] source Receives a MORVEK_REG_* source code; an answer that is none
 *            of the five words leaves the variable as it was, and that value
 *            then decides on the polarity. Null: VI_ERROR_PARAMETER3.
 * @param[out] polarity Receives a MORVEK_POLARITY_* code only for MORVEK_REG_TTLT,
 *            MORVEK_REG_GLOB and MORVEK_REG_EXT, and is then needed (null:
 *            VI_ERROR_PARAMETER4, after *source has been written); left alone
 *            for MORVEK_REG_IMM and MORVEK_REG_NONE and may be null then.
 *
 * @retval VI_SUCCESS the outputs hold the settings.
 * @return Otherwise VI_ERROR_INV_SESSION, VI_ERROR_PARAMETER2 ... VI_ERROR_PARAMETER4
 *         or a status of the exchange (see @ref morvek_exchange_statuses "above"); *source
 *         keeps a value written before the failure.
 */
MORVEK_API ViStatus morvek_getRegisterStatus(ViSession vi, ViInt16 port, ViInt16 *source, ViBoolean *polarity);
/**
 * Selects the module's interrupt source and the transition it fires on.
 *
 * The driver only configures the module; it installs no handler and never
 * waits for an interrupt. The source goes out first; then, unless it is
 * MORVEK_INTERRUPT_NONE, one command switches the chosen transition filter on
 * and the other off.
 *
 * @param[in] vi Session of morvek_init(); VI_NULL gives VI_ERROR_INV_SESSION.
 * @param[in] source 0 to 5 ("EXT 0" to "EXT 5"), MORVEK_INTERRUPT_GLOB or
 *            MORVEK_INTERRUPT_NONE; otherwise VI_ERROR_PARAMETER2.
 * @param[in] edge MORVEK_EDGE_POSITIVE or MORVEK_EDGE_NEGATIVE, otherwise
 *            VI_ERROR_PARAMETER3; ignored with MORVEK_INTERRUPT_NONE. Checked
 *            after the source has been sent: when it is refused, the new source
 *            stays selected in the module.
 *
 * @retval VI_SUCCESS the interrupt has its new source and edge.
 * @return Otherwise VI_ERROR_INV_SESSION, VI_ERROR_PARAMETER2, VI_ERROR_PARAMETER3
 *         or a status of the exchange (see @ref morvek_exchange_statuses "above").
 */
MORVEK_API ViStatus morvek_configInterrupt(ViSession vi, ViInt16 source, ViBoolean edge);
/**
 * Reads the module's interrupt source and, unless it is none, its edge.
 *
 * @param[in] vi Session of morvek_init(); VI_NULL gives VI_ERROR_INV_SESSION.
 * @param[out] source Receives 0 to 5 ("EXT 0" to "EXT 5"), MORVEK_INTERRUPT_GLOB
 *            or MORVEK_INTERRUPT_NONE; an answer that is none of these words
 *            leaves the variable as it was, and that value then decides on the
 *            edge. Null: VI_ERROR_PARAMETER2.
 * @param[out] edge Receives MORVEK_EDGE_POSITIVE while the positive transition
 *            filter is on, MORVEK_EDGE_NEGATIVE otherwise; only when the source
 *            is not MORVEK_INTERRUPT_NONE, and is then needed (null:
 *            VI_ERROR_PARAMETER3, after *source has been written); left alone
 *            for MORVEK_INTERRUPT_NONE and may be null then.
 *
 * @retval VI_SUCCESS the outputs hold the settings.
 * @return Otherwise VI_ERROR_INV_SESSION, VI_ERROR_PARAMETER2, VI_ERROR_PARAMETER3
 *         or a status of the exchange (see @ref morvek_exchange_statuses "above"); *source
 *         keeps a value written before the failure.
 */
MORVEK_API ViStatus morvek_getInterruptStatus(ViSession vi, ViInt16 *source, ViBoolean *edge);

/* ---- Status reporting ---------------------------------------------------- */

/**
 * Sets the three enable masks of the status model: service request ("*SRE"),
 * standard event status ("*ESE") and operation status ("STAT:OPER:ENAB").
 *
 * All three are checked before the first is sent; they go out in argument
 * order, each as a command of its own with its own error check, so a failure
 * after the first leaves the masks sent before it in force.
 *
 * @param[in] vi Session of morvek_init(); VI_NULL gives VI_ERROR_INV_SESSION.
 * @param[in] serviceRequestMask 0 to 255; otherwise VI_ERROR_PARAMETER2.
 * @param[in] eventStatusMask 0 to 255; otherwise VI_ERROR_PARAMETER3.
 * @param[in] operationMask 0 to 255; otherwise VI_ERROR_PARAMETER4.
 *
 * @retval VI_SUCCESS the three masks are set.
 * @return Otherwise VI_ERROR_INV_SESSION, VI_ERROR_PARAMETER2 ... VI_ERROR_PARAMETER4
 *         or a status of the exchange (see @ref morvek_exchange_statuses "above").
 */
MORVEK_API ViStatus morvek_setStatusMask(ViSession vi, ViInt16 serviceRequestMask, ViInt16 eventStatusMask, ViInt16 operationMask);
/**
 * Sends "*OPC": the module sets the operation complete bit of its event status
 * register once its pending operations are done.
 *
 * @param[in] vi Session of morvek_init(); VI_NULL gives VI_ERROR_INV_SESSION.
 *
 * @retval VI_SUCCESS the command was accepted.
 * @return Otherwise VI_ERROR_INV_SESSION or a status of the exchange (see
 *         @ref morvek_exchange_statuses "above").
 */
MORVEK_API ViStatus morvek_setOperComplete(ViSession vi);
/**
 * Asks the module "*OPC?" and gives its answer.
 *
 * @param[in] vi Session of morvek_init(); VI_NULL gives VI_ERROR_INV_SESSION.
 * @param[out] complete Receives the leading number of the answer (1 once pending
 *            operations are done), only on VI_SUCCESS. Null: VI_ERROR_PARAMETER2.
 *
 * @retval VI_SUCCESS *complete holds the answer.
 * @return Otherwise VI_ERROR_INV_SESSION, VI_ERROR_PARAMETER2 or a status of the
 *         exchange (see @ref morvek_exchange_statuses "above").
 */
MORVEK_API ViStatus morvek_getOperComplete(ViSession vi, ViInt16 *complete);
/**
 * Sends "*CLS": clears the module's event status register and error queue.
 *
 * @param[in] vi Session of morvek_init(); VI_NULL gives VI_ERROR_INV_SESSION.
 *
 * @retval VI_SUCCESS the command was accepted.
 * @return Otherwise VI_ERROR_INV_SESSION or a status of the exchange (see
 *         @ref morvek_exchange_statuses "above").
 */
MORVEK_API ViStatus morvek_clearStatusReg(ViSession vi);
/**
 * Reads one of the module's status or enable registers.
 *
 * The registers are 8 bits wide here: the operation registers, 16 bits wide in
 * the module, give their low 8 bits. Reading MORVEK_REG_ESR clears that register
 * in the module; the value returned is the register as it stood before.
 *
 * @param[in] vi Session of morvek_init(); VI_NULL gives VI_ERROR_INV_SESSION.
 * @param[in] registerSelect MORVEK_REG_STB, MORVEK_REG_ESR, MORVEK_REG_SRE,
 *            MORVEK_REG_ESE, MORVEK_REG_OPER_ENAB or MORVEK_REG_OPER_COND (0 to 5);
 *            otherwise VI_ERROR_PARAMETER2.
 * @param[out] value Receives the register, 0 to 255, only on VI_SUCCESS.
 *            Null: VI_ERROR_PARAMETER3.
 *
 * @retval VI_SUCCESS *value holds the register.
 * @return Otherwise VI_ERROR_INV_SESSION, VI_ERROR_PARAMETER2, VI_ERROR_PARAMETER3
 *         or a status of the exchange (see @ref morvek_exchange_statuses "above").
 */
MORVEK_API ViStatus morvek_queryDeviceStatusReg(ViSession vi, ViInt16 registerSelect, ViInt32 *value);

#if defined(__cplusplus)
}
#endif

#endif /* MORVEK_H */
