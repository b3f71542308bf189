/*
 * visa.h - VISA resource-manager and INSTR operations, attributes and
 * completion/error codes (the subset this system uses, 64-bit Linux).
 *
 * Part of the project's own VISA layer. Usable from C and C++.
 */
#ifndef KD_VISA_H
#define KD_VISA_H

#include "visatype.h"

#if defined(__cplusplus)
extern "C" {
#endif

/* Types that depend on VISA rather than on the base types. */
typedef ViObject ViFindList;
typedef ViFindList *ViPFindList;
typedef ViObject ViEvent;
typedef ViEvent *ViPEvent;
typedef ViUInt32 ViEventType;
typedef ViEventType *ViPEventType;
typedef ViUInt32 ViAccessMode;
typedef ViAccessMode *ViPAccessMode;
typedef ViAttr *ViPAttr;
typedef ViUInt64 ViAttrState; /* 64-bit platforms */
typedef ViAttrState *ViPAttrState;
typedef ViUInt64 ViBusAddress;
typedef ViBusAddress *ViPBusAddress;
typedef ViUInt64 ViBusSize;
typedef ViBusSize *ViPBusSize;
typedef ViUInt64 ViBusAddress64;
typedef ViBusAddress64 *ViPBusAddress64;

/* ---- Constants ---------------------------------------------------------- */

#define VI_FIND_BUFLEN 256

#define VI_TMO_IMMEDIATE 0U
#define VI_TMO_INFINITE 0xFFFFFFFFU

#define VI_NO_LOCK 0
#define VI_EXCLUSIVE_LOCK 1
#define VI_SHARED_LOCK 2
#define VI_LOAD_CONFIG 4

#define VI_LOCAL_SPACE 0
#define VI_A16_SPACE 1
#define VI_A24_SPACE 2
#define VI_A32_SPACE 3
#define VI_A64_SPACE 4
#define VI_OPAQUE_SPACE 0xFFFF

#define VI_INTF_GPIB 1
#define VI_INTF_VXI 2
#define VI_INTF_GPIB_VXI 3
#define VI_INTF_ASRL 4
#define VI_INTF_TCPIP 6
#define VI_INTF_USB 7

#define VI_PROT_NORMAL 1
#define VI_PROT_FDC 2
#define VI_PROT_HS488 3
#define VI_PROT_4882_STRS 4
#define VI_PROT_USBTMC_VENDOR 5

#define VI_ALL_ENABLED_EVENTS (0x3FFF7FFFU)
#define VI_QUEUE 1
#define VI_HNDLR 2
#define VI_SUSPEND_HNDLR 4
#define VI_ALL_MECH 0xFFFF

#define VI_VXI_CLASS_MEMORY 0
#define VI_VXI_CLASS_EXTENDED 1
#define VI_VXI_CLASS_MESSAGE 2
#define VI_VXI_CLASS_REGISTER 3
#define VI_VXI_CLASS_OTHER 4

#define VI_UNKNOWN_LA (-1)
#define VI_UNKNOWN_SLOT (-1)

/* ---- Attributes --------------------------------------------------------- */

#define VI_ATTR_RSRC_CLASS (0xBFFF0001U)
#define VI_ATTR_RSRC_NAME (0xBFFF0002U)
#define VI_ATTR_RSRC_IMPL_VERSION (0x3FFF0003U)
#define VI_ATTR_RSRC_LOCK_STATE (0x3FFF0004U)
#define VI_ATTR_MAX_QUEUE_LENGTH (0x3FFF0005U)
#define VI_ATTR_USER_DATA_32 (0x3FFF0007U)
#define VI_ATTR_USER_DATA_64 (0x3FFF000AU)
#define VI_ATTR_USER_DATA VI_ATTR_USER_DATA_64 /* ViAddr, 64-bit */
#define VI_ATTR_SEND_END_EN (0x3FFF0016U)
#define VI_ATTR_TERMCHAR (0x3FFF0018U)
#define VI_ATTR_TMO_VALUE (0x3FFF001AU)
#define VI_ATTR_IO_PROT (0x3FFF001CU)
#define VI_ATTR_SUPPRESS_END_EN (0x3FFF0036U)
#define VI_ATTR_TERMCHAR_EN (0x3FFF0038U)
#define VI_ATTR_VXI_DEV_CLASS (0x3FFF006CU)
#define VI_ATTR_MAINFRAME_LA (0x3FFF0070U)
#define VI_ATTR_MANF_NAME (0xBFFF0072U)
#define VI_ATTR_MODEL_NAME (0xBFFF0077U)
#define VI_ATTR_RM_SESSION (0x3FFF00C4U) /* ViSession: the resource manager a session was opened through */
#define VI_ATTR_MEM_BASE (0x3FFF00D0U)
#define VI_ATTR_MEM_SIZE (0x3FFF00D1U)
#define VI_ATTR_VXI_LA (0x3FFF00D5U)
#define VI_ATTR_MANF_ID (0x3FFF00D9U)
#define VI_ATTR_MEM_SPACE (0x3FFF00DEU)
#define VI_ATTR_MODEL_CODE (0x3FFF00DFU)
#define VI_ATTR_SLOT (0x3FFF00E8U)
#define VI_ATTR_INTF_INST_NAME (0xBFFF00E9U)
#define VI_ATTR_RSRC_SPEC_VERSION (0x3FFF0170U)
#define VI_ATTR_INTF_TYPE (0x3FFF0171U)
#define VI_ATTR_RSRC_MANF_NAME (0xBFFF0174U)
#define VI_ATTR_RSRC_MANF_ID (0x3FFF0175U)
#define VI_ATTR_INTF_NUM (0x3FFF0176U)

/* ---- Completion codes --------------------------------------------------- */

#define VI_SUCCESS ((ViStatus)0)
#define VI_SUCCESS_EVENT_EN ((ViStatus)0x3FFF0002)
#define VI_SUCCESS_EVENT_DIS ((ViStatus)0x3FFF0003)
#define VI_SUCCESS_QUEUE_EMPTY ((ViStatus)0x3FFF0004)
#define VI_SUCCESS_TERM_CHAR ((ViStatus)0x3FFF0005)
#define VI_SUCCESS_MAX_CNT ((ViStatus)0x3FFF0006)
#define VI_SUCCESS_DEV_NPRESENT ((ViStatus)0x3FFF007D)
#define VI_WARN_NSUP_ATTR_STATE ((ViStatus)0x3FFF0084)
#define VI_WARN_UNKNOWN_STATUS ((ViStatus)0x3FFF0085)
#define VI_WARN_NSUP_BUF ((ViStatus)0x3FFF0088)

/* ---- Error codes (negative as ViStatus) --------------------------------- */

#define VI_ERROR_SYSTEM_ERROR ((ViStatus)0xBFFF0000U)
#define VI_ERROR_INV_OBJECT ((ViStatus)0xBFFF000EU)
#define VI_ERROR_INV_SESSION VI_ERROR_INV_OBJECT
#define VI_ERROR_RSRC_LOCKED ((ViStatus)0xBFFF000FU)
#define VI_ERROR_INV_EXPR ((ViStatus)0xBFFF0010U)
#define VI_ERROR_RSRC_NFOUND ((ViStatus)0xBFFF0011U)
#define VI_ERROR_INV_RSRC_NAME ((ViStatus)0xBFFF0012U)
#define VI_ERROR_INV_ACC_MODE ((ViStatus)0xBFFF0013U)
#define VI_ERROR_TMO ((ViStatus)0xBFFF0015U)
#define VI_ERROR_CLOSING_FAILED ((ViStatus)0xBFFF0016U)
#define VI_ERROR_NSUP_ATTR ((ViStatus)0xBFFF001DU)
#define VI_ERROR_NSUP_ATTR_STATE ((ViStatus)0xBFFF001EU)
#define VI_ERROR_ATTR_READONLY ((ViStatus)0xBFFF001FU)
#define VI_ERROR_ABORT ((ViStatus)0xBFFF0030U)
#define VI_ERROR_RAW_WR_PROT_VIOL ((ViStatus)0xBFFF0034U)
#define VI_ERROR_RAW_RD_PROT_VIOL ((ViStatus)0xBFFF0035U)
#define VI_ERROR_OUTP_PROT_VIOL ((ViStatus)0xBFFF0036U)
#define VI_ERROR_INP_PROT_VIOL ((ViStatus)0xBFFF0037U)
#define VI_ERROR_BERR ((ViStatus)0xBFFF0038U)
#define VI_ERROR_IN_PROGRESS ((ViStatus)0xBFFF0039U)
#define VI_ERROR_INV_SETUP ((ViStatus)0xBFFF003AU)
#define VI_ERROR_ALLOC ((ViStatus)0xBFFF003CU)
#define VI_ERROR_INV_MASK ((ViStatus)0xBFFF003DU)
#define VI_ERROR_IO ((ViStatus)0xBFFF003EU)
#define VI_ERROR_INV_FMT ((ViStatus)0xBFFF003FU)
#define VI_ERROR_NSUP_FMT ((ViStatus)0xBFFF0041U)
#define VI_ERROR_INV_SPACE ((ViStatus)0xBFFF004EU)
#define VI_ERROR_INV_OFFSET ((ViStatus)0xBFFF0051U)
#define VI_ERROR_INV_WIDTH ((ViStatus)0xBFFF0052U)
#define VI_ERROR_NSUP_OFFSET ((ViStatus)0xBFFF0054U)
#define VI_ERROR_RESP_PENDING ((ViStatus)0xBFFF0059U)
#define VI_ERROR_NSUP_OPER ((ViStatus)0xBFFF0067U)
#define VI_ERROR_NSUP_ALIGN_OFFSET ((ViStatus)0xBFFF0070U)
#define VI_ERROR_USER_BUF ((ViStatus)0xBFFF0071U)
#define VI_ERROR_RSRC_BUSY ((ViStatus)0xBFFF0072U)
#define VI_ERROR_NSUP_WIDTH ((ViStatus)0xBFFF0076U)
#define VI_ERROR_INV_PARAMETER ((ViStatus)0xBFFF0078U)
#define VI_ERROR_INV_SIZE ((ViStatus)0xBFFF007BU)
#define VI_ERROR_NIMPL_OPER ((ViStatus)0xBFFF0081U)
#define VI_ERROR_INV_LENGTH ((ViStatus)0xBFFF0083U)
#define VI_ERROR_INV_MODE ((ViStatus)0xBFFF0091U)
#define VI_ERROR_LIBRARY_NFOUND ((ViStatus)0xBFFF009EU)
#define VI_ERROR_CONN_LOST ((ViStatus)0xBFFF00A6U)

/* ---- Operations --------------------------------------------------------- */

ViStatus _VI_FUNC viOpenDefaultRM(ViPSession vi);
ViStatus _VI_FUNC viOpen(ViSession sesn, ViConstRsrc name, ViAccessMode mode, ViUInt32 timeout,
                         ViPSession vi);
ViStatus _VI_FUNC viClose(ViObject vi);
ViStatus _VI_FUNC viSetAttribute(ViObject vi, ViAttr attrName, ViAttrState attrValue);
ViStatus _VI_FUNC viGetAttribute(ViObject vi, ViAttr attrName, void *attrValue);
ViStatus _VI_FUNC viStatusDesc(ViObject vi, ViStatus status, ViChar desc[]);
ViStatus _VI_FUNC viFindRsrc(ViSession sesn, ViConstString expr, ViPFindList vi, ViPUInt32 retCnt,
                             ViChar desc[]);
ViStatus _VI_FUNC viFindNext(ViFindList vi, ViChar desc[]);
ViStatus _VI_FUNC viParseRsrc(ViSession rmSesn, ViConstRsrc rsrcName, ViPUInt16 intfType,
                              ViPUInt16 intfNum);
ViStatus _VI_FUNC viParseRsrcEx(ViSession rmSesn, ViConstRsrc rsrcName, ViPUInt16 intfType,
                                ViPUInt16 intfNum, ViChar rsrcClass[],
                                ViChar expandedUnaliasedName[], ViChar aliasIfExists[]);
ViStatus _VI_FUNC viRead(ViSession vi, ViPBuf buf, ViUInt32 cnt, ViPUInt32 retCnt);
ViStatus _VI_FUNC viWrite(ViSession vi, ViConstBuf buf, ViUInt32 cnt, ViPUInt32 retCnt);
ViStatus _VI_FUNC viClear(ViSession vi);
ViStatus _VI_FUNC viReadSTB(ViSession vi, ViPUInt16 status);
ViStatus _VI_FUNC viIn8(ViSession vi, ViUInt16 space, ViBusAddress offset, ViPUInt8 val8);
ViStatus _VI_FUNC viIn16(ViSession vi, ViUInt16 space, ViBusAddress offset, ViPUInt16 val16);
ViStatus _VI_FUNC viOut8(ViSession vi, ViUInt16 space, ViBusAddress offset, ViUInt8 val8);
ViStatus _VI_FUNC viOut16(ViSession vi, ViUInt16 space, ViBusAddress offset, ViUInt16 val16);

ViStatus _VI_FUNC viDisableEvent(ViSession vi, ViEventType eventType, ViUInt16 mechanism);
ViStatus _VI_FUNC viDiscardEvents(ViSession vi, ViEventType eventType, ViUInt16 mechanism);


/* ---- Locks, events, triggers, register and memory access ------------------ */

typedef ViUInt32 ViJobId;
typedef ViJobId *ViPJobId;
typedef ViObject ViEventFilter;
typedef ViUInt64 *ViAUInt64;
#ifndef _VI_FUNCH
#define _VI_FUNCH
#endif
typedef ViStatus(_VI_FUNCH *ViHndlr)(ViSession vi, ViEventType eventType, ViEvent event,
                                     ViAddr userHandle);

#define VI_SUCCESS_NESTED_EXCLUSIVE ((ViStatus)0x3FFF009A)
#define VI_SUCCESS_NESTED_SHARED ((ViStatus)0x3FFF0099)
#define VI_SUCCESS_QUEUE_NEMPTY ((ViStatus)0x3FFF0080)
#define VI_SUCCESS_NCHAIN ((ViStatus)0x3FFF0098)
#define VI_WARN_QUEUE_OVERFLOW ((ViStatus)0x3FFF000C)
#define VI_ERROR_INV_LOCK_TYPE ((ViStatus)0xBFFF0020U)
#define VI_ERROR_INV_ACCESS_KEY ((ViStatus)0xBFFF0021U)
#define VI_ERROR_SESN_NLOCKED ((ViStatus)0xBFFF009CU)
#define VI_ERROR_INV_EVENT ((ViStatus)0xBFFF0026U)
#define VI_ERROR_INV_MECH ((ViStatus)0xBFFF0027U)
#define VI_ERROR_NSUP_MECH ((ViStatus)0xBFFF00A4U)
#define VI_ERROR_HNDLR_NINSTALLED ((ViStatus)0xBFFF0028U)
#define VI_ERROR_INV_HNDLR_REF ((ViStatus)0xBFFF0029U)
#define VI_ERROR_INV_CONTEXT ((ViStatus)0xBFFF002AU)
#define VI_ERROR_NENABLED ((ViStatus)0xBFFF002FU)
#define VI_ERROR_QUEUE_OVERFLOW ((ViStatus)0xBFFF002DU)
#define VI_ERROR_INV_PROT ((ViStatus)0xBFFF0079U)
#define VI_ERROR_LINE_IN_USE ((ViStatus)0xBFFF0042U)
#define VI_ERROR_NSUP_LINE ((ViStatus)0xBFFF00A3U)
#define VI_ERROR_INV_LINE ((ViStatus)0xBFFF00A0U)
#define VI_ERROR_WINDOW_MAPPED ((ViStatus)0xBFFF0080U)
#define VI_ERROR_WINDOW_NMAPPED ((ViStatus)0xBFFF0057U)
#define VI_ERROR_NSUP_VAR_WIDTH ((ViStatus)0xBFFF0055U)
#define VI_ERROR_NSUP_MODE ((ViStatus)0xBFFF0046U)
#define VI_ERROR_INV_JOB_ID ((ViStatus)0xBFFF001CU)
#define VI_ERROR_MEM_NSHARED ((ViStatus)0xBFFF009DU)
#define VI_ERROR_INV_DEGREE ((ViStatus)0xBFFF001BU)
#define VI_ANY_HNDLR 0
#define VI_EVENT_IO_COMPLETION (0x3FFF2009U)
#define VI_EVENT_TRIG (0xBFFF200AU)
#define VI_EVENT_SERVICE_REQ (0x3FFF200BU)
#define VI_EVENT_CLEAR (0x3FFF200DU)
#define VI_EVENT_EXCEPTION (0xBFFF200EU)
#define VI_EVENT_VXI_VME_SYSFAIL (0x3FFF201DU)
#define VI_EVENT_VXI_VME_SYSRESET (0x3FFF201EU)
#define VI_EVENT_VXI_SIGP (0x3FFF2020U)
#define VI_EVENT_VXI_VME_INTR (0xBFFF2021U)
#define VI_ATTR_EVENT_TYPE (0x3FFF4010U)
#define VI_ATTR_SIGP_STATUS_ID (0x3FFF4011U)
#define VI_ATTR_RECV_TRIG_ID (0x3FFF4012U)
#define VI_ATTR_INTR_STATUS_ID (0x3FFF4023U)
#define VI_ATTR_STATUS (0x3FFF4025U)
#define VI_ATTR_RET_COUNT_32 (0x3FFF4026U)
#define VI_ATTR_RET_COUNT_64 (0x3FFF4028U)
#define VI_ATTR_RET_COUNT (0x3FFF4028U)
#define VI_ATTR_BUFFER (0x3FFF4027U)
#define VI_ATTR_RECV_INTR_LEVEL (0x3FFF4041U)
#define VI_ATTR_OPER_NAME (0xBFFF4042U)
#define VI_ATTR_JOB_ID (0x3FFF4006U)
#define VI_ATTR_TRIG_ID (0x3FFF0177U)
#define VI_ATTR_SRC_INCREMENT (0x3FFF0040U)
#define VI_ATTR_DEST_INCREMENT (0x3FFF0041U)
#define VI_ATTR_SRC_BYTE_ORDER (0x3FFF003DU)
#define VI_ATTR_DEST_BYTE_ORDER (0x3FFF003AU)
#define VI_ATTR_WIN_BYTE_ORDER (0x3FFF0047U)
#define VI_ATTR_SRC_ACCESS_PRIV (0x3FFF003CU)
#define VI_ATTR_DEST_ACCESS_PRIV (0x3FFF0039U)
#define VI_ATTR_WIN_ACCESS_PRIV (0x3FFF0045U)
#define VI_ATTR_WIN_ACCESS (0x3FFF00C3U)
#define VI_ATTR_WIN_BASE_ADDR_32 (0x3FFF0098U)
#define VI_ATTR_WIN_BASE_ADDR_64 (0x3FFF009BU)
#define VI_ATTR_WIN_BASE_ADDR (0x3FFF009BU)
#define VI_ATTR_WIN_SIZE (0x3FFF009AU)
#define VI_ATTR_VXI_TRIG_STATUS (0x3FFF008DU)
#define VI_ATTR_VXI_TRIG_SUPPORT (0x3FFF0194U)
#define VI_ATTR_VXI_VME_INTR_STATUS (0x3FFF008BU)
#define VI_ATTR_VXI_VME_SYSFAIL_STATE (0x3FFF0094U)
#define VI_TRIG_ALL (-2)
#define VI_TRIG_SW (-1)
#define VI_TRIG_TTL0 0
#define VI_TRIG_TTL1 1
#define VI_TRIG_TTL2 2
#define VI_TRIG_TTL3 3
#define VI_TRIG_TTL4 4
#define VI_TRIG_TTL5 5
#define VI_TRIG_TTL6 6
#define VI_TRIG_TTL7 7
#define VI_TRIG_ECL0 8
#define VI_TRIG_ECL1 9
#define VI_TRIG_PANEL_IN 27
#define VI_TRIG_PANEL_OUT 28
#define VI_TRIG_PROT_DEFAULT 0
#define VI_TRIG_PROT_ON 1
#define VI_TRIG_PROT_OFF 2
#define VI_TRIG_PROT_SYNC 5
#define VI_WIDTH_8 1
#define VI_WIDTH_16 2
#define VI_WIDTH_32 4
#define VI_WIDTH_64 8
#define VI_BIG_ENDIAN 0
#define VI_LITTLE_ENDIAN 1
#define VI_DATA_PRIV 0
#define VI_NMAPPED 1
#define VI_USE_OPERS 2
#define VI_DEREF_ADDR 3
#define VI_VXI_CMD16 512
#define VI_VXI_CMD16_RESP16 514
#define VI_VXI_RESP16 2
#define VI_VXI_CMD32 1024
#define VI_VXI_CMD32_RESP16 1026
#define VI_VXI_CMD32_RESP32 1028
#define VI_VXI_RESP32 4
#define VI_UNKNOWN_LEVEL (-1)

ViStatus _VI_FUNC viLock(ViSession vi, ViAccessMode lockType, ViUInt32 timeout,
                         ViConstKeyId requestedKey, ViChar accessKey[]);
ViStatus _VI_FUNC viUnlock(ViSession vi);

ViStatus _VI_FUNC viEnableEvent(ViSession vi, ViEventType eventType, ViUInt16 mechanism,
                                ViEventFilter context);
ViStatus _VI_FUNC viWaitOnEvent(ViSession vi, ViEventType inEventType, ViUInt32 timeout,
                                ViPEventType outEventType, ViPEvent outContext);
ViStatus _VI_FUNC viInstallHandler(ViSession vi, ViEventType eventType, ViHndlr handler,
                                   ViAddr userHandle);
ViStatus _VI_FUNC viUninstallHandler(ViSession vi, ViEventType eventType, ViHndlr handler,
                                     ViAddr userHandle);

ViStatus _VI_FUNC viAssertTrigger(ViSession vi, ViUInt16 protocol);
ViStatus _VI_FUNC viVxiCommandQuery(ViSession vi, ViUInt16 mode, ViUInt32 cmd, ViPUInt32 response);

ViStatus _VI_FUNC viIn32(ViSession vi, ViUInt16 space, ViBusAddress offset, ViPUInt32 val32);
ViStatus _VI_FUNC viIn64(ViSession vi, ViUInt16 space, ViBusAddress offset, ViPUInt64 val64);
ViStatus _VI_FUNC viOut32(ViSession vi, ViUInt16 space, ViBusAddress offset, ViUInt32 val32);
ViStatus _VI_FUNC viOut64(ViSession vi, ViUInt16 space, ViBusAddress offset, ViUInt64 val64);
ViStatus _VI_FUNC viIn8Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViPUInt8 val8);
ViStatus _VI_FUNC viIn16Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViPUInt16 val16);
ViStatus _VI_FUNC viIn32Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViPUInt32 val32);
ViStatus _VI_FUNC viIn64Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViPUInt64 val64);
ViStatus _VI_FUNC viOut8Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViUInt8 val8);
ViStatus _VI_FUNC viOut16Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViUInt16 val16);
ViStatus _VI_FUNC viOut32Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViUInt32 val32);
ViStatus _VI_FUNC viOut64Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViUInt64 val64);

