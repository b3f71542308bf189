/*
 * visa.h - the VISA C interface (VPP-4.3) for 64-bit Linux and Windows: every operation,
 * attribute, event type, completion and error code and value a VISA program
 * may name. Operations that have no meaning on the simulated VXI system are
 * still declared and exported; they return VI_ERROR_NSUP_OPER.
 *
 * Part of the project's own VISA layer. Usable from C and C++.
 */
#ifndef KD_VISA_H
#define KD_VISA_H

/* A VISA vendor's visa.h included before this header stays in charge: its
 * declarations are those of the library the program links, and two sets of
 * them would clash. Every visa.h defines VI_ATTR_RSRC_CLASS. */
#if !defined(VI_ATTR_RSRC_CLASS)

#include <stdarg.h>

#include "visatype.h"

#if defined(__cplusplus)
extern "C" {
#endif

/* Types that depend on VISA rather than on the base types. */
typedef ViObject ViFindList;
/* viFindRsrc returns its list through this pointer, while viFindNext and viClose take the handle
   by value. The handle is a plain ViObject underneath, so the compiler does not catch a find list
   passed where an event or session is meant. */
typedef ViFindList* ViPFindList;
typedef ViObject ViEvent;
typedef ViEvent* ViPEvent;
/* Holds the VI_EVENT_ ids below. It has to be unsigned: VI_EVENT_TRIG is 0xBFFF200A, which would
   turn negative in a signed 32-bit variable. */
typedef ViUInt32 ViEventType;
typedef ViEventType* ViPEventType;
typedef ViUInt32 ViAccessMode;
typedef ViAccessMode* ViPAccessMode;
typedef ViAttr* ViPAttr;
/* Pointer-wide: 32 bits in the WINNT framework, 64 bits elsewhere. */
#if defined(_WIN32) && !defined(_WIN64)
typedef ViUInt32 ViAttrState;
/* In this branch, calls that take ViBusAddress can name offsets only up to 0xFFFFFFFF. The Ex
   variants take ViBusAddress64 and keep the full range. */
typedef ViUInt32 ViBusAddress;
typedef ViUInt32 ViBusSize;
#else
/* viSetAttribute takes this type by value, so every argument is widened to 64 bits here. A signed
   -1 arrives as 0xFFFFFFFFFFFFFFFF, not 0xFFFFFFFF, and only its low bits matter to a narrower
   attribute. */
typedef ViUInt64 ViAttrState;
typedef ViUInt64 ViBusAddress;
typedef ViUInt64 ViBusSize;
#endif
typedef ViAttrState* ViPAttrState;
typedef ViBusAddress* ViPBusAddress;
typedef ViBusSize* ViPBusSize;
/* Declared outside the two branches above because it is 64 bits on every target. The Ex operations
   rely on that for a signature that does not change with the platform. */
typedef ViUInt64 ViBusAddress64;
typedef ViBusAddress64* ViPBusAddress64;
typedef ViUInt32 ViJobId;
typedef ViJobId* ViPJobId;
typedef ViUInt32 ViEventFilter;
/* Parameter type of the viV... forms. By the C rules, a va_list handed to another function is
   indeterminate afterwards, so the caller may only va_end it or must pass a va_copy if it needs
   the arguments again. */
typedef va_list ViVAList;
/* Signature of an event callback. The _VI_FUNCH convention is part of the type, so a handler must
   be declared with it wherever conventions differ. userHandle is the value given to
   viInstallHandler, which lets one function serve several sessions. */
typedef ViStatus(_VI_FUNCH _VI_PTR ViHndlr)(ViSession vi, ViEventType eventType, ViEvent event, ViAddr userHandle);

/* ---- Constants ---------------------------------------------------------- */

#define VI_A16_SPACE 1

/* Address space numbers share one range for the `space` arguments: local is 0, A16 to A64 are 1 to
   4, the PXI spaces are 9 to 16 and opaque is 0xFFFF. A new space must not reuse any of these. */
#define VI_A24_SPACE 2

#define VI_A32_SPACE 3

#define VI_A64_SPACE 4

/* Covers every mechanism bit at once: VI_QUEUE, VI_HNDLR and VI_SUSPEND_HNDLR are 1, 2 and 4,
   together 7, which lies inside 0xFFFF. The value still fits the ViUInt16 mechanism argument. */
#define VI_ALL_MECH 0xFFFF
/* A wildcard that stands in the event type argument when waiting for, disabling or discarding
   events. It matches none of the VI_EVENT_ ids, so it cannot be confused with a real event. */
#define VI_ALL_ENABLED_EVENTS (0x3FFF7FFFU)

/* A literal 0 rather than a cast value, so that it converts to a null ViHndlr in both C and C++.
   It is for viUninstallHandler, where it stands for whichever handlers go with the given user
   handle. */
#define VI_ANY_HNDLR 0

/* The serial constants are listed by value, not by attribute, so the same number recurs with
   different meanings: 0 is no end method, no flow control, no parity or a wire mode. A value can
   be read only together with the attribute it was set on. */
#define VI_ASRL_END_NONE 0
#define VI_ASRL_FLOW_NONE 0
#define VI_ASRL_PAR_NONE 0
#define VI_ASRL_WIRE_485_4 0
#define VI_ASRL_END_LAST_BIT 1
/* Flow control values are separate bits (1, 2, 4), so XON/XOFF with RTS/CTS is 1 | 2 = 3. The END
   and PAR values are plain enumerations, where 3 is a choice of its own and not a combination. */
#define VI_ASRL_FLOW_XON_XOFF 1
#define VI_ASRL_PAR_ODD 1
#define VI_ASRL_WIRE_485_2_DTR_ECHO 1
#define VI_ASRL_END_TERMCHAR 2
#define VI_ASRL_FLOW_RTS_CTS 2
#define VI_ASRL_PAR_EVEN 2
#define VI_ASRL_WIRE_485_2_DTR_CTRL 2
#define VI_ASRL_END_BREAK 3
#define VI_ASRL_PAR_MARK 3
#define VI_ASRL_WIRE_485_2_AUTO 3
#define VI_ASRL_FLOW_DTR_DSR 4
#define VI_ASRL_PAR_SPACE 4
/* Stop bits are given in tenths so that one and a half fits an integer: 10 is 1 bit, 15 is 1.5 and
   20 is 2. */
#define VI_ASRL_STOP_ONE 10
#define VI_ASRL_STOP_ONE5 15
/* The serial buffer masks have the same values as the VI_IO_ masks below (16, 32, 64, 128), so
   either set of names gives viSetBuf and viFlush the same request. */
#define VI_ASRL_IN_BUF 16
#define VI_ASRL_STOP_TWO 20
#define VI_ASRL_OUT_BUF 32
#define VI_ASRL_IN_BUF_DISCARD 64
#define VI_ASRL_OUT_BUF_DISCARD 128
#define VI_ASRL_WIRE_232_DTE 128
#define VI_ASRL_WIRE_232_DCE 129
#define VI_ASRL_WIRE_232_AUTO 130

/* The same number as VI_PROT_4882_STRS. VI_NORMAL, VI_FDC and VI_HS488 likewise equal
   VI_PROT_NORMAL, VI_PROT_FDC and VI_PROT_HS488, so both spellings of a VI_ATTR_IO_PROT value must
   stay in step. */
#define VI_ASRL488 4

/* Negative, which is why the mode parameter of viAssertIntrSignal is a signed ViInt16. The IRQ
   constants after it equal their interrupt level, so level n can be passed directly for 1 to 7. */
#define VI_ASSERT_SIGNAL (-1)
#define VI_ASSERT_USE_ASSIGNED 0
#define VI_ASSERT_IRQ1 1
#define VI_ASSERT_IRQ2 2
#define VI_ASSERT_IRQ3 3
#define VI_ASSERT_IRQ4 4
#define VI_ASSERT_IRQ5 5
#define VI_ASSERT_IRQ6 6
#define VI_ASSERT_IRQ7 7

#define VI_BIG_ENDIAN 0

/* Access privileges form one enumeration spread over this alphabetical list: data 0 and 1, program
   2 and 3, block 4 and 5, D64 6 to 11. The *_ACCESS_PRIV attributes take these values. */
#define VI_BLCK_PRIV 4
#define VI_BLCK_NPRIV 5

#define VI_D64_PRIV 6
#define VI_D64_NPRIV 7
#define VI_D64_2EVME 8
#define VI_D64_SST160 9
#define VI_D64_SST267 10
#define VI_D64_SST320 11

#define VI_DATA_PRIV 0
#define VI_DATA_NPRIV 1

/* One of three VI_ATTR_WIN_ACCESS values, with VI_NMAPPED (1) and VI_USE_OPERS (2). Only this one
   means that the pointer from viMapAddress may be dereferenced directly; with VI_USE_OPERS the
   program has to go through viPeek and viPoke. */
#define VI_DEREF_ADDR 3

/* Used both as the lock type of viLock and as a bit in the access mode of viOpen. Exclusive,
   shared and VI_LOAD_CONFIG are 1, 2 and 4, so an exclusive open that also loads the configuration
   is 1 | 4 = 5. */
#define VI_EXCLUSIVE_LOCK 1

#define VI_FDC_NORMAL 1
/* A value for VI_ATTR_IO_PROT, unlike its neighbours VI_FDC_NORMAL and VI_FDC_STREAM, which are
   for VI_ATTR_FDC_MODE. That it equals VI_FDC_STREAM is a coincidence of numbering. */
#define VI_FDC 2
#define VI_FDC_STREAM 2

/* 256 characters. viFindRsrc and viFindNext take no buffer length, so the caller must provide at
   least this much for `desc`; a shorter array can be written past its end. */
#define VI_FIND_BUFLEN 0x0100

/* Modes for VI_ATTR_RD_BUF_OPER_MODE and VI_ATTR_WR_BUF_OPER_MODE. Flushing when full makes sense
   for the write buffer only, since a read buffer has nothing to send. */
#define VI_FLUSH_ON_ACCESS 1
#define VI_FLUSH_WHEN_FULL 2
#define VI_FLUSH_DISABLE 3

/* The GPIB values belong to several attributes and operations and are mixed by number. This one is
   for the cable length attribute, where 0 means disabled and a positive number is a length, so the
   variable that receives it must be signed. */
#define VI_GPIB_HS488_NIMPL (-1)
#define VI_GPIB_ATN_DEASSERT 0
#define VI_GPIB_HS488_DISABLED 0
#define VI_GPIB_REN_DEASSERT 0
#define VI_GPIB_UNADDRESSED 0
#define VI_GPIB_ATN_ASSERT 1
/* The REN modes run from 0 to 6 for viGpibControlREN and the ATN modes from 0 to 3 for
   viGpibControlATN. Both parameters are ViUInt16, so the compiler does not notice a mode given to
   the wrong call. */
#define VI_GPIB_REN_ASSERT 1
#define VI_GPIB_TALKER 1
#define VI_GPIB_ATN_DEASSERT_HANDSHAKE 2
#define VI_GPIB_LISTENER 2
#define VI_GPIB_REN_DEASSERT_GTL 2
#define VI_GPIB_ATN_ASSERT_IMMEDIATE 3
#define VI_GPIB_REN_ASSERT_ADDRESS 3
#define VI_GPIB_REN_ASSERT_LLO 4
#define VI_GPIB_REN_ASSERT_ADDRESS_LLO 5
#define VI_GPIB_REN_ADDRESS_GTL 6

/* Mechanisms are bits: queue and handler together are 1 | 2 = 3. This bit and VI_SUSPEND_HNDLR are
   alternatives for the same callback path and are not enabled together. */
#define VI_HNDLR 2

#define VI_HS488 3

/* Interface numbers as viParseRsrc writes them to intfType and VI_ATTR_INTF_TYPE reports them. A
   VXI resource gives 2, a GPIB-VXI one gives 3. */
#define VI_INTF_GPIB 1
#define VI_INTF_VXI 2
#define VI_INTF_GPIB_VXI 3
#define VI_INTF_ASRL 4
#define VI_INTF_PXI 5
#define VI_INTF_TCPIP 6
#define VI_INTF_USB 7
#define VI_INTF_RIO 8
#define VI_INTF_FIREWIRE 9

/* The low-level I/O buffers take bits 16 to 128 and the formatted buffers VI_READ_BUF to
   VI_WRITE_BUF_DISCARD take 1 to 8. No bit is shared, so one viFlush mask can name buffers of both
   kinds. */
#define VI_IO_IN_BUF 16
#define VI_IO_OUT_BUF 32
#define VI_IO_IN_BUF_DISCARD 64
#define VI_IO_OUT_BUF_DISCARD 128

#define VI_LITTLE_ENDIAN 1

#define VI_LOAD_CONFIG 4

/* In viMove, this space makes the matching offset an address in the program's own memory instead
   of a bus offset, so one call can copy from device to memory, from memory to device or between
   devices. */
#define VI_LOCAL_SPACE 0

#define VI_NMAPPED 1

#define VI_NO_LOCK 0
/* Marks a missing secondary address, for example in viGpibPassControl. Zero could not serve, since
   it is itself a usable address number. */
#define VI_NO_SEC_ADDR 0xFFFF

#define VI_NORMAL 1

#define VI_OPAQUE_SPACE 0xFFFF

#define VI_PROG_PRIV 2
#define VI_PROG_NPRIV 3

#define VI_PROT_NORMAL 1
#define VI_PROT_FDC 2
#define VI_PROT_HS488 3
#define VI_PROT_4882_STRS 4
#define VI_PROT_USBTMC_VENDOR 5

#define VI_PXI_LBUS_UNKNOWN (-1)
#define VI_PXI_ADDR_NONE 0
#define VI_PXI_LBUS_NONE 0
#define VI_PXI_ADDR_MEM 1
#define VI_PXI_ADDR_IO 2
#define VI_PXI_ADDR_CFG 3
/* The PXI spaces continue the numbering of the VXI ones. BAR n is 11 + n, so BAR5 is 16. */
#define VI_PXI_ALLOC_SPACE 9
#define VI_PXI_CFG_SPACE 10
#define VI_PXI_BAR0_SPACE 11
#define VI_PXI_BAR1_SPACE 12
#define VI_PXI_BAR2_SPACE 13
#define VI_PXI_BAR3_SPACE 14
#define VI_PXI_BAR4_SPACE 15
#define VI_PXI_BAR5_SPACE 16
/* The star trigger values are 1000 + n in decimal: bus 0 is 0x03E8 (1000) and bus 9 is 0x03F1
   (1009). The offset keeps them apart from small local bus numbers reported by the same
   attributes. */
#define VI_PXI_LBUS_STAR_TRIG_BUS_0 0x03E8
#define VI_PXI_LBUS_STAR_TRIG_BUS_1 0x03E9
#define VI_PXI_LBUS_STAR_TRIG_BUS_2 0x03EA
#define VI_PXI_LBUS_STAR_TRIG_BUS_3 0x03EB
#define VI_PXI_LBUS_STAR_TRIG_BUS_4 0x03EC
#define VI_PXI_LBUS_STAR_TRIG_BUS_5 0x03ED
#define VI_PXI_LBUS_STAR_TRIG_BUS_6 0x03EE
#define VI_PXI_LBUS_STAR_TRIG_BUS_7 0x03EF
#define VI_PXI_LBUS_STAR_TRIG_BUS_8 0x03F0
#define VI_PXI_LBUS_STAR_TRIG_BUS_9 0x03F1
#define VI_PXI_STAR_TRIG_CONTROLLER 0x0585
#define VI_PXI_LBUS_SCXI 0x07D0

#define VI_QUEUE 1

/* Bits for the formatted I/O buffers: read is 1 and write 2, with discarding forms 4 and 8.
   Discarding drops the contents, while plain VI_WRITE_BUF sends them to the device. */
#define VI_READ_BUF 1
#define VI_READ_BUF_DISCARD 4

/* Other sessions join a shared lock by passing viLock the access key that the first holder
   received. An exclusive lock has no key to pass on. */
#define VI_SHARED_LOCK 2

/* Line states have three values, and -1 is non-zero in C. Compare with VI_STATE_ASSERTED, because
   a bare truth test would count an unknown line as asserted. */
#define VI_STATE_UNKNOWN (-1)
#define VI_STATE_UNASSERTED 0
#define VI_STATE_ASSERTED 1

#define VI_SUSPEND_HNDLR 4

#define VI_TMO_IMMEDIATE 0
/* The largest 32-bit value, reserved for waiting without end. Check for it before doing arithmetic
   on a timeout: adding 1 wraps to 0, which is VI_TMO_IMMEDIATE. The longest finite wait is
   0xFFFFFFFE ms, about 49.7 days. */
#define VI_TMO_INFINITE 0xFFFFFFFFU

/* Stands for every destination of a source in viUnmapTrigger. It is negative, like VI_TRIG_SW, so
   trigger lines have to travel in signed ViInt16 parameters. */
#define VI_TRIG_ALL (-2)
#define VI_TRIG_SW (-1)
/* Two families are interleaved from here. The VI_TRIG_PROT_ values go to viAssertTrigger as the
   protocol, the others name lines for VI_ATTR_TRIG_ID and viMapTrigger. The number 1 is therefore
   either "switch on" or line TTL1, depending on where it is used. */
#define VI_TRIG_PROT_DEFAULT 0
#define VI_TRIG_TTL0 0
#define VI_TRIG_PROT_ON 1
#define VI_TRIG_TTL1 1
#define VI_TRIG_PROT_OFF 2
#define VI_TRIG_TTL2 2
#define VI_TRIG_TTL3 3
#define VI_TRIG_TTL4 4
#define VI_TRIG_PROT_SYNC 5
#define VI_TRIG_TTL5 5
#define VI_TRIG_PROT_RESERVE 6
#define VI_TRIG_TTL6 6
#define VI_TRIG_PROT_UNRESERVE 7
#define VI_TRIG_TTL7 7
/* ECL lines follow the first eight TTL lines, so ECL n is 8 + n and ECL5 is 13. */
#define VI_TRIG_ECL0 8
#define VI_TRIG_ECL1 9
#define VI_TRIG_ECL2 10
#define VI_TRIG_ECL3 11
#define VI_TRIG_ECL4 12
#define VI_TRIG_ECL5 13
/* Star lines are 13 + slot: slot 1 is 14 and slot 12 is 25. */
#define VI_TRIG_STAR_SLOT1 14
#define VI_TRIG_STAR_SLOT2 15
#define VI_TRIG_STAR_SLOT3 16
#define VI_TRIG_STAR_SLOT4 17
#define VI_TRIG_STAR_SLOT5 18
#define VI_TRIG_STAR_SLOT6 19
#define VI_TRIG_STAR_SLOT7 20
#define VI_TRIG_STAR_SLOT8 21
#define VI_TRIG_STAR_SLOT9 22
#define VI_TRIG_STAR_SLOT10 23
#define VI_TRIG_STAR_SLOT11 24
#define VI_TRIG_STAR_SLOT12 25
#define VI_TRIG_STAR_INSTR 26
#define VI_TRIG_PANEL_IN 27
#define VI_TRIG_PANEL_OUT 28
#define VI_TRIG_STAR_VXI0 29
#define VI_TRIG_STAR_VXI1 30
#define VI_TRIG_STAR_VXI2 31
/* TTL numbering is not continuous. TTL0 to TTL7 equal their line number, but 8 is already ECL0, so
   TTL8 to TTL11 are line + 24, that is 32 to 35. Code that computes a TTL constant from a line
   number must treat the two ranges separately. */
#define VI_TRIG_TTL8 32
#define VI_TRIG_TTL9 33
#define VI_TRIG_TTL10 34
#define VI_TRIG_TTL11 35

/* Minus one, since 0 is a possible logical address. The three unknown markers have to be read into
   signed variables; in a ViUInt16 the value would become 65535 and the comparison would fail. */
#define VI_UNKNOWN_LA (-1)
#define VI_UNKNOWN_LEVEL (-1)
#define VI_UNKNOWN_SLOT (-1)

#define VI_USB_PIPE_STATE_UNKNOWN (-1)
#define VI_USB_END_NONE 0
#define VI_USB_PIPE_READY 0
#define VI_USB_PIPE_STALLED 1
/* End methods for VI_ATTR_USB_END_IN. They share small numbers with the pipe states above, which
   belong to the *_STATUS attributes. */
#define VI_USB_END_SHORT 4
#define VI_USB_END_SHORT_OR_COUNT 5

#define VI_USE_OPERS 2

#define VI_UTIL_ASSERT_SYSRESET 1
#define VI_UTIL_ASSERT_SYSFAIL 2
#define VI_UTIL_DEASSERT_SYSFAIL 3

#define VI_VXI_CLASS_MEMORY 0
#define VI_VXI_CLASS_EXTENDED 1
#define VI_VXI_CLASS_MESSAGE 2
/* Response width in bytes, used below as the low byte of the viVxiCommandQuery modes. It only
   happens to equal VI_VXI_CLASS_MESSAGE, which is a value of VI_ATTR_VXI_DEV_CLASS. */
#define VI_VXI_RESP16 2
#define VI_VXI_CLASS_REGISTER 3
#define VI_VXI_CLASS_OTHER 4
#define VI_VXI_RESP32 4
#define VI_VXI_CMD16 0x0200
/* The high byte gives the command width and the low byte the response width, both in bytes: 0x0200
   | 2 = 0x0202 is a 16-bit command with a 16-bit response. A mode with a zero low byte expects no
   response. */
#define VI_VXI_CMD16_RESP16 0x0202
#define VI_VXI_CMD32 0x0400
#define VI_VXI_CMD32_RESP16 0x0402
#define VI_VXI_CMD32_RESP32 0x0404

/* Widths are byte counts and go into the srcWidth and destWidth of viMove, so they can be
   multiplied by an element count to get a size. */
#define VI_WIDTH_8 1
#define VI_WIDTH_16 2
#define VI_WIDTH_32 4
#define VI_WIDTH_64 8

#define VI_WRITE_BUF 2
#define VI_WRITE_BUF_DISCARD 8

/* ---- Attributes --------------------------------------------------------- */

#define VI_ATTR_RSRC_IMPL_VERSION (0x3FFF0003U)
#define VI_ATTR_RSRC_LOCK_STATE (0x3FFF0004U)
/* Bounds the events a session can hold for viWaitOnEvent. Set it before the first viEnableEvent,
   after which the queue's size is fixed. Events that arrive at a full queue are lost and reported
   by VI_WARN_QUEUE_OVERFLOW. */
#define VI_ATTR_MAX_QUEUE_LENGTH (0x3FFF0005U)
#define VI_ATTR_USER_DATA_32 (0x3FFF0007U)
#define VI_ATTR_USER_DATA_64 (0x3FFF000AU)
/* The plain name stands for the 64-bit id, so viGetAttribute needs the address of an eight-byte
   variable for it. The same holds for the other names below that are defined by a _64 id. */
#define VI_ATTR_USER_DATA VI_ATTR_USER_DATA_64
#define VI_ATTR_FDC_CHNL (0x3FFF000DU)
#define VI_ATTR_FDC_MODE (0x3FFF000FU)
#define VI_ATTR_FDC_GEN_SIGNAL_EN (0x3FFF0011U)
#define VI_ATTR_FDC_USE_PAIR (0x3FFF0013U)
#define VI_ATTR_SEND_END_EN (0x3FFF0016U)
/* Only stores the character. It ends a read only while VI_ATTR_TERMCHAR_EN is on, so a program
   normally sets both. */
#define VI_ATTR_TERMCHAR (0x3FFF0018U)
/* Milliseconds for the session's I/O operations, with VI_TMO_IMMEDIATE and VI_TMO_INFINITE as
   special values. It is separate from the timeout argument of viOpen, which concerns getting a
   lock. */
#define VI_ATTR_TMO_VALUE (0x3FFF001AU)
#define VI_ATTR_GPIB_READDR_EN (0x3FFF001BU)
#define VI_ATTR_IO_PROT (0x3FFF001CU)
#define VI_ATTR_DMA_ALLOW_EN (0x3FFF001EU)
#define VI_ATTR_ASRL_BAUD (0x3FFF0021U)
#define VI_ATTR_ASRL_DATA_BITS (0x3FFF0022U)
#define VI_ATTR_ASRL_PARITY (0x3FFF0023U)
#define VI_ATTR_ASRL_STOP_BITS (0x3FFF0024U)
#define VI_ATTR_ASRL_FLOW_CNTRL (0x3FFF0025U)
#define VI_ATTR_RD_BUF_OPER_MODE (0x3FFF002AU)
#define VI_ATTR_RD_BUF_SIZE (0x3FFF002BU)
#define VI_ATTR_WR_BUF_OPER_MODE (0x3FFF002DU)
#define VI_ATTR_WR_BUF_SIZE (0x3FFF002EU)
#define VI_ATTR_SUPPRESS_END_EN (0x3FFF0036U)
#define VI_ATTR_TERMCHAR_EN (0x3FFF0038U)
/* Three parallel sets of access settings follow. DEST applies to writes such as viOut16 and
   viMoveOut16, SRC to reads such as viIn16 and viMoveIn16, and WIN to the window used by viPeek
   and viPoke. Changing one set does not affect the others. */
#define VI_ATTR_DEST_ACCESS_PRIV (0x3FFF0039U)
#define VI_ATTR_DEST_BYTE_ORDER (0x3FFF003AU)
#define VI_ATTR_SRC_ACCESS_PRIV (0x3FFF003CU)
#define VI_ATTR_SRC_BYTE_ORDER (0x3FFF003DU)
/* Elements to step after each one in a block move. With 1 a viMoveIn16 of four elements reads
   offsets 0, 2, 4 and 6 from its start; with 0 it reads the same register four times, as a FIFO
   needs. */
#define VI_ATTR_SRC_INCREMENT (0x3FFF0040U)
#define VI_ATTR_DEST_INCREMENT (0x3FFF0041U)
/* The window settings are fixed while a window is mapped, so they have to be set before
   viMapAddress or after viUnmapAddress. */
#define VI_ATTR_WIN_ACCESS_PRIV (0x3FFF0045U)
#define VI_ATTR_WIN_BYTE_ORDER (0x3FFF0047U)
#define VI_ATTR_GPIB_ATN_STATE (0x3FFF0057U)
#define VI_ATTR_GPIB_ADDR_STATE (0x3FFF005CU)
#define VI_ATTR_GPIB_CIC_STATE (0x3FFF005EU)
#define VI_ATTR_GPIB_NDAC_STATE (0x3FFF0062U)
#define VI_ATTR_GPIB_SRQ_STATE (0x3FFF0067U)
#define VI_ATTR_GPIB_SYS_CNTRL_STATE (0x3FFF0068U)
#define VI_ATTR_GPIB_HS488_CBL_LEN (0x3FFF0069U)
#define VI_ATTR_CMDR_LA (0x3FFF006BU)
#define VI_ATTR_VXI_DEV_CLASS (0x3FFF006CU)
#define VI_ATTR_MAINFRAME_LA (0x3FFF0070U)
#define VI_ATTR_VXI_VME_INTR_STATUS (0x3FFF008BU)
#define VI_ATTR_VXI_TRIG_STATUS (0x3FFF008DU)
#define VI_ATTR_VXI_VME_SYSFAIL_STATE (0x3FFF0094U)
#define VI_ATTR_WIN_BASE_ADDR_32 (0x3FFF0098U)
#define VI_ATTR_WIN_SIZE (0x3FFF009AU)
#define VI_ATTR_WIN_BASE_ADDR_64 (0x3FFF009BU)
#define VI_ATTR_WIN_BASE_ADDR VI_ATTR_WIN_BASE_ADDR_64
#define VI_ATTR_ASRL_AVAIL_NUM (0x3FFF00ACU)
#define VI_ATTR_MEM_BASE_32 (0x3FFF00ADU)
#define VI_ATTR_ASRL_CTS_STATE (0x3FFF00AEU)
#define VI_ATTR_ASRL_DCD_STATE (0x3FFF00AFU)
#define VI_ATTR_ASRL_DISCARD_NULL (0x3FFF00B0U)
#define VI_ATTR_ASRL_DSR_STATE (0x3FFF00B1U)
#define VI_ATTR_ASRL_DTR_STATE (0x3FFF00B2U)
#define VI_ATTR_ASRL_END_IN (0x3FFF00B3U)
#define VI_ATTR_ASRL_END_OUT (0x3FFF00B4U)
#define VI_ATTR_ASRL_REPLACE_CHAR (0x3FFF00BEU)
#define VI_ATTR_ASRL_RI_STATE (0x3FFF00BFU)
#define VI_ATTR_ASRL_RTS_STATE (0x3FFF00C0U)
#define VI_ATTR_ASRL_XON_CHAR (0x3FFF00C1U)
#define VI_ATTR_ASRL_XOFF_CHAR (0x3FFF00C2U)
#define VI_ATTR_WIN_ACCESS (0x3FFF00C3U)
#define VI_ATTR_RM_SESSION (0x3FFF00C4U)
#define VI_ATTR_MEM_BASE_64 (0x3FFF00D0U)
#define VI_ATTR_MEM_BASE VI_ATTR_MEM_BASE_64
#define VI_ATTR_MEM_SIZE_64 (0x3FFF00D1U)
#define VI_ATTR_MEM_SIZE VI_ATTR_MEM_SIZE_64
#define VI_ATTR_VXI_LA (0x3FFF00D5U)
#define VI_ATTR_MANF_ID (0x3FFF00D9U)
#define VI_ATTR_MEM_SIZE_32 (0x3FFF00DDU)
#define VI_ATTR_MEM_SPACE (0x3FFF00DEU)
#define VI_ATTR_MODEL_CODE (0x3FFF00DFU)
#define VI_ATTR_SLOT (0x3FFF00E8U)
#define VI_ATTR_IMMEDIATE_SERV (0x3FFF0100U)
#define VI_ATTR_INTF_PARENT_NUM (0x3FFF0101U)
#define VI_ATTR_RSRC_SPEC_VERSION (0x3FFF0170U)
#define VI_ATTR_INTF_TYPE (0x3FFF0171U)
#define VI_ATTR_GPIB_PRIMARY_ADDR (0x3FFF0172U)
#define VI_ATTR_GPIB_SECONDARY_ADDR (0x3FFF0173U)
#define VI_ATTR_RSRC_MANF_ID (0x3FFF0175U)
#define VI_ATTR_INTF_NUM (0x3FFF0176U)
#define VI_ATTR_TRIG_ID (0x3FFF0177U)
#define VI_ATTR_GPIB_REN_STATE (0x3FFF0181U)
#define VI_ATTR_GPIB_UNADDR_EN (0x3FFF0184U)
#define VI_ATTR_DEV_STATUS_BYTE (0x3FFF0189U)
#define VI_ATTR_FILE_APPEND_EN (0x3FFF0192U)
#define VI_ATTR_VXI_TRIG_SUPPORT (0x3FFF0194U)
#define VI_ATTR_TCPIP_PORT (0x3FFF0197U)
#define VI_ATTR_TCPIP_NODELAY (0x3FFF019AU)
#define VI_ATTR_TCPIP_KEEPALIVE (0x3FFF019BU)
#define VI_ATTR_4882_COMPLIANT (0x3FFF019FU)
#define VI_ATTR_USB_INTFC_NUM (0x3FFF01A1U)
#define VI_ATTR_USB_BULK_OUT_PIPE (0x3FFF01A2U)
#define VI_ATTR_USB_BULK_IN_PIPE (0x3FFF01A3U)
#define VI_ATTR_USB_INTR_IN_PIPE (0x3FFF01A4U)
#define VI_ATTR_USB_CLASS (0x3FFF01A5U)
#define VI_ATTR_USB_SUBCLASS (0x3FFF01A6U)
#define VI_ATTR_USB_PROTOCOL (0x3FFF01A7U)
#define VI_ATTR_USB_ALT_SETTING (0x3FFF01A8U)
#define VI_ATTR_USB_END_IN (0x3FFF01A9U)
#define VI_ATTR_USB_NUM_INTFCS (0x3FFF01AAU)
#define VI_ATTR_USB_NUM_PIPES (0x3FFF01ABU)
#define VI_ATTR_USB_BULK_OUT_STATUS (0x3FFF01ACU)
#define VI_ATTR_USB_BULK_IN_STATUS (0x3FFF01ADU)
#define VI_ATTR_USB_INTR_IN_STATUS (0x3FFF01AEU)
#define VI_ATTR_USB_MAX_INTR_SIZE (0x3FFF01AFU)
#define VI_ATTR_USB_CTRL_PIPE (0x3FFF01B0U)
#define VI_ATTR_ASRL_CONNECTED (0x3FFF01BBU)
#define VI_ATTR_ASRL_BREAK_STATE (0x3FFF01BCU)
#define VI_ATTR_ASRL_BREAK_LEN (0x3FFF01BDU)
#define VI_ATTR_ASRL_ALLOW_TRANSMIT (0x3FFF01BEU)
#define VI_ATTR_ASRL_WIRE_MODE (0x3FFF01BFU)
#define VI_ATTR_PXI_DEV_NUM (0x3FFF0201U)
#define VI_ATTR_PXI_FUNC_NUM (0x3FFF0202U)
#define VI_ATTR_PXI_BUS_NUM (0x3FFF0205U)
#define VI_ATTR_PXI_CHASSIS (0x3FFF0206U)
#define VI_ATTR_PXI_SLOT_LBUS_LEFT (0x3FFF0208U)
#define VI_ATTR_PXI_SLOT_LBUS_RIGHT (0x3FFF0209U)
#define VI_ATTR_PXI_TRIG_BUS (0x3FFF020AU)
#define VI_ATTR_PXI_STAR_TRIG_BUS (0x3FFF020BU)
#define VI_ATTR_PXI_STAR_TRIG_LINE (0x3FFF020CU)
#define VI_ATTR_PXI_SRC_TRIG_BUS (0x3FFF020DU)
#define VI_ATTR_PXI_DEST_TRIG_BUS (0x3FFF020EU)
/* Tells which kind of region a BAR is, as VI_PXI_ADDR_NONE, VI_PXI_ADDR_MEM or VI_PXI_ADDR_IO.
   Check it before using the base and size ids of the same BAR. */
#define VI_ATTR_PXI_MEM_TYPE_BAR0 (0x3FFF0211U)
#define VI_ATTR_PXI_MEM_TYPE_BAR1 (0x3FFF0212U)
#define VI_ATTR_PXI_MEM_TYPE_BAR2 (0x3FFF0213U)
#define VI_ATTR_PXI_MEM_TYPE_BAR3 (0x3FFF0214U)
#define VI_ATTR_PXI_MEM_TYPE_BAR4 (0x3FFF0215U)
#define VI_ATTR_PXI_MEM_TYPE_BAR5 (0x3FFF0216U)
/* Base ids are 0x3FFF0221 + n for the 32-bit form and 0x3FFF0228 + n for the 64-bit form, seven
   apart: BAR3 is 0x3FFF0224 and 0x3FFF022B. */
#define VI_ATTR_PXI_MEM_BASE_BAR0_32 (0x3FFF0221U)
#define VI_ATTR_PXI_MEM_BASE_BAR1_32 (0x3FFF0222U)
#define VI_ATTR_PXI_MEM_BASE_BAR2_32 (0x3FFF0223U)
#define VI_ATTR_PXI_MEM_BASE_BAR3_32 (0x3FFF0224U)
#define VI_ATTR_PXI_MEM_BASE_BAR4_32 (0x3FFF0225U)
#define VI_ATTR_PXI_MEM_BASE_BAR5_32 (0x3FFF0226U)
#define VI_ATTR_PXI_MEM_BASE_BAR0_64 (0x3FFF0228U)
#define VI_ATTR_PXI_MEM_BASE_BAR0 VI_ATTR_PXI_MEM_BASE_BAR0_64
#define VI_ATTR_PXI_MEM_BASE_BAR1_64 (0x3FFF0229U)
#define VI_ATTR_PXI_MEM_BASE_BAR1 VI_ATTR_PXI_MEM_BASE_BAR1_64
#define VI_ATTR_PXI_MEM_BASE_BAR2_64 (0x3FFF022AU)
#define VI_ATTR_PXI_MEM_BASE_BAR2 VI_ATTR_PXI_MEM_BASE_BAR2_64
#define VI_ATTR_PXI_MEM_BASE_BAR3_64 (0x3FFF022BU)
#define VI_ATTR_PXI_MEM_BASE_BAR3 VI_ATTR_PXI_MEM_BASE_BAR3_64
#define VI_ATTR_PXI_MEM_BASE_BAR4_64 (0x3FFF022CU)
#define VI_ATTR_PXI_MEM_BASE_BAR4 VI_ATTR_PXI_MEM_BASE_BAR4_64
#define VI_ATTR_PXI_MEM_BASE_BAR5_64 (0x3FFF022DU)
#define VI_ATTR_PXI_MEM_BASE_BAR5 VI_ATTR_PXI_MEM_BASE_BAR5_64
/* Sizes repeat the layout of the bases 0x10 higher: 0x3FFF0231 + n and 0x3FFF0238 + n, so BAR5 is
   0x3FFF0236 and 0x3FFF023D. */
#define VI_ATTR_PXI_MEM_SIZE_BAR0_32 (0x3FFF0231U)
#define VI_ATTR_PXI_MEM_SIZE_BAR1_32 (0x3FFF0232U)
#define VI_ATTR_PXI_MEM_SIZE_BAR2_32 (0x3FFF0233U)
#define VI_ATTR_PXI_MEM_SIZE_BAR3_32 (0x3FFF0234U)
#define VI_ATTR_PXI_MEM_SIZE_BAR4_32 (0x3FFF0235U)
#define VI_ATTR_PXI_MEM_SIZE_BAR5_32 (0x3FFF0236U)
#define VI_ATTR_PXI_MEM_SIZE_BAR0_64 (0x3FFF0238U)
#define VI_ATTR_PXI_MEM_SIZE_BAR0 VI_ATTR_PXI_MEM_SIZE_BAR0_64
#define VI_ATTR_PXI_MEM_SIZE_BAR1_64 (0x3FFF0239U)
#define VI_ATTR_PXI_MEM_SIZE_BAR1 VI_ATTR_PXI_MEM_SIZE_BAR1_64
#define VI_ATTR_PXI_MEM_SIZE_BAR2_64 (0x3FFF023AU)
#define VI_ATTR_PXI_MEM_SIZE_BAR2 VI_ATTR_PXI_MEM_SIZE_BAR2_64
#define VI_ATTR_PXI_MEM_SIZE_BAR3_64 (0x3FFF023BU)
#define VI_ATTR_PXI_MEM_SIZE_BAR3 VI_ATTR_PXI_MEM_SIZE_BAR3_64
#define VI_ATTR_PXI_MEM_SIZE_BAR4_64 (0x3FFF023CU)
#define VI_ATTR_PXI_MEM_SIZE_BAR4 VI_ATTR_PXI_MEM_SIZE_BAR4_64
#define VI_ATTR_PXI_MEM_SIZE_BAR5_64 (0x3FFF023DU)
#define VI_ATTR_PXI_MEM_SIZE_BAR5 VI_ATTR_PXI_MEM_SIZE_BAR5_64
#define VI_ATTR_PXI_IS_EXPRESS (0x3FFF0240U)
#define VI_ATTR_PXI_SLOT_LWIDTH (0x3FFF0241U)
#define VI_ATTR_PXI_MAX_LWIDTH (0x3FFF0242U)
#define VI_ATTR_PXI_ACTUAL_LWIDTH (0x3FFF0243U)
#define VI_ATTR_PXI_DSTAR_BUS (0x3FFF0244U)
#define VI_ATTR_PXI_DSTAR_SET (0x3FFF0245U)
#define VI_ATTR_TCPIP_HISLIP_OVERLAP_EN (0x3FFF0300U)
#define VI_ATTR_TCPIP_HISLIP_VERSION (0x3FFF0301U)
#define VI_ATTR_TCPIP_HISLIP_MAX_MESSAGE_KB (0x3FFF0302U)
#define VI_ATTR_TCPIP_IS_HISLIP (0x3FFF0303U)
/* Read from the event of a finished asynchronous operation and compared with the jobId that
   viReadAsync, viWriteAsync or viMoveAsync returned. This is how a program with several jobs
   running tells which one ended. */
#define VI_ATTR_JOB_ID (0x3FFF4006U)
/* Read on an event context, not on a session. It tells a handler shared by several event types
   which one it was called for. */
#define VI_ATTR_EVENT_TYPE (0x3FFF4010U)
#define VI_ATTR_SIGP_STATUS_ID (0x3FFF4011U)
#define VI_ATTR_RECV_TRIG_ID (0x3FFF4012U)
#define VI_ATTR_INTR_STATUS_ID (0x3FFF4023U)
/* With VI_ATTR_RET_COUNT and VI_ATTR_BUFFER this carries the result of an asynchronous transfer.
   The status that viReadAsync itself returned only says whether the job was started. */
#define VI_ATTR_STATUS (0x3FFF4025U)
#define VI_ATTR_RET_COUNT_32 (0x3FFF4026U)
#define VI_ATTR_BUFFER (0x3FFF4027U)
#define VI_ATTR_RET_COUNT_64 (0x3FFF4028U)
#define VI_ATTR_RET_COUNT VI_ATTR_RET_COUNT_64
#define VI_ATTR_RECV_INTR_LEVEL (0x3FFF4041U)
#define VI_ATTR_VXI_TRIG_LINES_EN (0x3FFF4043U)
#define VI_ATTR_VXI_TRIG_DIR (0x3FFF4044U)
#define VI_ATTR_GPIB_RECV_CIC_STATE (0x3FFF4193U)
#define VI_ATTR_USB_RECV_INTR_SIZE (0x3FFF41B0U)
#define VI_ATTR_PXI_RECV_INTR_SEQ (0x3FFF4240U)
#define VI_ATTR_PXI_RECV_INTR_DATA (0x3FFF4241U)
/* From here the ids have the top bit set and the values are text or byte data. viGetAttribute
   copies them into an array of the caller and takes no length, so the array has to be large enough
   beforehand. This macro is also the one the guard at the top tests, so it must remain a macro. */
#define VI_ATTR_RSRC_CLASS (0xBFFF0001U)
#define VI_ATTR_RSRC_NAME (0xBFFF0002U)
#define VI_ATTR_MANF_NAME (0xBFFF0072U)
#define VI_ATTR_MODEL_NAME (0xBFFF0077U)
#define VI_ATTR_INTF_INST_NAME (0xBFFF00E9U)
#define VI_ATTR_RSRC_MANF_NAME (0xBFFF0174U)
#define VI_ATTR_TCPIP_ADDR (0xBFFF0195U)
#define VI_ATTR_TCPIP_HOSTNAME (0xBFFF0196U)
#define VI_ATTR_TCPIP_DEVICE_NAME (0xBFFF0199U)
#define VI_ATTR_USB_SERIAL_NUM (0xBFFF01A0U)
#define VI_ATTR_PXI_SLOTPATH (0xBFFF0207U)
#define VI_ATTR_OPER_NAME (0xBFFF4042U)
#define VI_ATTR_RECV_TCPIP_ADDR (0xBFFF4198U)
#define VI_ATTR_USB_RECV_INTR_DATA (0xBFFF41B1U)

/* ---- Event types ------------------------------------------------------- */

#define VI_EVENT_IO_COMPLETION (0x3FFF2009U)
/* Announces that the device wants attention; the reason is in the status byte, which the program
   fetches with viReadSTB. */
#define VI_EVENT_SERVICE_REQ (0x3FFF200BU)
#define VI_EVENT_CLEAR (0x3FFF200DU)
#define VI_EVENT_GPIB_CIC (0x3FFF2012U)
#define VI_EVENT_GPIB_TALK (0x3FFF2013U)
#define VI_EVENT_GPIB_LISTEN (0x3FFF2014U)
#define VI_EVENT_VXI_VME_SYSFAIL (0x3FFF201DU)
#define VI_EVENT_VXI_VME_SYSRESET (0x3FFF201EU)
#define VI_EVENT_VXI_SIGP (0x3FFF2020U)
#define VI_EVENT_PXI_INTR (0x3FFF2022U)
#define VI_EVENT_TCPIP_CONNECT (0x3FFF2036U)
#define VI_EVENT_USB_INTR (0x3FFF2037U)
/* Which line fired is not part of the id. Read VI_ATTR_RECV_TRIG_ID from the event, which gives a
   VI_TRIG_ line number. */
#define VI_EVENT_TRIG (0xBFFF200AU)
/* Delivered to handlers only, since it is raised during the failing operation itself.
   VI_ATTR_STATUS and VI_ATTR_OPER_NAME on the event tell what failed. */
#define VI_EVENT_EXCEPTION (0xBFFF200EU)
/* The interrupt's level and status id are read from the event as VI_ATTR_RECV_INTR_LEVEL and
   VI_ATTR_INTR_STATUS_ID. */
#define VI_EVENT_VXI_VME_INTR (0xBFFF2021U)

/* ---- Completion codes --------------------------------------------------- */

#define VI_SUCCESS_EVENT_EN ((ViStatus)0x3FFF0002)
/* Completion codes, warnings included, are positive. A caller should test `status < 0` for
   failure, since `status != VI_SUCCESS` would treat these successful results as errors. */
#define VI_SUCCESS_EVENT_DIS ((ViStatus)0x3FFF0003)
#define VI_SUCCESS_QUEUE_EMPTY ((ViStatus)0x3FFF0004)
#define VI_SUCCESS_TERM_CHAR ((ViStatus)0x3FFF0005)
/* The read stopped because `cnt` bytes had arrived, so the message may have more. A caller that
   wants the whole response reads again until another success code is returned. */
#define VI_SUCCESS_MAX_CNT ((ViStatus)0x3FFF0006)
#define VI_WARN_QUEUE_OVERFLOW ((ViStatus)0x3FFF000C)
#define VI_WARN_CONFIG_NLOADED ((ViStatus)0x3FFF0077)
/* viOpen returns this with a usable session handle even though the device does not answer. The
   session still has to be closed. */
#define VI_SUCCESS_DEV_NPRESENT ((ViStatus)0x3FFF007D)
#define VI_SUCCESS_TRIG_MAPPED ((ViStatus)0x3FFF007E)
/* viWaitOnEvent delivered an event and at least one more is waiting. A loop can go on until this
   code no longer appears. */
#define VI_SUCCESS_QUEUE_NEMPTY ((ViStatus)0x3FFF0080)
#define VI_WARN_NULL_OBJECT ((ViStatus)0x3FFF0082)
#define VI_WARN_NSUP_ATTR_STATE ((ViStatus)0x3FFF0084)
#define VI_WARN_UNKNOWN_STATUS ((ViStatus)0x3FFF0085)
#define VI_WARN_NSUP_BUF ((ViStatus)0x3FFF0088)
/* Returned by a handler, not by an operation: it stops the remaining handlers of the session from
   being called for that event. */
#define VI_SUCCESS_NCHAIN ((ViStatus)0x3FFF0098)
/* The session already held a lock and now holds it once more. Each successful viLock needs its own
   viUnlock, so ignoring the nested codes leaves the resource locked. */
#define VI_SUCCESS_NESTED_SHARED ((ViStatus)0x3FFF0099)
#define VI_SUCCESS_NESTED_EXCLUSIVE ((ViStatus)0x3FFF009A)
/* An asynchronous call did its transfer before returning. The completion event is still the place
   where status and count are reported. */
#define VI_SUCCESS_SYNC ((ViStatus)0x3FFF009B)
#define VI_WARN_EXT_FUNC_NIMPL ((ViStatus)0x3FFF00A9)

/* ---- Error codes (negative as ViStatus) --------------------------------- */

#define VI_ERROR_SYSTEM_ERROR ((ViStatus)0xBFFF0000U)
/* The cast makes the value negative: 0xBFFF000E becomes -1073807346. Without it the literal is
   unsigned, and a test such as `code < 0` on the macro could never be true. */
#define VI_ERROR_INV_OBJECT ((ViStatus)0xBFFF000EU)
#define VI_ERROR_RSRC_LOCKED ((ViStatus)0xBFFF000FU)
#define VI_ERROR_INV_EXPR ((ViStatus)0xBFFF0010U)
#define VI_ERROR_RSRC_NFOUND ((ViStatus)0xBFFF0011U)
#define VI_ERROR_INV_RSRC_NAME ((ViStatus)0xBFFF0012U)
#define VI_ERROR_INV_ACC_MODE ((ViStatus)0xBFFF0013U)
/* -1073807339 in decimal. A read that times out may already have delivered some bytes, so the
   returned count still matters. */
#define VI_ERROR_TMO ((ViStatus)0xBFFF0015U)
#define VI_ERROR_CLOSING_FAILED ((ViStatus)0xBFFF0016U)
#define VI_ERROR_INV_DEGREE ((ViStatus)0xBFFF001BU)
#define VI_ERROR_INV_JOB_ID ((ViStatus)0xBFFF001CU)
#define VI_ERROR_NSUP_ATTR ((ViStatus)0xBFFF001DU)
#define VI_ERROR_NSUP_ATTR_STATE ((ViStatus)0xBFFF001EU)
#define VI_ERROR_ATTR_READONLY ((ViStatus)0xBFFF001FU)
#define VI_ERROR_INV_LOCK_TYPE ((ViStatus)0xBFFF0020U)
#define VI_ERROR_INV_ACCESS_KEY ((ViStatus)0xBFFF0021U)
#define VI_ERROR_INV_EVENT ((ViStatus)0xBFFF0026U)
#define VI_ERROR_INV_MECH ((ViStatus)0xBFFF0027U)
#define VI_ERROR_HNDLR_NINSTALLED ((ViStatus)0xBFFF0028U)
#define VI_ERROR_INV_HNDLR_REF ((ViStatus)0xBFFF0029U)
#define VI_ERROR_INV_CONTEXT ((ViStatus)0xBFFF002AU)
#define VI_ERROR_QUEUE_OVERFLOW ((ViStatus)0xBFFF002DU)
/* Waiting needs a queue: viWaitOnEvent gives this when the event was not enabled with VI_QUEUE
   first. */
#define VI_ERROR_NENABLED ((ViStatus)0xBFFF002FU)
#define VI_ERROR_ABORT ((ViStatus)0xBFFF0030U)
#define VI_ERROR_RAW_WR_PROT_VIOL ((ViStatus)0xBFFF0034U)
#define VI_ERROR_RAW_RD_PROT_VIOL ((ViStatus)0xBFFF0035U)
#define VI_ERROR_OUTP_PROT_VIOL ((ViStatus)0xBFFF0036U)
#define VI_ERROR_INP_PROT_VIOL ((ViStatus)0xBFFF0037U)
/* The bus cycle was not answered properly, for instance because no register exists at the offset.
   It differs from the INV_OFFSET and NSUP_OFFSET errors, which reject the offset itself. */
#define VI_ERROR_BERR ((ViStatus)0xBFFF0038U)
#define VI_ERROR_IN_PROGRESS ((ViStatus)0xBFFF0039U)
#define VI_ERROR_INV_SETUP ((ViStatus)0xBFFF003AU)
#define VI_ERROR_QUEUE_ERROR ((ViStatus)0xBFFF003BU)
#define VI_ERROR_ALLOC ((ViStatus)0xBFFF003CU)
#define VI_ERROR_INV_MASK ((ViStatus)0xBFFF003DU)
#define VI_ERROR_IO ((ViStatus)0xBFFF003EU)
#define VI_ERROR_INV_FMT ((ViStatus)0xBFFF003FU)
#define VI_ERROR_NSUP_FMT ((ViStatus)0xBFFF0041U)
#define VI_ERROR_LINE_IN_USE ((ViStatus)0xBFFF0042U)
#define VI_ERROR_NSUP_MODE ((ViStatus)0xBFFF0046U)
#define VI_ERROR_SRQ_NOCCURRED ((ViStatus)0xBFFF004AU)
#define VI_ERROR_INV_SPACE ((ViStatus)0xBFFF004EU)
#define VI_ERROR_INV_OFFSET ((ViStatus)0xBFFF0051U)
#define VI_ERROR_INV_WIDTH ((ViStatus)0xBFFF0052U)
#define VI_ERROR_NSUP_OFFSET ((ViStatus)0xBFFF0054U)
#define VI_ERROR_NSUP_VAR_WIDTH ((ViStatus)0xBFFF0055U)
/* The counterpart of VI_ERROR_WINDOW_MAPPED: this one is for unmapping when nothing is mapped, the
   other for mapping while a window is still in place. A session has one window at a time. */
#define VI_ERROR_WINDOW_NMAPPED ((ViStatus)0xBFFF0057U)
#define VI_ERROR_RESP_PENDING ((ViStatus)0xBFFF0059U)
#define VI_ERROR_NLISTENERS ((ViStatus)0xBFFF005FU)
#define VI_ERROR_NCIC ((ViStatus)0xBFFF0060U)
#define VI_ERROR_NSYS_CNTLR ((ViStatus)0xBFFF0061U)
#define VI_ERROR_NSUP_OPER ((ViStatus)0xBFFF0067U)
#define VI_ERROR_INTR_PENDING ((ViStatus)0xBFFF0068U)
#define VI_ERROR_ASRL_PARITY ((ViStatus)0xBFFF006AU)
#define VI_ERROR_ASRL_FRAMING ((ViStatus)0xBFFF006BU)
#define VI_ERROR_ASRL_OVERRUN ((ViStatus)0xBFFF006CU)
#define VI_ERROR_TRIG_NMAPPED ((ViStatus)0xBFFF006EU)
/* The offset is not a multiple of the access width, for example a 16-bit access at offset 3. */
#define VI_ERROR_NSUP_ALIGN_OFFSET ((ViStatus)0xBFFF0070U)
#define VI_ERROR_USER_BUF ((ViStatus)0xBFFF0071U)
#define VI_ERROR_RSRC_BUSY ((ViStatus)0xBFFF0072U)
#define VI_ERROR_NSUP_WIDTH ((ViStatus)0xBFFF0076U)
#define VI_ERROR_INV_PARAMETER ((ViStatus)0xBFFF0078U)
#define VI_ERROR_INV_PROT ((ViStatus)0xBFFF0079U)
#define VI_ERROR_INV_SIZE ((ViStatus)0xBFFF007BU)
#define VI_ERROR_WINDOW_MAPPED ((ViStatus)0xBFFF0080U)
#define VI_ERROR_NIMPL_OPER ((ViStatus)0xBFFF0081U)
#define VI_ERROR_INV_LENGTH ((ViStatus)0xBFFF0083U)
#define VI_ERROR_INV_MODE ((ViStatus)0xBFFF0091U)
#define VI_ERROR_SESN_NLOCKED ((ViStatus)0xBFFF009CU)
#define VI_ERROR_MEM_NSHARED ((ViStatus)0xBFFF009DU)
#define VI_ERROR_LIBRARY_NFOUND ((ViStatus)0xBFFF009EU)
#define VI_ERROR_NSUP_INTR ((ViStatus)0xBFFF009FU)
#define VI_ERROR_INV_LINE ((ViStatus)0xBFFF00A0U)
#define VI_ERROR_FILE_ACCESS ((ViStatus)0xBFFF00A1U)
#define VI_ERROR_FILE_IO ((ViStatus)0xBFFF00A2U)
#define VI_ERROR_NSUP_LINE ((ViStatus)0xBFFF00A3U)
#define VI_ERROR_NSUP_MECH ((ViStatus)0xBFFF00A4U)
#define VI_ERROR_INTF_NUM_NCONFIG ((ViStatus)0xBFFF00A5U)
#define VI_ERROR_CONN_LOST ((ViStatus)0xBFFF00A6U)
#define VI_ERROR_MACHINE_NAVAIL ((ViStatus)0xBFFF00A7U)
#define VI_ERROR_NPERMISSION ((ViStatus)0xBFFF00A8U)

/* The older name of VI_ERROR_INV_OBJECT. */
#define VI_ERROR_INV_SESSION VI_ERROR_INV_OBJECT

/* ---- Operations --------------------------------------------------------- */

/* Resource manager, sessions, search, attributes and status texts. */
ViStatus _VI_FUNC viOpenDefaultRM(ViPSession vi);
/* A macro, so the name exists only at compile time. Its address cannot be taken this way, and a
   program that looks up symbols at run time has to ask for viOpenDefaultRM. */
#define viGetDefaultRM(vi) viOpenDefaultRM(vi)
/* Puts the first match straight into `desc` and the number of matches into `retCnt`; the list
   yields the rest. With three matches, two viFindNext calls follow and a third gives
   VI_ERROR_RSRC_NFOUND. The list is an object of its own and is released with viClose. */
ViStatus _VI_FUNC viFindRsrc(ViSession sesn, ViConstString expr, ViPFindList vi, ViPUInt32 retCnt, ViChar desc[]);
ViStatus _VI_FUNC viFindNext(ViFindList vi, ViChar desc[]);
ViStatus _VI_FUNC viParseRsrc(ViSession rmSesn, ViConstRsrc rsrcName, ViPUInt16 intfType, ViPUInt16 intfNum);
/* Like viParseRsrc this does not open the resource. The three output strings come without lengths,
   so each needs a buffer that can hold a full resource name. */
ViStatus _VI_FUNC viParseRsrcEx(ViSession rmSesn, ViConstRsrc rsrcName, ViPUInt16 intfType, ViPUInt16 intfNum, ViChar rsrcClass[], ViChar expandedUnaliasedName[],
                                ViChar aliasIfExists[]);
/* `mode` combines the lock bits with VI_LOAD_CONFIG. `timeout` limits the wait for that lock only;
   I/O on the new session follows VI_ATTR_TMO_VALUE. */
ViStatus _VI_FUNC viOpen(ViSession sesn, ViConstRsrc name, ViAccessMode mode, ViUInt32 timeout, ViPSession vi);
/* Takes any object: session, find list or event. Closing the resource manager session also closes
   what was opened through it, so handles from it must not be used afterwards. */
ViStatus _VI_FUNC viClose(ViObject vi);
ViStatus _VI_FUNC viSetAttribute(ViObject vi, ViAttr attrName, ViAttrState attrValue);
/* The void pointer gives no type check. The variable must have the width of the attribute: one
   that is too small is overwritten past its end, and one that is too large keeps stale upper bytes
   unless it was cleared first. */
ViStatus _VI_FUNC viGetAttribute(ViObject vi, ViAttr attrName, void* attrValue);
ViStatus _VI_FUNC viStatusDesc(ViObject vi, ViStatus status, ViChar desc[]);
ViStatus _VI_FUNC viTerminate(ViObject vi, ViUInt16 degree, ViJobId jobId);

/* Locking. */
ViStatus _VI_FUNC viLock(ViSession vi, ViAccessMode lockType, ViUInt32 timeout, ViConstKeyId requestedKey, ViChar accessKey[]);
/* Undoes one viLock. After two nested locks the resource stays locked until the second call. */
ViStatus _VI_FUNC viUnlock(ViSession vi);

/* Events. */
ViStatus _VI_FUNC viEnableEvent(ViSession vi, ViEventType eventType, ViUInt16 mechanism, ViEventFilter context);
/* Stops new events but leaves those already queued. viDiscardEvents removes them, so a clean stop
   calls this first and discards second; the other way round, an event could arrive in between. */
ViStatus _VI_FUNC viDisableEvent(ViSession vi, ViEventType eventType, ViUInt16 mechanism);
ViStatus _VI_FUNC viDiscardEvents(ViSession vi, ViEventType eventType, ViUInt16 mechanism);
/* The context returned in outContext belongs to the caller, who must close it with viClose or it
   stays allocated. Its attributes have to be read before that. */
ViStatus _VI_FUNC viWaitOnEvent(ViSession vi, ViEventType inEventType, ViUInt32 timeout, ViPEventType outEventType, ViPEvent outContext);
/* Comes before viEnableEvent with VI_HNDLR, which otherwise fails with VI_ERROR_HNDLR_NINSTALLED. */
ViStatus _VI_FUNC viInstallHandler(ViSession vi, ViEventType eventType, ViHndlr handler, ViAddr userHandle);
/* Handler and user handle together identify the installation, so both must be the values passed to
   viInstallHandler. */
ViStatus _VI_FUNC viUninstallHandler(ViSession vi, ViEventType eventType, ViHndlr handler, ViAddr userHandle);

/* Basic message I/O. */
ViStatus _VI_FUNC viRead(ViSession vi, ViPBuf buf, ViUInt32 cnt, ViPUInt32 retCnt);
/* The buffer is filled after the call has returned, so it must stay alive and untouched until the
   completion event. A local array in a function that returns early would be overwritten later. */
ViStatus _VI_FUNC viReadAsync(ViSession vi, ViPBuf buf, ViUInt32 cnt, ViPJobId jobId);
ViStatus _VI_FUNC viReadToFile(ViSession vi, ViConstString filename, ViUInt32 cnt, ViPUInt32 retCnt);
/* Success alone does not prove that everything was sent. Compare retCnt with cnt; the
   shortWriteBytes fault in simvisa/control.h exists to produce exactly such a short transfer. */
ViStatus _VI_FUNC viWrite(ViSession vi, ViConstBuf buf, ViUInt32 cnt, ViPUInt32 retCnt);
ViStatus _VI_FUNC viWriteAsync(ViSession vi, ViConstBuf buf, ViUInt32 cnt, ViPJobId jobId);
ViStatus _VI_FUNC viWriteFromFile(ViSession vi, ViConstString filename, ViUInt32 cnt, ViPUInt32 retCnt);
ViStatus _VI_FUNC viAssertTrigger(ViSession vi, ViUInt16 protocol);
/* The status byte occupies the low 8 bits although the output is 16 bits wide, so the variable
   must be a ViUInt16. */
ViStatus _VI_FUNC viReadSTB(ViSession vi, ViPUInt16 status);
ViStatus _VI_FUNC viClear(ViSession vi);

/* Formatted and buffered I/O. */
ViStatus _VI_FUNC viSetBuf(ViSession vi, ViUInt16 mask, ViUInt32 size);
ViStatus _VI_FUNC viFlush(ViSession vi, ViUInt16 mask);
/* Data may stay in the formatted write buffer until it is flushed. Mixing this with viWrite, which
   bypasses that buffer, can send bytes out of order unless viFlush comes between them. */
ViStatus _VI_FUNC viBufWrite(ViSession vi, ViConstBuf buf, ViUInt32 cnt, ViPUInt32 retCnt);
ViStatus _VI_FUNC viBufRead(ViSession vi, ViPBuf buf, ViUInt32 cnt, ViPUInt32 retCnt);
/* The variadic calls use _VI_FUNCC where the others use _VI_FUNC. On 32-bit Windows only the
   caller knows how many arguments it pushed, so a convention in which the callee removes them
   cannot work here. */
ViStatus _VI_FUNCC viPrintf(ViSession vi, ViConstString writeFmt, ...);
ViStatus _VI_FUNC viVPrintf(ViSession vi, ViConstString writeFmt, ViVAList params);
/* No size is passed for `buf`, so the caller must make it large enough for the longest text the
   format can produce. */
ViStatus _VI_FUNCC viSPrintf(ViSession vi, ViPBuf buf, ViConstString writeFmt, ...);
ViStatus _VI_FUNC viVSPrintf(ViSession vi, ViPBuf buf, ViConstString writeFmt, ViVAList parms);
ViStatus _VI_FUNCC viScanf(ViSession vi, ViConstString readFmt, ...);
ViStatus _VI_FUNC viVScanf(ViSession vi, ViConstString readFmt, ViVAList params);
ViStatus _VI_FUNCC viSScanf(ViSession vi, ViConstBuf buf, ViConstString readFmt, ...);
ViStatus _VI_FUNC viVSScanf(ViSession vi, ViConstBuf buf, ViConstString readFmt, ViVAList parms);
/* One argument list serves both formats: first the values for writeFmt, then the addresses for
   readFmt. A wrong count in the first part shifts every address in the second. */
ViStatus _VI_FUNCC viQueryf(ViSession vi, ViConstString writeFmt, ViConstString readFmt, ...);
ViStatus _VI_FUNC viVQueryf(ViSession vi, ViConstString writeFmt, ViConstString readFmt, ViVAList params);

/* Register-based access. */
ViStatus _VI_FUNC viIn8(ViSession vi, ViUInt16 space, ViBusAddress offset, ViPUInt8 val8);
ViStatus _VI_FUNC viOut8(ViSession vi, ViUInt16 space, ViBusAddress offset, ViUInt8 val8);
/* The offset counts bytes, not registers: the third 16-bit register of a block is at offset 4. For
   a device session it is relative to the device's own base in that space. */
ViStatus _VI_FUNC viIn16(ViSession vi, ViUInt16 space, ViBusAddress offset, ViPUInt16 val16);
ViStatus _VI_FUNC viOut16(ViSession vi, ViUInt16 space, ViBusAddress offset, ViUInt16 val16);
ViStatus _VI_FUNC viIn32(ViSession vi, ViUInt16 space, ViBusAddress offset, ViPUInt32 val32);
ViStatus _VI_FUNC viOut32(ViSession vi, ViUInt16 space, ViBusAddress offset, ViUInt32 val32);
ViStatus _VI_FUNC viIn64(ViSession vi, ViUInt16 space, ViBusAddress offset, ViPUInt64 val64);
ViStatus _VI_FUNC viOut64(ViSession vi, ViUInt16 space, ViBusAddress offset, ViUInt64 val64);
/* From here the offset is always 64 bits. Where ViBusAddress is 64 bits too, these reach the same
   range as the plain forms; they matter on 32-bit Windows. */
ViStatus _VI_FUNC viIn8Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViPUInt8 val8);
ViStatus _VI_FUNC viOut8Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViUInt8 val8);
ViStatus _VI_FUNC viIn16Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViPUInt16 val16);
ViStatus _VI_FUNC viOut16Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViUInt16 val16);
ViStatus _VI_FUNC viIn32Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViPUInt32 val32);
ViStatus _VI_FUNC viOut32Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViUInt32 val32);
ViStatus _VI_FUNC viIn64Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViPUInt64 val64);
ViStatus _VI_FUNC viOut64Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViUInt64 val64);
ViStatus _VI_FUNC viMoveIn8(ViSession vi, ViUInt16 space, ViBusAddress offset, ViBusSize length, ViAUInt8 buf8);
ViStatus _VI_FUNC viMoveOut8(ViSession vi, ViUInt16 space, ViBusAddress offset, ViBusSize length, ViAUInt8 buf8);
/* `length` counts elements while `offset` counts bytes. A length of 4 moves 8 bytes and needs a
   buffer of four ViUInt16. */
