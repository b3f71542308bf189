// vxi-list: lists the VXI and GPIB-VXI instruments that VISA reaches, with
// their slot, logical address and identity, and the "*IDN?" answer of each
// message-based one.
#include <cstdio>
#include <cstring>
#include <string>

#include "simvisa/control.h"
#include "visa.h"

namespace {

// Writes to stderr, so that stdout carries only the listing.
void printStatus(ViSession rm, const char* what, ViStatus status) {
  ViChar text[256];
  viStatusDesc(rm, status, text);
  std::fprintf(stderr, "vxi-list: %s: %s\n", what, text);
}

// A failed write or read gives a placeholder text instead of an error, so one silent instrument
// does not stop the listing.
std::string identify(ViSession instr) {
  static const char query[] = "*IDN?\n";
  ViUInt32 written = 0;
  // The size less 1 leaves out the terminating null, so 6 bytes are sent. VISA errors are negative
  // and its warnings positive, so only errors count as failure.
  if (viWrite(instr, reinterpret_cast<ViConstBuf>(query), sizeof query - 1, &written) < VI_SUCCESS) {
    return "(no answer to *IDN?)";
  }
  ViByte answer[256];
  ViUInt32 got = 0;
  if (viRead(instr, answer, sizeof answer - 1, &got) < VI_SUCCESS) return "(no answer to *IDN?)";
  // Built from the byte count, because viRead does not terminate what it reads. An answer longer
  // than 255 bytes is cut there.
  std::string text(reinterpret_cast<const char*>(answer), got);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

void describe(ViSession rm, const char* name) {
  ViSession instr = VI_NULL;
  // An instrument that cannot be opened is reported and skipped; main() goes on with the next.
  if (ViStatus status = viOpen(rm, name, VI_NO_LOCK, 0, &instr); status < VI_SUCCESS) {
    printStatus(rm, name, status);
    return;
  }
  // The attribute reads below are not checked, so these initial values are what is printed where a
  // read sets nothing.
  ViInt16 slot = 0;
  ViInt16 la = 0;
  ViUInt16 manufacturer = 0;
  ViUInt16 model = 0;
  ViUInt16 deviceClass = 0;
  ViChar modelName[256] = "";
  viGetAttribute(instr, VI_ATTR_SLOT, &slot);
  viGetAttribute(instr, VI_ATTR_VXI_LA, &la);
  viGetAttribute(instr, VI_ATTR_MANF_ID, &manufacturer);
  viGetAttribute(instr, VI_ATTR_MODEL_CODE, &model);
  viGetAttribute(instr, VI_ATTR_MODEL_NAME, modelName);
  viGetAttribute(instr, VI_ATTR_VXI_DEV_CLASS, &deviceClass);
  std::printf("%-24s slot %3d  LA %3d  manf 0x%03X  model 0x%03X  %s\n", name, slot, la, manufacturer, model, modelName);
  // Only message-based devices take command strings, so the others are not sent the query.
  if (deviceClass == VI_VXI_CLASS_MESSAGE) std::printf("    %s\n", identify(instr).c_str());
  viClose(instr);
}

constexpr const char* kUsage =
    "usage: vxi-list [--help]\n"
    "Lists the VXI and GPIB-VXI instruments that VISA reaches: resource name, slot, logical address,\n"
    "manufacturer id, model code and model name, and the *IDN? answer of each message-based one.\n"
    "With the simulated VISA, KDSIM_CHASSIS names the chassis file to list instead of the built-in chassis,\n"
    "and KDSIM_SERVER=host[:port] lists the chassis a kdsim-server serves. The first line says which.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    std::fprintf(stderr, "vxi-list: unexpected argument '%s'\n%s", argv[1], kUsage);
    return 2;
  }
  ViSession rm = VI_NULL;
  if (ViStatus status = viOpenDefaultRM(&rm); status < VI_SUCCESS) {
    // There is no session to pass yet, hence VI_NULL.
    printStatus(VI_NULL, "viOpenDefaultRM", status);
    std::fprintf(stderr, "vxi-list: chassis: %s\n", simvisa::control::chassisSource().c_str());
    return 1;
  }
  std::printf("Chassis: %s\n", simvisa::control::chassisSource().c_str());
  ViFindList list = VI_NULL;
  ViUInt32 count = 0;
  ViChar name[VI_FIND_BUFLEN];
  // In VISA patterns "?*" matches any run of characters, even none, so both "VXI0::55::INSTR" and
  // "GPIB-VXI1::10::INSTR" are found.
  ViStatus status = viFindRsrc(rm, "?*VXI[0-9]*::?*INSTR", &list, &count, name);
  // An empty chassis is a valid result with status 0, so it is told apart before the general error
  // check.
  if (status == VI_ERROR_RSRC_NFOUND) {
    std::printf("No VXI instruments found.\n");
    viClose(rm);
    return 0;
  }
  if (status < VI_SUCCESS) {
    printStatus(rm, "viFindRsrc", status);
    viClose(rm);
    return 1;
  }
  for (ViUInt32 i = 0; i < count; ++i) {
    // viFindRsrc has already filled in the first name, so with a count of 3 viFindNext is called
    // twice.
    if (i > 0 && viFindNext(list, name) < VI_SUCCESS) break;
    describe(rm, name);
  }
  viClose(rm);  // also ends the find list
  return 0;
}