ViStatus _VI_FUNC viMoveIn8(ViSession vi, ViUInt16 space, ViBusAddress offset, ViBusSize length,
                            ViAUInt8 buf8);
ViStatus _VI_FUNC viMoveIn16(ViSession vi, ViUInt16 space, ViBusAddress offset, ViBusSize length,
                             ViAUInt16 buf16);
ViStatus _VI_FUNC viMoveIn32(ViSession vi, ViUInt16 space, ViBusAddress offset, ViBusSize length,
                             ViAUInt32 buf32);
ViStatus _VI_FUNC viMoveIn64(ViSession vi, ViUInt16 space, ViBusAddress offset, ViBusSize length,
                             ViAUInt64 buf64);
ViStatus _VI_FUNC viMoveOut8(ViSession vi, ViUInt16 space, ViBusAddress offset, ViBusSize length,
                             ViAUInt8 buf8);
ViStatus _VI_FUNC viMoveOut16(ViSession vi, ViUInt16 space, ViBusAddress offset, ViBusSize length,
                              ViAUInt16 buf16);
ViStatus _VI_FUNC viMoveOut32(ViSession vi, ViUInt16 space, ViBusAddress offset, ViBusSize length,
                              ViAUInt32 buf32);
ViStatus _VI_FUNC viMoveOut64(ViSession vi, ViUInt16 space, ViBusAddress offset, ViBusSize length,
                              ViAUInt64 buf64);