ViStatus _VI_FUNC viMoveIn16(ViSession vi, ViUInt16 space, ViBusAddress offset, ViBusSize length, ViAUInt16 buf16);
ViStatus _VI_FUNC viMoveOut16(ViSession vi, ViUInt16 space, ViBusAddress offset, ViBusSize length, ViAUInt16 buf16);
ViStatus _VI_FUNC viMoveIn32(ViSession vi, ViUInt16 space, ViBusAddress offset, ViBusSize length, ViAUInt32 buf32);
ViStatus _VI_FUNC viMoveOut32(ViSession vi, ViUInt16 space, ViBusAddress offset, ViBusSize length, ViAUInt32 buf32);
ViStatus _VI_FUNC viMoveIn64(ViSession vi, ViUInt16 space, ViBusAddress offset, ViBusSize length, ViAUInt64 buf64);
ViStatus _VI_FUNC viMoveOut64(ViSession vi, ViUInt16 space, ViBusAddress offset, ViBusSize length, ViAUInt64 buf64);
ViStatus _VI_FUNC viMoveIn8Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViBusSize length, ViAUInt8 buf8);
ViStatus _VI_FUNC viMoveOut8Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViBusSize length, ViAUInt8 buf8);
ViStatus _VI_FUNC viMoveIn16Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViBusSize length, ViAUInt16 buf16);
ViStatus _VI_FUNC viMoveOut16Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViBusSize length, ViAUInt16 buf16);
ViStatus _VI_FUNC viMoveIn32Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViBusSize length, ViAUInt32 buf32);
ViStatus _VI_FUNC viMoveOut32Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViBusSize length, ViAUInt32 buf32);
ViStatus _VI_FUNC viMoveIn64Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViBusSize length, ViAUInt64 buf64);
ViStatus _VI_FUNC viMoveOut64Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViBusSize length, ViAUInt64 buf64);
/* srcLength counts elements of srcWidth. With a source width of 2 and a length of 8, 16 bytes are
   moved, whatever the destination width. */
