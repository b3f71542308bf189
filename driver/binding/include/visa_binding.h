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
  ViStatus(_VI_FUNC *viOpenDefaultRM)(ViPSession);
  ViStatus(_VI_FUNC *viOpen)(ViSession, ViConstRsrc, ViAccessMode, ViUInt32, ViPSession);
  ViStatus(_VI_FUNC *viClose)(ViObject);
  ViStatus(_VI_FUNC *viSetAttribute)(ViObject, ViAttr, ViAttrState);
  ViStatus(_VI_FUNC *viGetAttribute)(ViObject, ViAttr, void *);
  ViStatus(_VI_FUNC *viStatusDesc)(ViObject, ViStatus, ViChar[]);
  ViStatus(_VI_FUNC *viFindRsrc)(ViSession, ViConstString, ViPFindList, ViPUInt32, ViChar[]);
  ViStatus(_VI_FUNC *viFindNext)(ViFindList, ViChar[]);
  ViStatus(_VI_FUNC *viRead)(ViSession, ViPBuf, ViUInt32, ViPUInt32);
  ViStatus(_VI_FUNC *viWrite)(ViSession, ViConstBuf, ViUInt32, ViPUInt32);
  ViStatus(_VI_FUNC *viClear)(ViSession);
  ViStatus(_VI_FUNC *viIn16)(ViSession, ViUInt16, ViBusAddress, ViPUInt16);
  ViStatus(_VI_FUNC *viOut8)(ViSession, ViUInt16, ViBusAddress, ViUInt8);
  ViStatus(_VI_FUNC *viLock)(ViSession, ViAccessMode, ViUInt32, ViConstKeyId, ViChar[]);
  ViStatus(_VI_FUNC *viUnlock)(ViSession);
};

// The bound operations; binds on the first call. Never null.
const VisaApi &visa();
// Whether a complete VISA library is bound (binds on the first call); when
// not, every operation of visa() returns VI_ERROR_LIBRARY_NFOUND.
bool visaBound();

#if defined(_WIN32)
// The VISA DLL of the framework, found as Windows finds a DLL (the program's
// folder first); the environment variable, when set, names another one.
#if defined(_WIN64)
inline constexpr const char *kVisaLibraryName = "visa64.dll";
#else
inline constexpr const char *kVisaLibraryName = "visa32.dll";
#endif
inline constexpr const char *kVisaLibraryEnvVar = "MORVEK_VISA_LIBRARY";
#else
// Name of the link, beside libMorvek_32.so, that selects the VISA library.
inline constexpr const char *kVisaLinkName = "morvek-visa.so";
#endif

// Why the file at path cannot serve as the driver's VISA library (the
// loader's message, or that it lacks operations the driver uses); empty when
// it can. Loads the file and unloads it again.
std::string visaLibraryProblem(const std::string &path);

// Test seam: bind this file instead of the link on the next visa() call
// (an empty path restores the normal rule). Unbinds the current library.
// A library that cannot be loaded is tried again at the next call.
void rebindVisaLibrary(const std::string &path);

}  // namespace morvek
