// visa_binding.h - the VISA library that the driver (and the front panel's
// one direct VISA call) binds at run time, on first use.
//
// The library is the file that the link "morvek-visa.so" beside
// libMorvek_32.so points to; out of the box that is the project's simulated
// VISA (libsimvisa). When the library cannot be loaded, every operation of
// the table returns VI_ERROR_LIBRARY_NFOUND; there is no fallback to another
// library.
#pragma once

#include <string>

#include "visa.h"

namespace morvek {

struct VisaApi {
  ViStatus (*viOpenDefaultRM)(ViPSession);
  ViStatus (*viOpen)(ViSession, ViConstRsrc, ViAccessMode, ViUInt32, ViPSession);
  ViStatus (*viClose)(ViObject);
  ViStatus (*viSetAttribute)(ViObject, ViAttr, ViAttrState);
  ViStatus (*viGetAttribute)(ViObject, ViAttr, void *);
  ViStatus (*viStatusDesc)(ViObject, ViStatus, ViChar[]);
  ViStatus (*viFindRsrc)(ViSession, ViConstString, ViPFindList, ViPUInt32, ViChar[]);
  ViStatus (*viFindNext)(ViFindList, ViChar[]);
  ViStatus (*viRead)(ViSession, ViPBuf, ViUInt32, ViPUInt32);
  ViStatus (*viWrite)(ViSession, ViConstBuf, ViUInt32, ViPUInt32);
  ViStatus (*viClear)(ViSession);
  ViStatus (*viIn16)(ViSession, ViUInt16, ViBusAddress, ViPUInt16);
  ViStatus (*viOut8)(ViSession, ViUInt16, ViBusAddress, ViUInt8);
  ViStatus (*viLock)(ViSession, ViAccessMode, ViUInt32, ViConstKeyId, ViChar[]);
  ViStatus (*viUnlock)(ViSession);
};

// The bound operations; binds on the first call. Never null.
const VisaApi &visa();
// Whether a complete VISA library is bound (binds on the first call); when
// not, every operation of visa() returns VI_ERROR_LIBRARY_NFOUND.
bool visaBound();

// Name of the link, beside libMorvek_32.so, that selects the VISA library.
inline constexpr const char *kVisaLinkName = "morvek-visa.so";

// Why the file at path cannot serve as the driver's VISA library (the
// loader's message, or that it lacks operations the driver uses); empty when
// it can. Loads the file and unloads it again.
std::string visaLibraryProblem(const std::string &path);

// Test seam: bind this file instead of the link on the next visa() call
// (an empty path restores the normal rule). Unbinds the current library.
void rebindVisaLibrary(const std::string &path);

}  // namespace morvek