ViStatus _VI_FUNC viMove(ViSession vi, ViUInt16 srcSpace, ViBusAddress srcOffset, ViUInt16 srcWidth, ViUInt16 destSpace, ViBusAddress destOffset, ViUInt16 destWidth,
                         ViBusSize srcLength);
ViStatus _VI_FUNC viMoveAsync(ViSession vi, ViUInt16 srcSpace, ViBusAddress srcOffset, ViUInt16 srcWidth, ViUInt16 destSpace, ViBusAddress destOffset, ViUInt16 destWidth,
                              ViBusSize srcLength, ViPJobId jobId);
ViStatus _VI_FUNC viMoveEx(ViSession vi, ViUInt16 srcSpace, ViBusAddress64 srcOffset, ViUInt16 srcWidth, ViUInt16 destSpace, ViBusAddress64 destOffset, ViUInt16 destWidth,
                           ViBusSize srcLength);
ViStatus _VI_FUNC viMoveAsyncEx(ViSession vi, ViUInt16 srcSpace, ViBusAddress64 srcOffset, ViUInt16 srcWidth, ViUInt16 destSpace, ViBusAddress64 destOffset, ViUInt16 destWidth,
                                ViBusSize srcLength, ViPJobId jobId);
/* The returned address stays valid until viUnmapAddress or viClose. Look at VI_ATTR_WIN_ACCESS
   before using it as an ordinary pointer. */
