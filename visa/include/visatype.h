/*
 * visatype.h - VISA base types for 64-bit Linux (LP64) and for both Windows
 * frameworks (WINNT and WIN64, LLP64).
 *
 * Part of the project's own VISA layer. Usable from C and C++.
 */
#ifndef KD_VISATYPE_H
#define KD_VISATYPE_H

/* A VISA vendor's visatype.h included before this header stays in charge:
 * its types are the ones its library was built with, and two sets of them
 * would clash. Every visatype.h defines VI_NULL. */
#if !defined(VI_NULL)

#include <stdint.h>

/* Windows: fixed-argument operations and event handlers are __stdcall, the
 * variadic ones __cdecl; on 64-bit Windows both mean the one convention. */
#if defined(_WIN32)
#ifndef _VI_FUNC
#define _VI_FUNC __stdcall
#endif
#ifndef _VI_FUNCC
#define _VI_FUNCC __cdecl
#endif
#ifndef _VI_FUNCH
#define _VI_FUNCH __stdcall
#endif
#endif

#ifndef _VI_FUNC
#define _VI_FUNC
#endif
#ifndef _VI_FUNCC
#define _VI_FUNCC
#endif
#ifndef _VI_FUNCH
#define _VI_FUNCH
#endif
#ifndef _VI_PTR
#define _VI_PTR *
#endif

typedef uint64_t ViUInt64;
typedef int64_t ViInt64;
typedef ViUInt64* ViPUInt64;
typedef ViInt64* ViPInt64;
typedef ViUInt64* ViAUInt64;
typedef ViInt64* ViAInt64;

/* 32-bit types are int, never long: long is 64 bits on LP64. On Windows
 * (LLP64) int and long are both 32 bits and pass alike, so a program built
 * with a vendor's visatype.h (long) calls these libraries unchanged. */
typedef unsigned int ViUInt32;
typedef int ViInt32;
typedef ViUInt32* ViPUInt32;
typedef ViInt32* ViPInt32;
typedef ViUInt32* ViAUInt32;
typedef ViInt32* ViAInt32;

typedef unsigned short ViUInt16;
typedef short ViInt16;
typedef ViUInt16* ViPUInt16;
typedef ViInt16* ViPInt16;
typedef ViUInt16* ViAUInt16;
typedef ViInt16* ViAInt16;

typedef unsigned char ViUInt8;
typedef signed char ViInt8;
typedef ViUInt8* ViPUInt8;
typedef ViInt8* ViPInt8;
typedef ViUInt8* ViAUInt8;
typedef ViInt8* ViAInt8;

typedef char ViChar;
typedef ViChar* ViPChar;
typedef ViChar* ViAChar;
typedef unsigned char ViByte;
typedef ViByte* ViPByte;
typedef ViByte* ViAByte;

typedef void* ViAddr;
typedef ViAddr* ViPAddr;
typedef ViAddr* ViAAddr;

typedef float ViReal32;
typedef double ViReal64;
typedef ViReal32* ViPReal32;
typedef ViReal64* ViPReal64;

typedef ViByte* ViBuf;
typedef const ViByte* ViConstBuf;
typedef ViByte* ViPBuf;
typedef ViByte** ViABuf;

typedef ViChar* ViString;
typedef const ViChar* ViConstString;
typedef ViString ViRsrc;
typedef ViConstString ViConstRsrc;
typedef ViString ViKeyId;
typedef ViConstString ViConstKeyId;
typedef ViString* ViAString;
typedef ViString* ViARsrc;

typedef ViUInt16 ViBoolean;
typedef ViBoolean* ViPBoolean;
typedef ViBoolean* ViABoolean;

typedef ViInt32 ViStatus;
typedef ViStatus* ViPStatus;
typedef ViStatus* ViAStatus;

typedef ViUInt32 ViVersion;
typedef ViVersion* ViPVersion;
typedef ViVersion* ViAVersion;

typedef ViUInt32 ViObject;
typedef ViObject* ViPObject;
typedef ViObject* ViAObject;

typedef ViObject ViSession;
typedef ViSession* ViPSession;
typedef ViSession* ViASession;

typedef ViUInt32 ViAttr;

/* Completion and the null/boolean values: what every VISA user compares with. */
#define VI_SUCCESS ((ViStatus)0)
#define VI_NULL 0
#define VI_TRUE 1
#define VI_FALSE 0

#define VI_SPEC_VERSION 0x00500800UL

#endif /* !VI_NULL */

#endif /* KD_VISATYPE_H */
