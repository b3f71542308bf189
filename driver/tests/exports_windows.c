/* The driver DLL as a Windows program of any compiler meets it: loaded with
 * LoadLibrary, every function found by its plain name with GetProcAddress and
 * called through a pointer of its declared type, which is __stdcall in the
 * 32-bit framework. A function of another calling convention would leave the
 * stack pointer moved after the call. The DLL exports these names and no
 * others, and a session through it reaches the simulated module.
 *   exports_windows DRIVER.dll driver/cmake/exports.map */
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "Morvek.h"

static int failures = 0;
static HMODULE dll;

#define CHECK(condition, ...)            \
  do {                                   \
    if (!(condition)) {                  \
      ++failures;                        \
      printf("FAILED %s: ", #condition); \
      printf(__VA_ARGS__);               \
      printf("\n");                      \
    }                                    \
  } while (0)

/* The stack pointer; a call through a pointer of the right convention
 * leaves it where it was. Built with -O0, so that the compiler keeps every
 * call's argument area as the declared convention says. */
#if defined(_WIN64)
#define STACK_POINTER(sp) __asm__ volatile("mov %%rsp, %0" : "=r"(sp))
#else
#define STACK_POINTER(sp) __asm__ volatile("mov %%esp, %0" : "=r"(sp))
#endif

/* The public functions, read from the list the Linux library's version
 * script exports (its "    name;" lines). */
#define MAX_EXPORTS 64
static char kExports[MAX_EXPORTS][64];
static size_t exportCount = 0;

static int readExportList(const char *path) {
  FILE *file = fopen(path, "r");
  if (file == NULL) return 0;
  char line[256];
  while (fgets(line, sizeof line, file) != NULL && exportCount < MAX_EXPORTS) {
    char name[64];
    if (sscanf(line, " %63[a-zA-Z_]; ", name) == 1 && strncmp(name, "morvek_", 7) == 0) {
      strcpy(kExports[exportCount++], name);
    }
  }
  fclose(file);
  return exportCount > 0;
}

/* Calls NAME(ARGS) through GetProcAddress; STATUS receives what it returned. */
#define CALL(status, name, ...)                                                                                                                   \
  do {                                                                                                                                            \
    typeof(&name) function = (typeof(&name))(void *)GetProcAddress(dll, #name);                                                                   \
    CHECK(function != NULL, "%s is not exported under its plain name", #name);                                                                    \
    if (function == NULL) break;                                                                                                                  \
    void *before, *after;                                                                                                                         \
    STACK_POINTER(before);                                                                                                                        \
    status = function(__VA_ARGS__);                                                                                                               \
    STACK_POINTER(after);                                                                                                                         \
    CHECK(before == after, "%s: the stack pointer moved by %d bytes: not the declared convention", #name, (int)((char *)before - (char *)after)); \
  } while (0)

/* A __cdecl function called as the __stdcall one it is not: the check above
 * must see it (in the 32-bit framework; in WIN64 both are one). */
static ViStatus __cdecl cdeclReset(ViSession vi) { return vi == VI_NULL ? VI_ERROR_INV_SESSION : VI_SUCCESS; }

static void stackCheckSeesAWrongConvention(void) {
  ViStatus(_VI_FUNC * wrong)(ViSession) = (ViStatus(_VI_FUNC *)(ViSession))(void *)cdeclReset;
  void *before, *after;
  STACK_POINTER(before);
  wrong(VI_NULL);
  STACK_POINTER(after);
#if defined(_WIN64)
  CHECK(before == after, "WIN64 has one convention");
#else
  CHECK(before != after, "a __cdecl function called as __stdcall went unnoticed");
  /* Put back what the callee did not take. */
  __asm__ volatile("mov %0, %%esp" : : "r"(before));
#endif
}

/* The names in the DLL's export directory, all of them. */
static void exportsExactlyThePublicFunctions(void) {
  const BYTE *base = (const BYTE *)dll;
  const IMAGE_NT_HEADERS *nt = (const IMAGE_NT_HEADERS *)(base + ((const IMAGE_DOS_HEADER *)base)->e_lfanew);
  const IMAGE_DATA_DIRECTORY *entry = &nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  const IMAGE_EXPORT_DIRECTORY *exports = (const IMAGE_EXPORT_DIRECTORY *)(base + entry->VirtualAddress);
  const DWORD *names = (const DWORD *)(base + exports->AddressOfNames);
  CHECK(exports->NumberOfNames == exportCount, "%lu names exported, %u expected", (unsigned long)exports->NumberOfNames, (unsigned)exportCount);
  for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
    const char *name = (const char *)(base + names[i]);
    int known = 0;
    for (size_t k = 0; k < exportCount; ++k) known |= strcmp(name, kExports[k]) == 0;
    CHECK(known, "%s is exported", name);
  }
  /* The decorated name of the 32-bit framework is not what callers look up. */
  CHECK(GetProcAddress(dll, "morvek_init@16") == NULL && GetProcAddress(dll, "_morvek_init@16") == NULL, "a decorated name is exported");
}

static void everyFunctionRefusesTheNullSession(void) {
  ViStatus status = VI_SUCCESS;
  ViChar text[MORVEK_RESPONSE_BUFFER_SIZE], other[MORVEK_RESPONSE_BUFFER_SIZE];
  ViInt16 a = 0, b = 0;
  ViInt32 c = 0;
  ViBoolean p = 0, q = 0;
  const ViSession none = VI_NULL;
#define REFUSED_AS(expected, name, ...)                                           \
  do {                                                                            \
    status = VI_SUCCESS;                                                          \
    CALL(status, name, __VA_ARGS__);                                              \
    CHECK(status == (expected), "%s gave 0x%08lX", #name, (unsigned long)status); \
  } while (0)
#define REFUSED(name, ...) REFUSED_AS(VI_ERROR_INV_SESSION, name, __VA_ARGS__)
  REFUSED(morvek_reset, none);
  REFUSED(morvek_close, none);
  REFUSED(morvek_self_test, none, &a, text);
  REFUSED(morvek_selfTest, none, &a, text);
  REFUSED(morvek_error_query, none, &c, text);
  REFUSED(morvek_errorQuery, none, &c, text);
  REFUSED(morvek_revision_query, none, text, other);
  REFUSED(morvek_revisionQuery, none, text, other);
  REFUSED(morvek_directIO, none, "*IDN?", text);
  REFUSED(morvek_configPort, none, 0, 0, 0, 0, 0);
  REFUSED(morvek_getPortParameters, none, 0, &p, &q, &a, &p);
  REFUSED(morvek_sourceData, none, 0, 0);
  REFUSED(morvek_readInstrument, none, 0, &a);
  /* These report the failed set-up step in place of its status. */
  REFUSED_AS(MORVEK_ERROR_SET_PORT, morvek_setupAndWriteData, none, 0, 0, 0, 0);
  REFUSED_AS(MORVEK_ERROR_SET_PORT, morvek_setupAndReadData, none, 0, 0, 0, &a);
  REFUSED(morvek_configTRIGIN, none, 0, 0);
  REFUSED(morvek_configTRIGOUT, none, 0, 0, 0, 0);
  REFUSED(morvek_getTRIGINStatus, none, &p, &a);
  REFUSED(morvek_getTRIGOUTStatus, none, &p, &q, &a, &b);
  REFUSED(morvek_triggerEdge, none, 0);
  REFUSED(morvek_triggerSeqImmediate, none);
  REFUSED(morvek_configRegister, none, 0, 0, 0);
  REFUSED(morvek_getRegisterStatus, none, 0, &a, &p);
  REFUSED(morvek_configInterrupt, none, 0, 0);
  REFUSED(morvek_getInterruptStatus, none, &a, &p);
  REFUSED(morvek_setStatusMask, none, 0, 0, 0);
  REFUSED(morvek_setOperComplete, none);
  REFUSED(morvek_getOperComplete, none, &a);
  REFUSED(morvek_clearStatusReg, none);
  REFUSED(morvek_queryDeviceStatusReg, none, 0, &c);
#undef REFUSED
#undef REFUSED_AS
}

/* The rest, and a session to the KD2700 of the simulated chassis through
 * the VISA DLL beside this program. */
static void sessionThroughTheDll(void) {
  ViStatus status = VI_ERROR_SYSTEM_ERROR;
  ViChar text[MORVEK_RESPONSE_BUFFER_SIZE];
  CALL(status, morvek_error_message, VI_NULL, MORVEK_ERROR_NOT_READY, text);
  CHECK(status == VI_SUCCESS, "morvek_error_message gave 0x%08lX", (unsigned long)status);
  status = VI_ERROR_SYSTEM_ERROR;
  CALL(status, morvek_errorMessage, VI_NULL, VI_ERROR_PARAMETER2, text);
  CHECK(status == VI_SUCCESS && strcmp(text, "Error in Parameter 2") == 0, "morvek_errorMessage: %s", text);
  CALL(status, morvek_enableDisableSCPILog, 1, NULL);
  CHECK(status == VI_SUCCESS, "morvek_enableDisableSCPILog gave 0x%08lX", (unsigned long)status);
  ViInt16 las[MORVEK_MAX_MODULES], slots[MORVEK_MAX_MODULES], count = 0, type = 0;
  ViUInt16 interfaces[MORVEK_MAX_MODULES];
  CALL(status, morvek_scanChassis, las, slots, interfaces, &count, &type);
  CHECK(status == VI_SUCCESS && count >= 1, "morvek_scanChassis gave 0x%08lX, %d modules", (unsigned long)status, count);
  ViSession vi = VI_NULL;
  CALL(status, morvek_init, "VXI0::55::INSTR", VI_TRUE, VI_FALSE, &vi);
  CHECK(status == VI_SUCCESS && vi != VI_NULL, "morvek_init gave 0x%08lX", (unsigned long)status);
  if (vi == VI_NULL) return;
  CALL(status, morvek_directIO, vi, "*IDN?", text);
  CHECK(status == VI_SUCCESS && strstr(text, "KD2700") != NULL, "*IDN? answered \"%s\" (0x%08lX)", text, (unsigned long)status);
  CALL(status, morvek_close, vi);
  CHECK(status == VI_SUCCESS, "morvek_close gave 0x%08lX", (unsigned long)status);
}

int main(int argc, char **argv) {
  if (argc != 3 || !readExportList(argv[2])) {
    fprintf(stderr, "usage: exports_windows DRIVER.dll EXPORTS.map (the driver's version script)\n");
    return 2;
  }
  dll = LoadLibraryA(argv[1]);
  if (dll == NULL) {
    printf("FAILED: %s cannot be loaded (error %lu)\n", argv[1], (unsigned long)GetLastError());
    return 1;
  }
  stackCheckSeesAWrongConvention();
  exportsExactlyThePublicFunctions();
  everyFunctionRefusesTheNullSession();
  sessionThroughTheDll();
  printf("%s: %d failures\n", argv[1], failures);
  return failures == 0 ? 0 : 1;
}