ViStatus _VI_FUNC viMapAddress(ViSession vi, ViUInt16 mapSpace, ViBusAddress mapOffset, ViBusSize mapSize, ViBoolean access, ViAddr suggested, ViPAddr address);
ViStatus _VI_FUNC viMapAddressEx(ViSession vi, ViUInt16 mapSpace, ViBusAddress64 mapOffset, ViBusSize mapSize, ViBoolean access, ViAddr suggested, ViPAddr address);
ViStatus _VI_FUNC viUnmapAddress(ViSession vi);
/* The peek and poke calls return nothing, so the caller gets no status for a bad address or a bus
   error. Use viIn and viOut where a failure must be noticed. */
void _VI_FUNC viPeek8(ViSession vi, ViAddr address, ViPUInt8 val8);
void _VI_FUNC viPoke8(ViSession vi, ViAddr address, ViUInt8 val8);
void _VI_FUNC viPeek16(ViSession vi, ViAddr address, ViPUInt16 val16);
void _VI_FUNC viPoke16(ViSession vi, ViAddr address, ViUInt16 val16);
void _VI_FUNC viPeek32(ViSession vi, ViAddr address, ViPUInt32 val32);
void _VI_FUNC viPoke32(ViSession vi, ViAddr address, ViUInt32 val32);
void _VI_FUNC viPeek64(ViSession vi, ViAddr address, ViPUInt64 val64);
void _VI_FUNC viPoke64(ViSession vi, ViAddr address, ViUInt64 val64);

