/*
 * vpptype.h - status codes shared by VXIplug&play instrument drivers.
 *
 * Part of the project's own VISA layer. Usable from C and C++.
 */
#ifndef KD_VPPTYPE_H
#define KD_VPPTYPE_H

/* A vpptype.h included before this header (a VISA vendor's) stays in
 * charge; every vpptype.h defines VI_ERROR_PARAMETER1. */
#if !defined(VI_ERROR_PARAMETER1)

#include "visatype.h"

#define VI_ERROR_PARAMETER1 ((ViStatus)0xBFFC0001U)
#define VI_ERROR_PARAMETER2 ((ViStatus)0xBFFC0002U)
#define VI_ERROR_PARAMETER3 ((ViStatus)0xBFFC0003U)
#define VI_ERROR_PARAMETER4 ((ViStatus)0xBFFC0004U)
#define VI_ERROR_PARAMETER5 ((ViStatus)0xBFFC0005U)
#define VI_ERROR_PARAMETER6 ((ViStatus)0xBFFC0006U)
#define VI_ERROR_PARAMETER7 ((ViStatus)0xBFFC0007U)
#define VI_ERROR_PARAMETER8 ((ViStatus)0xBFFC0008U)
#define VI_ERROR_FAIL_ID_QUERY ((ViStatus)0xBFFC0011U)
#define VI_ERROR_INV_RESPONSE ((ViStatus)0xBFFC0012U)

/* First code of the block that each instrument driver assigns itself. */
#define VI_INSTR_ERROR_OFFSET ((ViStatus)0xBFFC0800U)

#define VI_WARN_NSUP_ID_QUERY ((ViStatus)0x3FFC0101U)
#define VI_WARN_NSUP_RESET ((ViStatus)0x3FFC0102U)
#define VI_WARN_NSUP_SELF_TEST ((ViStatus)0x3FFC0103U)
#define VI_WARN_NSUP_ERROR_QUERY ((ViStatus)0x3FFC0104U)
#define VI_WARN_NSUP_REV_QUERY ((ViStatus)0x3FFC0105U)

#endif /* !VI_ERROR_PARAMETER1 */

#endif /* KD_VPPTYPE_H */
