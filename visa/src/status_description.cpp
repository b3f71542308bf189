// viStatusDesc: the texts of the VISA and VXIplug&play status codes.

#include <cstdio>

#include "operation.h"
#include "visa.h"
#include "vpptype.h"

namespace simvisa {
namespace {

// Turns a numeric status into readable English by a linear search of a constant table that pairs
// each listed code with its full sentence. The exported C entry point rejects a null output
// pointer, asks the lookup helper for a text, and hands either that text or a formatted
// hexadecimal fallback to copyName. The helper signals an unlisted code with nullptr, which is
// what selects the fallback and the warning return. The table is read-only and the fallback is
// built in a local array, so calls share no writable state here and need no particular order.
struct StatusText {
  // Lookup key, compared for exact equality. Completion codes and warnings are zero or positive
  // and errors are negative, but the search never looks at the sign, so all kinds can sit in one
  // table.
  ViStatus status;
  // Points at a string literal, which has static storage duration. The entry owns nothing, and the
  // pointer can be handed out without a lifetime concern. Each text starts with the symbolic name
  // of its code, so the macro and the string have to be edited together: the compiler does not
  // notice when they disagree.
  const char* text;
};

// The order of entries carries no meaning for the result as long as each status value occurs once;
// with a repeated value the earlier entry would win and the later one could not be reached. To
// support another code, add a pair here and nothing else needs to change. The entry for
// VI_SUCCESS_QUEUE_NEMPTY is written as two adjacent literals that the compiler joins into one
// string, so the space that ends the first half is needed to keep "type(s)" and "available" apart.
// Being constexpr, the table needs no start-up initialisation and is ready for calls made during
// static construction.
constexpr StatusText kStatusTexts[] = {
    {VI_SUCCESS, "VI_SUCCESS: Operation completed successfully."},
    {VI_SUCCESS_EVENT_EN, "VI_SUCCESS_EVENT_EN: Specified event is already enabled for at least one of the specified mechanisms."},
    {VI_SUCCESS_EVENT_DIS, "VI_SUCCESS_EVENT_DIS: Specified event is already disabled for at least one of the specified mechanisms."},
    {VI_SUCCESS_QUEUE_EMPTY, "VI_SUCCESS_QUEUE_EMPTY: Operation completed successfully, but queue was already empty."},
    {VI_SUCCESS_TERM_CHAR, "VI_SUCCESS_TERM_CHAR: The specified termination character was read."},
    {VI_SUCCESS_MAX_CNT, "VI_SUCCESS_MAX_CNT: The number of bytes read is equal to the input count."},
    {VI_SUCCESS_DEV_NPRESENT, "VI_SUCCESS_DEV_NPRESENT: Session opened successfully, but the device at the specified address is not responding."},
    {VI_WARN_NSUP_ATTR_STATE, "VI_WARN_NSUP_ATTR_STATE: Although the specified state of the attribute is valid, it is not supported by this implementation."},
    {VI_WARN_UNKNOWN_STATUS, "VI_WARN_UNKNOWN_STATUS: The status code passed to the operation could not be interpreted."},
    {VI_WARN_NSUP_BUF, "VI_WARN_NSUP_BUF: The specified buffer is not supported."},
    {VI_ERROR_SYSTEM_ERROR, "VI_ERROR_SYSTEM_ERROR: Unknown system error (miscellaneous error)."},
    {VI_ERROR_INV_OBJECT, "VI_ERROR_INV_OBJECT: The given session or object reference is invalid."},
    {VI_ERROR_RSRC_LOCKED, "VI_ERROR_RSRC_LOCKED: Specified type of lock cannot be obtained, or specified operation cannot be performed, because the resource is locked."},
    {VI_ERROR_INV_EXPR, "VI_ERROR_INV_EXPR: Invalid expression specified for search."},
    {VI_ERROR_RSRC_NFOUND, "VI_ERROR_RSRC_NFOUND: Insufficient location information or the requested device or resource is not present in the system."},
    {VI_ERROR_INV_RSRC_NAME, "VI_ERROR_INV_RSRC_NAME: Invalid resource reference specified. Parsing error."},
    {VI_ERROR_INV_ACC_MODE, "VI_ERROR_INV_ACC_MODE: Invalid access mode."},
    {VI_ERROR_TMO, "VI_ERROR_TMO: Timeout expired before operation completed."},
    {VI_ERROR_CLOSING_FAILED, "VI_ERROR_CLOSING_FAILED: Unable to deallocate the previously allocated data structures corresponding to this session or object reference."},
    {VI_ERROR_NSUP_ATTR, "VI_ERROR_NSUP_ATTR: The specified attribute is not defined or supported by the referenced session, event, or find list."},
    {VI_ERROR_NSUP_ATTR_STATE, "VI_ERROR_NSUP_ATTR_STATE: The specified state of the attribute is not valid, or is not supported as defined by the session, event, or find list."},
    {VI_ERROR_ATTR_READONLY, "VI_ERROR_ATTR_READONLY: The specified attribute is Read Only."},
    {VI_ERROR_ABORT, "VI_ERROR_ABORT: User abort occurred during transfer."},
    {VI_ERROR_RAW_WR_PROT_VIOL, "VI_ERROR_RAW_WR_PROT_VIOL: Violation of raw write protocol occurred during transfer."},
    {VI_ERROR_RAW_RD_PROT_VIOL, "VI_ERROR_RAW_RD_PROT_VIOL: Violation of raw read protocol occurred during transfer."},
    {VI_ERROR_OUTP_PROT_VIOL, "VI_ERROR_OUTP_PROT_VIOL: Device reported an output protocol error during transfer."},
    {VI_ERROR_INP_PROT_VIOL, "VI_ERROR_INP_PROT_VIOL: Device reported an input protocol error during transfer."},
    {VI_ERROR_BERR, "VI_ERROR_BERR: Bus error occurred during transfer."},
    {VI_ERROR_IN_PROGRESS, "VI_ERROR_IN_PROGRESS: Unable to queue the asynchronous operation because there is already an operation in progress."},
    {VI_ERROR_INV_SETUP, "VI_ERROR_INV_SETUP: Unable to start operation because setup is invalid (due to attributes being set to an inconsistent state)."},
    {VI_ERROR_ALLOC, "VI_ERROR_ALLOC: Insufficient system resources to perform necessary memory allocation."},
    {VI_ERROR_INV_MASK, "VI_ERROR_INV_MASK: Invalid buffer mask specified."},
    {VI_ERROR_IO, "VI_ERROR_IO: Could not perform operation because of I/O error."},
    {VI_ERROR_INV_FMT, "VI_ERROR_INV_FMT: A format specifier in the format string is invalid."},
    {VI_ERROR_NSUP_FMT, "VI_ERROR_NSUP_FMT: A format specifier in the format string is not supported."},
    {VI_ERROR_INV_SPACE, "VI_ERROR_INV_SPACE: Invalid address space specified."},
    {VI_ERROR_INV_OFFSET, "VI_ERROR_INV_OFFSET: Invalid offset specified."},
    {VI_ERROR_INV_WIDTH, "VI_ERROR_INV_WIDTH: Invalid source or destination width specified."},
    {VI_ERROR_NSUP_OFFSET, "VI_ERROR_NSUP_OFFSET: Specified offset is not accessible from this hardware."},
    {VI_ERROR_RESP_PENDING, "VI_ERROR_RESP_PENDING: A previous response is still pending, causing a multiple query error."},
    {VI_ERROR_NSUP_OPER, "VI_ERROR_NSUP_OPER: The given session or object reference does not support this operation."},
    {VI_ERROR_NSUP_ALIGN_OFFSET, "VI_ERROR_NSUP_ALIGN_OFFSET: The specified offset is not properly aligned for the access width of the operation."},
    {VI_ERROR_USER_BUF, "VI_ERROR_USER_BUF: A specified user buffer is not valid or cannot be accessed for the required size."},
    {VI_ERROR_RSRC_BUSY, "VI_ERROR_RSRC_BUSY: The resource is valid, but VISA cannot currently access it."},
    {VI_ERROR_NSUP_WIDTH, "VI_ERROR_NSUP_WIDTH: Specified width is not supported by this hardware."},
    {VI_ERROR_INV_PARAMETER, "VI_ERROR_INV_PARAMETER: The value of some parameter (which parameter is not known) is invalid."},
    {VI_ERROR_INV_SIZE, "VI_ERROR_INV_SIZE: The specified size is invalid."},
    {VI_ERROR_NIMPL_OPER, "VI_ERROR_NIMPL_OPER: The given operation is not implemented."},
    {VI_ERROR_INV_LENGTH, "VI_ERROR_INV_LENGTH: Invalid length specified."},
    {VI_ERROR_INV_MODE, "VI_ERROR_INV_MODE: The specified mode is invalid."},
    {VI_ERROR_LIBRARY_NFOUND, "VI_ERROR_LIBRARY_NFOUND: A code library required by VISA could not be located or loaded."},
    {VI_ERROR_CONN_LOST, "VI_ERROR_CONN_LOST: The connection for the given session has been lost."},
    {VI_SUCCESS_QUEUE_NEMPTY,
     "VI_SUCCESS_QUEUE_NEMPTY: Wait terminated successfully on receipt of an event notification. There is still at least one more event occurrence of the requested type(s) "
     "available for this session."},
    {VI_SUCCESS_TRIG_MAPPED, "VI_SUCCESS_TRIG_MAPPED: The path from the trigger source to the trigger destination is already mapped."},
    {VI_SUCCESS_NCHAIN, "VI_SUCCESS_NCHAIN: Event handled successfully. Do not invoke any other handlers on this session for this event."},
    {VI_SUCCESS_NESTED_SHARED, "VI_SUCCESS_NESTED_SHARED: Operation completed successfully, and this session has nested shared locks."},
    {VI_SUCCESS_NESTED_EXCLUSIVE, "VI_SUCCESS_NESTED_EXCLUSIVE: Operation completed successfully, and this session has nested exclusive locks."},
    {VI_SUCCESS_SYNC, "VI_SUCCESS_SYNC: Asynchronous operation request was actually performed synchronously."},
    {VI_WARN_QUEUE_OVERFLOW, "VI_WARN_QUEUE_OVERFLOW: The event returned is valid, but one or more events of this type have been lost because the queue was full."},
    {VI_WARN_CONFIG_NLOADED, "VI_WARN_CONFIG_NLOADED: The specified configuration either does not exist or could not be loaded; VISA-specified defaults are used."},
    {VI_WARN_NULL_OBJECT, "VI_WARN_NULL_OBJECT: The specified object reference is uninitialized."},
    {VI_WARN_EXT_FUNC_NIMPL, "VI_WARN_EXT_FUNC_NIMPL: The operation succeeded, but a lower level driver did not implement the extended functionality."},
    {VI_ERROR_INV_DEGREE, "VI_ERROR_INV_DEGREE: Specified degree is invalid."},
    {VI_ERROR_INV_JOB_ID, "VI_ERROR_INV_JOB_ID: Specified job identifier is invalid."},
    {VI_ERROR_INV_LOCK_TYPE, "VI_ERROR_INV_LOCK_TYPE: The specified type of lock is not supported by this resource."},
    {VI_ERROR_INV_ACCESS_KEY, "VI_ERROR_INV_ACCESS_KEY: The access key to the resource associated with this session is invalid."},
    {VI_ERROR_INV_EVENT, "VI_ERROR_INV_EVENT: Specified event type is not supported by the resource."},
    {VI_ERROR_INV_MECH, "VI_ERROR_INV_MECH: Invalid mechanism specified."},
    {VI_ERROR_HNDLR_NINSTALLED, "VI_ERROR_HNDLR_NINSTALLED: A handler is not currently installed for the specified event."},
    {VI_ERROR_INV_HNDLR_REF, "VI_ERROR_INV_HNDLR_REF: The given handler reference is invalid."},
    {VI_ERROR_INV_CONTEXT, "VI_ERROR_INV_CONTEXT: Specified event context is invalid."},
    {VI_ERROR_QUEUE_OVERFLOW, "VI_ERROR_QUEUE_OVERFLOW: The event queue for the specified type has overflowed, usually because previous events have not been closed."},
    {VI_ERROR_NENABLED, "VI_ERROR_NENABLED: The session must be enabled for events of the specified type in order to receive them."},
    {VI_ERROR_QUEUE_ERROR, "VI_ERROR_QUEUE_ERROR: Unable to queue the asynchronous operation (usually because of a resource shortage)."},
    {VI_ERROR_LINE_IN_USE, "VI_ERROR_LINE_IN_USE: The specified trigger line is currently in use."},
    {VI_ERROR_NSUP_MODE, "VI_ERROR_NSUP_MODE: The specified mode is not supported by this VISA implementation."},
    {VI_ERROR_SRQ_NOCCURRED, "VI_ERROR_SRQ_NOCCURRED: Service request has not been received for the session."},
    {VI_ERROR_NSUP_VAR_WIDTH, "VI_ERROR_NSUP_VAR_WIDTH: Cannot support source and destination widths that are different."},
    {VI_ERROR_WINDOW_NMAPPED, "VI_ERROR_WINDOW_NMAPPED: The specified session is not currently mapped."},
    {VI_ERROR_NLISTENERS, "VI_ERROR_NLISTENERS: No listeners condition is detected (both NRFD and NDAC are deasserted)."},
    {VI_ERROR_NCIC, "VI_ERROR_NCIC: The interface associated with this session is not currently the controller in charge."},
    {VI_ERROR_NSYS_CNTLR, "VI_ERROR_NSYS_CNTLR: The interface associated with this session is not the system controller."},
    {VI_ERROR_INTR_PENDING, "VI_ERROR_INTR_PENDING: An interrupt is still pending from a previous call."},
    {VI_ERROR_ASRL_PARITY, "VI_ERROR_ASRL_PARITY: A parity error occurred during transfer."},
    {VI_ERROR_ASRL_FRAMING, "VI_ERROR_ASRL_FRAMING: A framing error occurred during transfer."},
    {VI_ERROR_ASRL_OVERRUN, "VI_ERROR_ASRL_OVERRUN: An overrun error occurred during transfer. A character was not read from the hardware before the next character arrived."},
    {VI_ERROR_TRIG_NMAPPED, "VI_ERROR_TRIG_NMAPPED: The path from the trigger source to the trigger destination is not currently mapped."},
    {VI_ERROR_INV_PROT, "VI_ERROR_INV_PROT: The protocol specified is invalid."},
    {VI_ERROR_WINDOW_MAPPED, "VI_ERROR_WINDOW_MAPPED: The specified session already contains a mapped window."},
    {VI_ERROR_SESN_NLOCKED, "VI_ERROR_SESN_NLOCKED: The current session did not have any lock on the resource."},
    {VI_ERROR_MEM_NSHARED, "VI_ERROR_MEM_NSHARED: The device does not export any memory."},
    {VI_ERROR_NSUP_INTR, "VI_ERROR_NSUP_INTR: The interface cannot generate an interrupt on the requested level or with the requested status ID value."},
    {VI_ERROR_INV_LINE, "VI_ERROR_INV_LINE: The value specified by the line parameter is invalid."},
    {VI_ERROR_FILE_ACCESS, "VI_ERROR_FILE_ACCESS: An error occurred while trying to open the specified file. Possible reasons include an invalid path or lack of access rights."},
    {VI_ERROR_FILE_IO, "VI_ERROR_FILE_IO: An error occurred while performing I/O on the specified file."},
    {VI_ERROR_NSUP_LINE, "VI_ERROR_NSUP_LINE: One of the specified lines is not supported by this VISA implementation, or the combination of lines is invalid."},
    {VI_ERROR_NSUP_MECH, "VI_ERROR_NSUP_MECH: The specified mechanism is not supported for the given event type."},
    {VI_ERROR_INTF_NUM_NCONFIG, "VI_ERROR_INTF_NUM_NCONFIG: The interface type is valid but the specified interface number is not configured."},
    {VI_ERROR_MACHINE_NAVAIL, "VI_ERROR_MACHINE_NAVAIL: The remote machine does not exist or is not accepting any connections."},
    {VI_ERROR_NPERMISSION, "VI_ERROR_NPERMISSION: Access to the resource or remote machine is denied because of missing permissions."},
    {VI_ERROR_PARAMETER1, "VI_ERROR_PARAMETER1: Parameter 1 out of range."},
    {VI_ERROR_PARAMETER2, "VI_ERROR_PARAMETER2: Parameter 2 out of range."},
    {VI_ERROR_PARAMETER3, "VI_ERROR_PARAMETER3: Parameter 3 out of range."},
    {VI_ERROR_PARAMETER4, "VI_ERROR_PARAMETER4: Parameter 4 out of range."},
    {VI_ERROR_PARAMETER5, "VI_ERROR_PARAMETER5: Parameter 5 out of range."},
    {VI_ERROR_PARAMETER6, "VI_ERROR_PARAMETER6: Parameter 6 out of range."},
    {VI_ERROR_PARAMETER7, "VI_ERROR_PARAMETER7: Parameter 7 out of range."},
    {VI_ERROR_PARAMETER8, "VI_ERROR_PARAMETER8: Parameter 8 out of range."},
    {VI_ERROR_FAIL_ID_QUERY, "VI_ERROR_FAIL_ID_QUERY: Instrument identification query failed."},
    {VI_ERROR_INV_RESPONSE, "VI_ERROR_INV_RESPONSE: Error interpreting the instrument response."},
    {VI_WARN_NSUP_ID_QUERY, "VI_WARN_NSUP_ID_QUERY: Identification query not supported."},
    {VI_WARN_NSUP_RESET, "VI_WARN_NSUP_RESET: Reset not supported."},
    {VI_WARN_NSUP_SELF_TEST, "VI_WARN_NSUP_SELF_TEST: Self-test not supported."},
    {VI_WARN_NSUP_ERROR_QUERY, "VI_WARN_NSUP_ERROR_QUERY: Error query not supported."},
    {VI_WARN_NSUP_REV_QUERY, "VI_WARN_NSUP_REV_QUERY: Revision query not supported."},
};

// The text for a known code, or nullptr.
const char* knownStatusDescription(ViStatus status) {
  // Scans from the front and stops at the first match, so VI_SUCCESS is found at once while an
  // unlisted code costs a full pass. The entries are not sorted by value, so a binary search would
  // need them reordered first. Binding by const reference avoids copying each pair.
  for (const auto& entry : kStatusTexts) {
    // The whole value must match; there is no masking or range test. A code that differs from a
    // listed one in a single bit is therefore unknown. The returned pointer refers to the literal
    // itself, so the caller must neither free nor modify it.
    if (entry.status == status) return entry.text;
  }
  // nullptr is an unambiguous miss, since every entry in the table has a non-null text. The caller
  // relies on this to tell a known code from an unknown one.
  return nullptr;
}

}  // namespace

}  // namespace simvisa