/* Shared memory. */
ViStatus _VI_FUNC viMemAlloc(ViSession vi, ViBusSize size, ViPBusAddress offset);
/* Takes the offset that viMemAlloc returned, not a pointer into a mapped window. */
ViStatus _VI_FUNC viMemFree(ViSession vi, ViBusAddress offset);
ViStatus _VI_FUNC viMemAllocEx(ViSession vi, ViBusSize size, ViPBusAddress64 offset);
ViStatus _VI_FUNC viMemFreeEx(ViSession vi, ViBusAddress64 offset);

/* Interface-specific operations. */
ViStatus _VI_FUNC viGpibControlREN(ViSession vi, ViUInt16 mode);
ViStatus _VI_FUNC viGpibControlATN(ViSession vi, ViUInt16 mode);
ViStatus _VI_FUNC viGpibSendIFC(ViSession vi);
ViStatus _VI_FUNC viGpibCommand(ViSession vi, ViConstBuf cmd, ViUInt32 cnt, ViPUInt32 retCnt);
ViStatus _VI_FUNC viGpibPassControl(ViSession vi, ViUInt16 primAddr, ViUInt16 secAddr);
/* Only as many low bits of `cmd` and `response` count as the mode names: with VI_VXI_CMD16_RESP16
   that is 16 bits of each, though both are 32-bit types. */
