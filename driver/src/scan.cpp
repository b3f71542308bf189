// Chassis scan: the KD2700 modules that VISA can reach, before any session.
#include "transport.h"
#include "visa_binding.h"

namespace {

// Every VXI and GPIB-VXI INSTR resource.
constexpr const char *kSearchExpression = "?*VXI[0-9]*::?*INSTR";
// All 16 bits of the model code count here, unlike in the identity check.
constexpr ViUInt16 kKd2700ModelCode = MORVEK_MODEL_CODE;

// Reads a module's table entry at index. *listed tells whether it is a
// KD2700 whose three attributes were all read; a failed read may leave the
// first values written.
ViStatus readEntry(ViSession module, ViInt16 logicalAddresses[], ViInt16 slots[], ViUInt16 interfaceNumbers[], ViInt16 index, bool *listed) {
  *listed = false;
  ViUInt16 model = 0;
  ViStatus status = morvek::visa().viGetAttribute(module, VI_ATTR_MODEL_CODE, &model);
  if (status < VI_SUCCESS || model != kKd2700ModelCode) return status;
  MORVEK_RETURN_IF_ERROR(morvek::visa().viGetAttribute(module, VI_ATTR_VXI_LA, &logicalAddresses[index]));
  MORVEK_RETURN_IF_ERROR(morvek::visa().viGetAttribute(module, VI_ATTR_SLOT, &slots[index]));
  MORVEK_RETURN_IF_ERROR(morvek::visa().viGetAttribute(module, VI_ATTR_INTF_NUM, &interfaceNumbers[index]));
  *listed = true;
  return VI_SUCCESS;
}

}  // namespace

ViStatus morvek_scanChassis(ViInt16 logicalAddresses[], ViInt16 slots[], ViUInt16 interfaceNumbers[], ViInt16 *moduleCount, ViInt16 *interfaceType) {
  return morvek::guarded([&]() -> ViStatus {
    if (logicalAddresses == nullptr) return VI_ERROR_PARAMETER1;
    if (slots == nullptr) return VI_ERROR_PARAMETER2;
    if (interfaceNumbers == nullptr) return VI_ERROR_PARAMETER3;
    if (moduleCount == nullptr) return VI_ERROR_PARAMETER4;
    if (interfaceType == nullptr) return VI_ERROR_PARAMETER5;

    *moduleCount = 0;
    const morvek::VisaApi &visa = morvek::visa();
    ViSession resourceManager = VI_NULL;
    ViStatus status = visa.viOpenDefaultRM(&resourceManager);
    if (status < VI_SUCCESS) return status;

    ViFindList matches = VI_NULL;
    ViUInt32 remaining = 0;
    ViChar name[VI_FIND_BUFLEN] = "";
    status = visa.viFindRsrc(resourceManager, kSearchExpression, &matches, &remaining, name);
    if (status < VI_SUCCESS) {
      visa.viClose(resourceManager);
      return status;
    }
    *interfaceType = name[0] == 'V' ? 0 : 1;

    // The callers' tables hold one entry per logical address; a system with
    // more KD2700s than that lists the first MORVEK_MAX_MODULES.
    while (remaining > 0 && *moduleCount < MORVEK_MAX_MODULES) {
      ViSession module = VI_NULL;
      status = visa.viOpen(resourceManager, name, VI_NULL, 0, &module);
      if (status < VI_SUCCESS) break;
      bool listed = false;
      status = readEntry(module, logicalAddresses, slots, interfaceNumbers, *moduleCount, &listed);
      if (status < VI_SUCCESS) {
        visa.viClose(module);
        break;
      }
      if (listed) ++*moduleCount;
      status = visa.viClose(module);
      --remaining;
      // Fetching the next name decides the status; the close only counts for
      // the last match.
      if (remaining > 0) status = visa.viFindNext(matches, name);
      if (status < VI_SUCCESS) break;
    }

    // Closing the resource manager ends the find list too; both are released
    // explicitly so that no VISA object outlives the scan.
    visa.viClose(matches);
    visa.viClose(resourceManager);
    return status;
  });
}