ViStatus _VI_FUNC viMoveIn8Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViBusSize length,
                              ViAUInt8 buf8);
ViStatus _VI_FUNC viMoveIn16Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViBusSize length,
                               ViAUInt16 buf16);
ViStatus _VI_FUNC viMoveIn32Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViBusSize length,
                               ViAUInt32 buf32);
ViStatus _VI_FUNC viMoveIn64Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViBusSize length,
                               ViAUInt64 buf64);
ViStatus _VI_FUNC viMoveOut8Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViBusSize length,
                               ViAUInt8 buf8);
ViStatus _VI_FUNC viMoveOut16Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset,
                                ViBusSize length, ViAUInt16 buf16);
ViStatus _VI_FUNC viMoveOut32Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset,
                                ViBusSize length, ViAUInt32 buf32);
ViStatus _VI_FUNC viMoveOut64Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset,
                                ViBusSize length, ViAUInt64 buf64);
ViStatus _VI_FUNC viMove(ViSession vi, ViUInt16 srcSpace, ViBusAddress srcOffset, ViUInt16 srcWidth,
                         ViUInt16 destSpace, ViBusAddress destOffset, ViUInt16 destWidth,
                         ViBusSize srcLength);
ViStatus _VI_FUNC viMoveEx(ViSession vi, ViUInt16 srcSpace, ViBusAddress64 srcOffset,
                           ViUInt16 srcWidth, ViUInt16 destSpace, ViBusAddress64 destOffset,
                           ViUInt16 destWidth, ViBusSize srcLength);
