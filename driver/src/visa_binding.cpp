#include "visa_binding.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <mutex>
#include <string>

#include "Morvek.h"

namespace morvek {
namespace {

// Every operation of an unbound table: the library could not be loaded or
// lacks a function, and nothing else may stand in for it.
ViStatus _VI_FUNC missingOpenDefaultRM(ViPSession) { return VI_ERROR_LIBRARY_NFOUND; }
ViStatus _VI_FUNC missingOpen(ViSession, ViConstRsrc, ViAccessMode, ViUInt32, ViPSession) { return VI_ERROR_LIBRARY_NFOUND; }
ViStatus _VI_FUNC missingClose(ViObject) { return VI_ERROR_LIBRARY_NFOUND; }
ViStatus _VI_FUNC missingSetAttribute(ViObject, ViAttr, ViAttrState) { return VI_ERROR_LIBRARY_NFOUND; }
ViStatus _VI_FUNC missingGetAttribute(ViObject, ViAttr, void *) { return VI_ERROR_LIBRARY_NFOUND; }
ViStatus _VI_FUNC missingStatusDesc(ViObject, ViStatus, ViChar[]) { return VI_ERROR_LIBRARY_NFOUND; }
ViStatus _VI_FUNC missingFindRsrc(ViSession, ViConstString, ViPFindList, ViPUInt32, ViChar[]) { return VI_ERROR_LIBRARY_NFOUND; }
ViStatus _VI_FUNC missingFindNext(ViFindList, ViChar[]) { return VI_ERROR_LIBRARY_NFOUND; }
ViStatus _VI_FUNC missingRead(ViSession, ViPBuf, ViUInt32, ViPUInt32) { return VI_ERROR_LIBRARY_NFOUND; }
ViStatus _VI_FUNC missingWrite(ViSession, ViConstBuf, ViUInt32, ViPUInt32) { return VI_ERROR_LIBRARY_NFOUND; }
ViStatus _VI_FUNC missingClear(ViSession) { return VI_ERROR_LIBRARY_NFOUND; }
ViStatus _VI_FUNC missingIn16(ViSession, ViUInt16, ViBusAddress, ViPUInt16) { return VI_ERROR_LIBRARY_NFOUND; }
ViStatus _VI_FUNC missingOut8(ViSession, ViUInt16, ViBusAddress, ViUInt8) { return VI_ERROR_LIBRARY_NFOUND; }
ViStatus _VI_FUNC missingLock(ViSession, ViAccessMode, ViUInt32, ViConstKeyId, ViChar[]) { return VI_ERROR_LIBRARY_NFOUND; }
ViStatus _VI_FUNC missingUnlock(ViSession) { return VI_ERROR_LIBRARY_NFOUND; }

// Named slots: several operations share one signature (ViSession, ViObject
// and ViFindList are one integer type), so a swapped pair would still compile.
constexpr VisaApi kUnbound{
    .viOpenDefaultRM = &missingOpenDefaultRM,
    .viOpen = &missingOpen,
    .viClose = &missingClose,
    .viSetAttribute = &missingSetAttribute,
    .viGetAttribute = &missingGetAttribute,
    .viStatusDesc = &missingStatusDesc,
    .viFindRsrc = &missingFindRsrc,
    .viFindNext = &missingFindNext,
    .viRead = &missingRead,
    .viWrite = &missingWrite,
    .viClear = &missingClear,
    .viIn16 = &missingIn16,
    .viOut8 = &missingOut8,
    .viLock = &missingLock,
    .viUnlock = &missingUnlock,
};

// The fields are read and written with mutex held. api is null or points at table in this same
// object; null tells the next visa() to bind.
struct Binding {
  std::mutex mutex;
  const VisaApi *api = nullptr;  // set once bound (or found missing)
  VisaApi table = kUnbound;
  bool complete = false;  // the table holds the library's operations
  // Stays open after binding because table holds addresses inside the library.
  void *library = nullptr;
  std::string overridePath;  // test seam; empty: the link beside the driver
};

Binding &binding() {
  static Binding instance;
  return instance;
}

#if defined(_WIN32)
// The DLL named by the environment variable, else the framework's VISA DLL.
std::string defaultLibraryPath() {
  const char *named = std::getenv(kVisaLibraryEnvVar);
  return named != nullptr && named[0] != '\0' ? std::string(named) : std::string(kVisaLibraryName);
}

// The loader's reason, as Windows words it, for the last failure.
std::string lastLoadError(const std::string &path) {
  const DWORD code = GetLastError();
  char text[512] = "";
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text, sizeof text, nullptr);
  std::string reason(text, length);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ')) reason.pop_back();
  return path + ": cannot be loaded (error " + std::to_string(code) + (reason.empty() ? std::string(")") : "): " + reason);
}

void *openLibrary(const std::string &path) {
  // No error box for a DLL that is not there: the status says so.
  const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  void *library = reinterpret_cast<void *>(LoadLibraryA(path.c_str()));
  SetErrorMode(previous);
  return library;
}
void *findSymbol(void *library, const char *name) { return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library), name)); }
void closeLibrary(void *library) { FreeLibrary(static_cast<HMODULE>(library)); }
#else
// Directory of the object that holds morvek_init: libMorvek_32.so for
// programs that link the driver, the program itself for tests that carry
// the driver's objects.
std::string driverDirectory() {
  Dl_info info{};
  link_map *map = nullptr;
  if (dladdr1(reinterpret_cast<void *>(&morvek_init), &info, reinterpret_cast<void **>(&map), RTLD_DL_LINKMAP) == 0) {
    return {};
  }
  std::string path;
  if (map != nullptr && map->l_name != nullptr && map->l_name[0] != '\0') {
    path = map->l_name;
  } else {
    // The main program has no name in its link map.
    char buffer[4096];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) return {};
    path.assign(buffer, static_cast<std::size_t>(length));
  }
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string defaultLibraryPath() { return driverDirectory() + "/" + kVisaLinkName; }

