#include "visa_binding.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <mutex>
#include <string>

#include "Morvek.h"

namespace morvek {
namespace {

// Every operation of an unbound table: the library could not be loaded or
// lacks a function, and nothing else may stand in for it.
ViStatus missingOpenDefaultRM(ViPSession) { return VI_ERROR_LIBRARY_NFOUND; }
ViStatus missingOpen(ViSession, ViConstRsrc, ViAccessMode, ViUInt32, ViPSession) { return VI_ERROR_LIBRARY_NFOUND; }
ViStatus missingClose(ViObject) { return VI_ERROR_LIBRARY_NFOUND; }
ViStatus missingSetAttribute(ViObject, ViAttr, ViAttrState) { return VI_ERROR_LIBRARY_NFOUND; }
ViStatus missingGetAttribute(ViObject, ViAttr, void *) { return VI_ERROR_LIBRARY_NFOUND; }
ViStatus missingStatusDesc(ViObject, ViStatus, ViChar[]) { return VI_ERROR_LIBRARY_NFOUND; }
ViStatus missingFindRsrc(ViSession, ViConstString, ViPFindList, ViPUInt32, ViChar[]) { return VI_ERROR_LIBRARY_NFOUND; }
ViStatus missingFindNext(ViFindList, ViChar[]) { return VI_ERROR_LIBRARY_NFOUND; }
ViStatus missingRead(ViSession, ViPBuf, ViUInt32, ViPUInt32) { return VI_ERROR_LIBRARY_NFOUND; }
ViStatus missingWrite(ViSession, ViConstBuf, ViUInt32, ViPUInt32) { return VI_ERROR_LIBRARY_NFOUND; }
ViStatus missingClear(ViSession) { return VI_ERROR_LIBRARY_NFOUND; }
ViStatus missingIn16(ViSession, ViUInt16, ViBusAddress, ViPUInt16) { return VI_ERROR_LIBRARY_NFOUND; }
ViStatus missingOut8(ViSession, ViUInt16, ViBusAddress, ViUInt8) { return VI_ERROR_LIBRARY_NFOUND; }
ViStatus missingLock(ViSession, ViAccessMode, ViUInt32, ViConstKeyId, ViChar[]) { return VI_ERROR_LIBRARY_NFOUND; }
ViStatus missingUnlock(ViSession) { return VI_ERROR_LIBRARY_NFOUND; }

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

struct Binding {
  std::mutex mutex;
  const VisaApi *api = nullptr;  // set once bound (or found missing)
  VisaApi table = kUnbound;
  bool complete = false;  // the table holds the library's operations
  void *library = nullptr;
  std::string overridePath;  // test seam; empty: the link beside the driver
};

Binding &binding() {
  static Binding instance;
  return instance;
}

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

template <typename Function>
bool resolve(void *library, const char *name, Function &slot) {
  void *symbol = dlsym(library, name);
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

void bind(Binding &state) {
  const std::string path = state.overridePath.empty() ? driverDirectory() + "/" + kVisaLinkName : state.overridePath;
  state.library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  state.table = state.library != nullptr ? loadTable(state.library) : kUnbound;
  state.complete = state.table.viOpenDefaultRM != kUnbound.viOpenDefaultRM;
  state.api = &state.table;
}

}  // namespace

const VisaApi &visa() {
  Binding &state = binding();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (state.api == nullptr) bind(state);
  return *state.api;
}

bool visaBound() {
  visa();
  Binding &state = binding();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.complete;
}

std::string visaLibraryProblem(const std::string &path) {
  void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char *reason = dlerror();
    return reason != nullptr ? reason : path + ": cannot be loaded";
  }
  const bool complete = loadTable(library).viOpenDefaultRM != kUnbound.viOpenDefaultRM;
  dlclose(library);
  if (complete) return {};
  return path +
         ": lacks VISA operations the driver uses (viOpenDefaultRM, viOpen, viClose, "
         "viSetAttribute, viGetAttribute, viStatusDesc, viFindRsrc, viFindNext, viRead, "
         "viWrite, viClear, viIn16, viOut8, viLock, viUnlock)";
}

void rebindVisaLibrary(const std::string &path) {
  Binding &state = binding();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (state.library != nullptr) dlclose(state.library);
  state.library = nullptr;
  state.table = kUnbound;
  state.complete = false;
  state.api = nullptr;
  state.overridePath = path;
}

}  // namespace morvek