using namespace simvisa;

extern "C" {

// The return value reports how the lookup went, not the status being described. Passing
// VI_ERROR_TMO, for example, yields its timeout sentence in desc and a return of VI_SUCCESS. The
// same holds for VI_WARN_UNKNOWN_STATUS passed as input: it has its own table entry, so it is
// described like the others and also returns VI_SUCCESS.
ViStatus _VI_FUNC viStatusDesc(ViObject vi, ViStatus status, ViChar desc[]) {
  // The text does not depend on the object, so any handle (VI_NULL, or one
  // already closed) gets it: callers describe errors of failed opens too.
  (void)vi;
  // Tested before the lookup because both later paths pass desc on as the destination. With a null
  // pointer the result is this error whether or not the status is known, and nothing is written.
  if (desc == nullptr) return VI_ERROR_USER_BUF;
  // The pointer declared in the condition exists only inside this if statement, which lets the
  // fallback below reuse the name text for its own array.
  if (const char* text = knownStatusDescription(status)) {
    // desc arrives as a plain pointer with no length beside it, so this function cannot check the
    // caller's capacity. Keep that in mind when lengthening a sentence in the table.
    copyName(text, desc);
    // Returning here keeps a known code from falling through to the fallback, which would replace
    // its sentence with the hexadecimal form.
    return VI_SUCCESS;
  }
  // A local array gives each call its own scratch space, so concurrent calls do not overwrite each
  // other's message. It is far larger than the fallback needs: the formatted message is 31
  // characters plus the terminator.
  char text[VI_FIND_BUFLEN];
  // The cast is needed because ViStatus is signed while %X expects an unsigned int; it also makes
  // errors print as their usual bit pattern. A status of -1 becomes "Unknown status code
  // 0xFFFFFFFF." and a status of 1 becomes "Unknown status code 0x00000001.", since %08X pads with
  // zeros to eight digits. sizeof gives the full array size here because text is a real array,
  // whereas desc is only a pointer despite its brackets.
  std::snprintf(text, sizeof text, "Unknown status code 0x%08X.", static_cast<unsigned>(status));
  // The message is copied out before the function returns, because the local array ceases to exist
  // at that point.
  copyName(text, desc);
  // A positive warning rather than an error: desc has still been given a usable message, so a
  // caller that treats only negative values as failures can print it. Comparing with VI_SUCCESS
  // tells the two outcomes apart.
  return VI_WARN_UNKNOWN_STATUS;
}

}  // extern "C"