std::string lastLoadError(const std::string &path) {
  const char *reason = dlerror();
  return reason != nullptr ? reason : path + ": cannot be loaded";
}

void *openLibrary(const std::string &path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }
void *findSymbol(void *library, const char *name) { return dlsym(library, name); }
void closeLibrary(void *library) { dlclose(library); }
#endif

template <typename Function>
bool resolve(void *library, const char *name, Function &slot) {
  void *symbol = findSymbol(library, name);
  if (symbol == nullptr) return false;
  slot = reinterpret_cast<Function>(symbol);
  return true;
}

VisaApi loadTable(void *library) {
  VisaApi table{};
  const bool complete = resolve(library, "viOpenDefaultRM", table.viOpenDefaultRM) && resolve(library, "viOpen", table.viOpen) && resolve(library, "viClose", table.viClose) &&
                        resolve(library, "viSetAttribute", table.viSetAttribute) && resolve(library, "viGetAttribute", table.viGetAttribute) &&
                        resolve(library, "viStatusDesc", table.viStatusDesc) && resolve(library, "viFindRsrc", table.viFindRsrc) &&
                        resolve(library, "viFindNext", table.viFindNext) && resolve(library, "viRead", table.viRead) && resolve(library, "viWrite", table.viWrite) &&
                        resolve(library, "viClear", table.viClear) && resolve(library, "viIn16", table.viIn16) && resolve(library, "viOut8", table.viOut8) &&
                        resolve(library, "viLock", table.viLock) && resolve(library, "viUnlock", table.viUnlock);
  return complete ? table : kUnbound;
}

// A library that loads is bound for good, complete or not. One that does
// not load (no free descriptor, no memory, not there yet) leaves the binding
// open: the next call tries again, and meanwhile every operation fails.
void bind(Binding &state) {
  const std::string path = state.overridePath.empty() ? defaultLibraryPath() : state.overridePath;
  state.library = openLibrary(path);
  if (state.library == nullptr) return;
  state.table = loadTable(state.library);
  state.complete = state.table.viOpenDefaultRM != kUnbound.viOpenDefaultRM;
  state.api = &state.table;
}

}  // namespace

const VisaApi &visa() {
  Binding &state = binding();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (state.api == nullptr) bind(state);
  // Not the table itself while unbound: another thread may still read it.
  return state.api != nullptr ? *state.api : kUnbound;
}

bool visaBound() {
  // Forces the binding first. visa() has released the mutex by the time it is locked below;
  // calling it under that lock would lock the mutex twice.
  visa();
  Binding &state = binding();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.complete;
}

std::string visaLibraryProblem(const std::string &path) {
  void *library = openLibrary(path);
  if (library == nullptr) return lastLoadError(path);
  const bool complete = loadTable(library).viOpenDefaultRM != kUnbound.viOpenDefaultRM;
  closeLibrary(library);
  if (complete) return {};
  return path +
         ": lacks VISA operations the driver uses (viOpenDefaultRM, viOpen, viClose, "
         "viSetAttribute, viGetAttribute, viStatusDesc, viFindRsrc, viFindNext, viRead, "
         "viWrite, viClear, viIn16, viOut8, viLock, viUnlock)";
}

void rebindVisaLibrary(const std::string &path) {
  Binding &state = binding();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (state.library != nullptr) closeLibrary(state.library);
  state.library = nullptr;
  state.table = kUnbound;
  state.complete = false;
  state.api = nullptr;
  state.overridePath = path;
}

}  // namespace morvek