ViStatus _VI_FUNC viVxiCommandQuery(ViSession vi, ViUInt16 mode, ViUInt32 cmd, ViPUInt32 response);
ViStatus _VI_FUNC viAssertUtilSignal(ViSession vi, ViUInt16 line);
ViStatus _VI_FUNC viAssertIntrSignal(ViSession vi, ViInt16 mode, ViUInt32 statusID);
/* The source and destination are VI_TRIG_ line values, not the VI_TRIG_PROT_ ones. A mapping
   remains until viUnmapTrigger is called with the same source. */
ViStatus _VI_FUNC viMapTrigger(ViSession vi, ViInt16 trigSrc, ViInt16 trigDest, ViUInt16 mode);
ViStatus _VI_FUNC viUnmapTrigger(ViSession vi, ViInt16 trigSrc, ViInt16 trigDest);
ViStatus _VI_FUNC viUsbControlOut(ViSession vi, ViInt16 bmRequestType, ViInt16 bRequest, ViUInt16 wValue, ViUInt16 wIndex, ViUInt16 wLength, ViConstBuf buf);
/* wLength is the room in `buf` and the most the device may send; retCnt tells how much came. The
   count is a ViUInt16 here, unlike the ViUInt32 of viRead. */
ViStatus _VI_FUNC viUsbControlIn(ViSession vi, ViInt16 bmRequestType, ViInt16 bRequest, ViUInt16 wValue, ViUInt16 wIndex, ViUInt16 wLength, ViPBuf buf, ViPUInt16 retCnt);
/* trigBuses and trigLines are parallel arrays of cnt entries, where entry i of both names one
   line. On failure, failureIndex tells which entry could not be reserved. */
ViStatus _VI_FUNC viPxiReserveTriggers(ViSession vi, ViInt16 cnt, ViAInt16 trigBuses, ViAInt16 trigLines, ViPInt16 failureIndex);

#if defined(__cplusplus)
}
#endif

#endif /* !VI_ATTR_RSRC_CLASS */

#endif /* KD_VISA_H */
