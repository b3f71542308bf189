// viGetAttribute and viSetAttribute over every kind of object.
// The VISA operations are the library's C interface; everything else stays hidden.
#define _VI_FUNC __attribute__((visibility("default")))

#include <optional>
#include <string>

#include "live_system.h"
#include "operation.h"
#include "visa.h"

namespace simvisa {

namespace {

// Version 1.0.0 in the VISA version layout (major bits 31-20, minor 19-8, sub 7-0).
constexpr ViUInt32 kImplementationVersion = 0x00100000;
constexpr const char* kImplementerName = "KD2700 simulated VISA";
// Not a registered VXI manufacturer: the project itself implements this VISA.
constexpr ViUInt16 kImplementerId = 0x0FFE;
constexpr ViUInt32 kMaxQueueLength = 50;

std::string interfaceName(const kdsim::ModuleConfig& module) {
  bool gpib = module.interfaceKind == kdsim::InterfaceKind::GpibVxi;
  return std::string(gpib ? "GPIB-VXI" : "VXI") + std::to_string(module.interfaceNumber) + (gpib ? " (simulated GPIB-VXI interface)" : " (simulated embedded VXI controller)");
}

// Attributes that every session kind answers alike; nullopt when `attribute`
// is not one of them.
std::optional<ViStatus> commonAttribute(ViSession self, ViSession resourceManager, ViAttr attribute, ViUInt32 timeout, ViUInt64 userData, void* value) {
  switch (attribute) {
    case VI_ATTR_RSRC_IMPL_VERSION: return put<ViVersion>(value, kImplementationVersion);
    case VI_ATTR_RSRC_SPEC_VERSION: return put<ViVersion>(value, VI_SPEC_VERSION);
    case VI_ATTR_RSRC_LOCK_STATE: return put<ViAccessMode>(value, VI_NO_LOCK);
    case VI_ATTR_RSRC_MANF_NAME: return putString(value, kImplementerName);
    case VI_ATTR_RSRC_MANF_ID: return put<ViUInt16>(value, kImplementerId);
    case VI_ATTR_MAX_QUEUE_LENGTH: return put<ViUInt32>(value, kMaxQueueLength);
    case VI_ATTR_USER_DATA: return put<ViUInt64>(value, userData);
    case VI_ATTR_TMO_VALUE: return put<ViUInt32>(value, timeout);
    case VI_ATTR_RM_SESSION: return put<ViSession>(value, resourceManager ? resourceManager : self);
    default: return std::nullopt;
  }
}

ViStatus instrAttribute(const InstrObject& session, const kdsim::Module& module, ViAttr attribute, void* value) {
  const kdsim::ModuleConfig& config = module.config();
  bool gpib = config.interfaceKind == kdsim::InterfaceKind::GpibVxi;
  switch (attribute) {
    case VI_ATTR_RSRC_CLASS: return putString(value, "INSTR");
    case VI_ATTR_RSRC_NAME: return putString(value, kdsim::resourceName(config));
    case VI_ATTR_INTF_TYPE: return put<ViUInt16>(value, gpib ? VI_INTF_GPIB_VXI : VI_INTF_VXI);
    case VI_ATTR_INTF_NUM: return put<ViUInt16>(value, config.interfaceNumber);
    case VI_ATTR_INTF_INST_NAME: return putString(value, interfaceName(config));
    case VI_ATTR_MANF_ID: return put<ViUInt16>(value, config.manufacturerId);
    case VI_ATTR_MODEL_CODE: return put<ViUInt16>(value, config.modelCode);
    case VI_ATTR_MANF_NAME: return putString(value, config.manufacturerName);
    case VI_ATTR_MODEL_NAME: return putString(value, config.modelName);
    case VI_ATTR_VXI_LA: return put<ViInt16>(value, config.logicalAddress);
    case VI_ATTR_SLOT: return put<ViInt16>(value, config.slot);
    // The slot-0 controller of every simulated mainframe sits at LA 0.
    case VI_ATTR_MAINFRAME_LA: return put<ViInt16>(value, 0);
    case VI_ATTR_VXI_DEV_CLASS: return put<ViUInt16>(value, module.isMessageBased() ? VI_VXI_CLASS_MESSAGE : VI_VXI_CLASS_REGISTER);
    // The slot-0 controller's memory is its shared A24 block; every other
    // module has only its A16 configuration registers.
    case VI_ATTR_MEM_SPACE: return put<ViUInt16>(value, config.logicalAddress == 0 ? VI_A24_SPACE : VI_A16_SPACE);
    case VI_ATTR_MEM_BASE:
      if (config.logicalAddress == 0) return put<ViBusAddress>(value, kSharedMemoryBase);
      return put<ViBusAddress>(value, kA16ConfigBase + kdsim::kRegisterBlockSize * static_cast<std::uint64_t>(config.logicalAddress));
    case VI_ATTR_MEM_SIZE: return put<ViBusSize>(value, config.logicalAddress == 0 ? kSharedMemorySize : kdsim::kRegisterBlockSize);
    case VI_ATTR_SEND_END_EN: return put<ViBoolean>(value, session.sendEnd ? VI_TRUE : VI_FALSE);
    case VI_ATTR_TERMCHAR: return put<ViUInt8>(value, session.termChar);
    case VI_ATTR_TERMCHAR_EN: return put<ViBoolean>(value, session.termCharEnabled ? VI_TRUE : VI_FALSE);
    case VI_ATTR_SUPPRESS_END_EN: return put<ViBoolean>(value, VI_FALSE);
    case VI_ATTR_IO_PROT: return put<ViUInt16>(value, VI_PROT_NORMAL);
    case VI_ATTR_FILE_APPEND_EN: return put<ViBoolean>(value, session.fileAppend ? VI_TRUE : VI_FALSE);
    default:
      if (auto status = bufferAttribute(session.buffers, attribute, value)) return *status;
      return VI_ERROR_NSUP_ATTR;
  }
}

bool isReadOnlyAttribute(ViAttr attribute) {
  switch (attribute) {
    case VI_ATTR_TMO_VALUE:
    case VI_ATTR_USER_DATA:
    case VI_ATTR_SEND_END_EN:
    case VI_ATTR_TERMCHAR:
    case VI_ATTR_TERMCHAR_EN:
    case VI_ATTR_WR_BUF_OPER_MODE:
    case VI_ATTR_RD_BUF_OPER_MODE:
    case VI_ATTR_FILE_APPEND_EN: return false;
    default: return true;
  }
}

std::optional<bool> asBoolean(ViAttrState value) {
  if (value == VI_TRUE) return true;
  if (value == VI_FALSE) return false;
  return std::nullopt;
}

ViStatus setInstrAttribute(InstrObject& session, ViAttr attribute, ViAttrState value) {
  switch (attribute) {
    case VI_ATTR_TMO_VALUE:
      if (value > 0xFFFFFFFFu) return VI_ERROR_NSUP_ATTR_STATE;
      session.timeout = static_cast<ViUInt32>(value);
      return VI_SUCCESS;
    case VI_ATTR_USER_DATA: session.userData = value; return VI_SUCCESS;
    case VI_ATTR_SEND_END_EN:
    case VI_ATTR_TERMCHAR_EN:
    case VI_ATTR_FILE_APPEND_EN: {
      auto flag = asBoolean(value);
      if (!flag) return VI_ERROR_NSUP_ATTR_STATE;
      bool& setting = attribute == VI_ATTR_SEND_END_EN ? session.sendEnd : attribute == VI_ATTR_TERMCHAR_EN ? session.termCharEnabled : session.fileAppend;
      setting = *flag;
      return VI_SUCCESS;
    }
    case VI_ATTR_TERMCHAR:
      if (value > 0xFF) return VI_ERROR_NSUP_ATTR_STATE;
      session.termChar = static_cast<ViUInt8>(value);
      return VI_SUCCESS;
    default:
      if (auto status = setBufferAttribute(session.buffers, attribute, value)) return *status;
      return VI_ERROR_NSUP_ATTR;
  }
}

}  // namespace

}  // namespace simvisa

