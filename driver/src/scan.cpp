// Chassis scan: the KD2700 modules that VISA can reach, before any session.
#include "transport.h"
#include "visa_binding.h"
#include "visa_object.h"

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
    // Closed when the scan ends, the find list before its resource manager
    // (which would end it too), so that no VISA object outlives the scan.
    morvek::VisaObject resourceManager;
    MORVEK_RETURN_IF_ERROR(resourceManager.opened(visa.viOpenDefaultRM(resourceManager.out())));

    morvek::VisaObject matches;
    ViUInt32 remaining = 0;
    ViChar name[VI_FIND_BUFLEN] = "";
    ViStatus status = matches.opened(visa.viFindRsrc(resourceManager.get(), kSearchExpression, matches.out(), &remaining, name));
    if (status < VI_SUCCESS) return status;
    *interfaceType = name[0] == 'V' ? 0 : 1;

    // The callers' tables hold one entry per logical address; a system with
    // more KD2700s than that lists the first MORVEK_MAX_MODULES.
    while (remaining > 0 && *moduleCount < MORVEK_MAX_MODULES) {
      morvek::VisaObject module;
      status = module.opened(visa.viOpen(resourceManager.get(), name, VI_NULL, 0, module.out()));
      if (status < VI_SUCCESS) break;
      bool listed = false;
      status = readEntry(module.get(), logicalAddresses, slots, interfaceNumbers, *moduleCount, &listed);
      if (status < VI_SUCCESS) break;
      if (listed) ++*moduleCount;
      status = module.close();
      --remaining;
      // Fetching the next name decides the status; the close only counts for
      // the last match.
      if (remaining > 0) status = visa.viFindNext(matches.get(), name);
      if (status < VI_SUCCESS) break;
    }
    return status;
  });
}