ViStatus _VI_FUNC viMoveAsync(ViSession vi, ViUInt16 srcSpace, ViBusAddress srcOffset,
                              ViUInt16 srcWidth, ViUInt16 destSpace, ViBusAddress destOffset,
                              ViUInt16 destWidth, ViBusSize srcLength, ViPJobId jobId);
ViStatus _VI_FUNC viMoveAsyncEx(ViSession vi, ViUInt16 srcSpace, ViBusAddress64 srcOffset,
                                ViUInt16 srcWidth, ViUInt16 destSpace, ViBusAddress64 destOffset,
                                ViUInt16 destWidth, ViBusSize srcLength, ViPJobId jobId);

ViStatus _VI_FUNC viMapAddress(ViSession vi, ViUInt16 mapSpace, ViBusAddress mapOffset,
                               ViBusSize mapSize, ViBoolean access, ViAddr suggested,
                               ViPAddr address);
ViStatus _VI_FUNC viMapAddressEx(ViSession vi, ViUInt16 mapSpace, ViBusAddress64 mapOffset,
                                 ViBusSize mapSize, ViBoolean access, ViAddr suggested,
                                 ViPAddr address);
ViStatus _VI_FUNC viUnmapAddress(ViSession vi);
void _VI_FUNC viPeek8(ViSession vi, ViAddr address, ViPUInt8 val8);
void _VI_FUNC viPeek16(ViSession vi, ViAddr address, ViPUInt16 val16);
void _VI_FUNC viPeek32(ViSession vi, ViAddr address, ViPUInt32 val32);
void _VI_FUNC viPeek64(ViSession vi, ViAddr address, ViPUInt64 val64);
void _VI_FUNC viPoke8(ViSession vi, ViAddr address, ViUInt8 val8);
void _VI_FUNC viPoke16(ViSession vi, ViAddr address, ViUInt16 val16);
void _VI_FUNC viPoke32(ViSession vi, ViAddr address, ViUInt32 val32);
void _VI_FUNC viPoke64(ViSession vi, ViAddr address, ViUInt64 val64);

ViStatus _VI_FUNC viMemAlloc(ViSession vi, ViBusSize size, ViPBusAddress offset);
ViStatus _VI_FUNC viMemAllocEx(ViSession vi, ViBusSize size, ViPBusAddress64 offset);
ViStatus _VI_FUNC viMemFree(ViSession vi, ViBusAddress offset);
ViStatus _VI_FUNC viMemFreeEx(ViSession vi, ViBusAddress64 offset);

#if defined(__cplusplus)
}
#endif

#endif /* KD_VISA_H */