using namespace simvisa;

extern "C" {

ViStatus _VI_FUNC viSetAttribute(ViObject vi, ViAttr attrName, ViAttrState attrValue) {
  return withSystem("viSetAttribute", [&](LiveSystem& system) -> ViStatus {
    auto found = system.objects.find(vi);
    if (found == system.objects.end()) return VI_ERROR_INV_OBJECT;
    if (auto status = setServiceAttribute(system, vi, attrName, attrValue)) return *status;
    if (auto* bus = std::get_if<BusObject>(&found->second)) {
      switch (attrName) {
        case VI_ATTR_TMO_VALUE:
          if (attrValue > 0xFFFFFFFFu) return VI_ERROR_NSUP_ATTR_STATE;
          bus->timeout = static_cast<ViUInt32>(attrValue);
          return VI_SUCCESS;
        case VI_ATTR_USER_DATA: bus->userData = attrValue; return VI_SUCCESS;
        default: {
          alignas(8) char scratch[VI_FIND_BUFLEN];
          bool known = commonAttribute(vi, bus->resourceManager, attrName, 0, 0, scratch).has_value() || busAttribute(system, *bus, attrName, scratch) == VI_SUCCESS;
          return known ? VI_ERROR_ATTR_READONLY : VI_ERROR_NSUP_ATTR;
        }
      }
    }
    if (auto* instr = std::get_if<InstrObject>(&found->second)) {
      alignas(8) char scratch[VI_FIND_BUFLEN];
      ViStatus known = instrAttribute(*instr, *system.modules[instr->moduleIndex], attrName, scratch);
      bool common = commonAttribute(vi, instr->resourceManager, attrName, 0, 0, scratch).has_value();
      if (known != VI_SUCCESS && !common) return VI_ERROR_NSUP_ATTR;
      if (isReadOnlyAttribute(attrName)) return VI_ERROR_ATTR_READONLY;
      return setInstrAttribute(*instr, attrName, attrValue);
    }
    if (auto* manager = std::get_if<ResourceManagerObject>(&found->second)) {
      alignas(8) char scratch[VI_FIND_BUFLEN];
      if (!commonAttribute(vi, 0, attrName, 0, 0, scratch)) return VI_ERROR_NSUP_ATTR;
      if (attrName == VI_ATTR_TMO_VALUE) {
        if (attrValue > 0xFFFFFFFFu) return VI_ERROR_NSUP_ATTR_STATE;
        manager->timeout = static_cast<ViUInt32>(attrValue);
        return VI_SUCCESS;
      }
      if (attrName == VI_ATTR_USER_DATA) {
        manager->userData = attrValue;
        return VI_SUCCESS;
      }
      return VI_ERROR_ATTR_READONLY;
    }
    return VI_ERROR_NSUP_ATTR;
  });
}

ViStatus _VI_FUNC viGetAttribute(ViObject vi, ViAttr attrName, void* attrValue) {
  return withSystem("viGetAttribute", [&](LiveSystem& system) -> ViStatus {
    auto found = system.objects.find(vi);
    if (found == system.objects.end()) return VI_ERROR_INV_OBJECT;
    if (attrValue == nullptr) return VI_ERROR_USER_BUF;
    if (system.faults.failAttribute && system.faults.failAttribute->first == attrName) {
      return system.faults.failAttribute->second;
    }
    if (auto status = serviceAttribute(system, vi, attrName, attrValue)) return *status;
    if (auto* bus = std::get_if<BusObject>(&found->second)) {
      if (auto status = commonAttribute(vi, bus->resourceManager, attrName, bus->timeout, bus->userData, attrValue)) {
        return *status;
      }
      return busAttribute(system, *bus, attrName, attrValue);
    }
    if (auto* instr = std::get_if<InstrObject>(&found->second)) {
      if (auto status = commonAttribute(vi, instr->resourceManager, attrName, instr->timeout, instr->userData, attrValue)) {
        return *status;
      }
      return instrAttribute(*instr, *system.modules[instr->moduleIndex], attrName, attrValue);
    }
    if (auto* manager = std::get_if<ResourceManagerObject>(&found->second)) {
      if (auto status = commonAttribute(vi, 0, attrName, manager->timeout, manager->userData, attrValue)) {
        return *status;
      }
    }
    return VI_ERROR_NSUP_ATTR;
  });
}
}  // extern "C"
