// Attributes of locks, events, triggers and bus access on INSTR and bus
// sessions, the attributes of bus sessions themselves, and event contexts.
#include <cstring>

#include "operation.h"
#include "visa.h"

namespace simvisa {

namespace {

// Other covers what is neither an INSTR nor a bus session; has() refuses it every attribute, so
// such objects fall through to the caller's own handling.
enum class Kind { Instr, Memacc, Backplane, Other };

// MEMACC and BACKPLANE sessions are the same variant alternative, BusObject, but do not have the
// same attributes, so the resource class has to split them.
Kind kindOf(const VisaObject& object) {
  if (std::holds_alternative<InstrObject>(object)) return Kind::Instr;
  if (auto* bus = std::get_if<BusObject>(&object)) {
    return bus->resource.resourceClass == BusResource::Class::Memacc ? Kind::Memacc : Kind::Backplane;
  }
  return Kind::Other;
}

// An attribute added to the switches of serviceAttribute and setServiceAttribute must also be
// named here or in has(), or it is turned away before either switch is reached.
bool isBusAccessAttribute(ViAttr attribute) {
  switch (attribute) {
    case VI_ATTR_SRC_INCREMENT:
    case VI_ATTR_DEST_INCREMENT:
    case VI_ATTR_SRC_BYTE_ORDER:
    case VI_ATTR_DEST_BYTE_ORDER:
    case VI_ATTR_WIN_BYTE_ORDER:
    case VI_ATTR_SRC_ACCESS_PRIV:
    case VI_ATTR_DEST_ACCESS_PRIV:
    case VI_ATTR_WIN_ACCESS_PRIV:
    case VI_ATTR_WIN_ACCESS:
    case VI_ATTR_WIN_BASE_ADDR:
    case VI_ATTR_WIN_SIZE: return true;
    default: return false;
  }
}

// Whether a session of this kind has the attribute (of those served here).
bool has(Kind kind, ViAttr attribute) {
  switch (attribute) {
    case VI_ATTR_RSRC_LOCK_STATE:
    case VI_ATTR_MAX_QUEUE_LENGTH: return kind != Kind::Other;
    case VI_ATTR_TRIG_ID: return kind == Kind::Instr || kind == Kind::Backplane;
    default: return isBusAccessAttribute(attribute) && (kind == Kind::Instr || kind == Kind::Memacc);
  }
}

// VI_ATTR_TRIG_ID values: VI_TRIG_SW (INSTR only), TTL0-7, ECL0-1.
std::optional<ViInt16> triggerIdFrom(ViAttrState value, Kind kind) {
  // Callers pass -1 sign-extended to 64 bits or as a 16-bit pattern.
  auto id = static_cast<std::int64_t>(value);
  // A 16-bit 0xFFFF turns into -1 here, while 64 set bits are already -1 from the cast above. A
  // value such as 0x10000 is left alone and fails the range test below.
  if (value <= 0xFFFF) id = static_cast<ViInt16>(value);
  if (id == VI_TRIG_SW && kind == Kind::Instr) return VI_TRIG_SW;
  // Relies on TTL0-7 and ECL0-1 being numbered 0 to 9 without a gap.
  if (id >= VI_TRIG_TTL0 && id <= VI_TRIG_ECL1) return static_cast<ViInt16>(id);
  return std::nullopt;
}

}  // namespace

// nullopt means "not served here": viGetAttribute then goes on to the common attributes and those
// of the object's kind. Being asked first, the live lock state and queue length found here win
// over the fixed values of commonAttribute. An unknown handle gives nullopt as well, so the caller
// has to check it beforehand.
std::optional<ViStatus> serviceAttribute(LiveSystem& system, ViObject vi, ViAttr attribute, void* value) {
  auto found = system.objects.find(vi);
  if (found == system.objects.end()) return std::nullopt;
  // Must come before kindOf, which would class an event context as Other and so hide its
  // attributes.
  if (auto* context = std::get_if<EventObject>(&found->second)) {
    return eventContextAttribute(*context, attribute, value);
  }
  Kind kind = kindOf(found->second);
  if (!has(kind, attribute)) return std::nullopt;
  SessionState& state = stateOf(system, vi);
  switch (attribute) {
    case VI_ATTR_RSRC_LOCK_STATE: return put<ViAccessMode>(value, lockStateOf(system, vi));
    case VI_ATTR_MAX_QUEUE_LENGTH: return put<ViUInt32>(value, state.events.maxQueueLength);
    case VI_ATTR_TRIG_ID: return put<ViInt16>(value, state.triggerId);
    case VI_ATTR_SRC_INCREMENT: return put<ViInt32>(value, state.sourceIncrement);
    case VI_ATTR_DEST_INCREMENT: return put<ViInt32>(value, state.destinationIncrement);
    case VI_ATTR_SRC_BYTE_ORDER: return put<ViUInt16>(value, state.sourceByteOrder);
    case VI_ATTR_DEST_BYTE_ORDER: return put<ViUInt16>(value, state.destinationByteOrder);
    case VI_ATTR_WIN_BYTE_ORDER: return put<ViUInt16>(value, state.windowByteOrder);
    // No state is kept for the privileges: the setter accepts VI_DATA_PRIV alone, so this constant
    // agrees with whatever was set.
    case VI_ATTR_SRC_ACCESS_PRIV:
    case VI_ATTR_DEST_ACCESS_PRIV:
    case VI_ATTR_WIN_ACCESS_PRIV: return put<ViUInt16>(value, VI_DATA_PRIV);
    // Windows are reached through viPeek / viPoke only: the registers have
    // side effects no plain memory read could show.
    case VI_ATTR_WIN_ACCESS: return put<ViUInt16>(value, state.window ? VI_USE_OPERS : VI_NMAPPED);
    case VI_ATTR_WIN_BASE_ADDR: return put<ViBusAddress>(value, state.window ? state.window->base : 0);
    case VI_ATTR_WIN_SIZE: return put<ViBusSize>(value, state.window ? state.window->size : 0);
    default: return std::nullopt;
  }
}

// Uses nullopt as serviceAttribute does. Once has() accepts the attribute, each path returns a
// status, so a refused value does not reach the later handlers of viSetAttribute, and the stored
// state is unchanged.
std::optional<ViStatus> setServiceAttribute(LiveSystem& system, ViObject vi, ViAttr attribute, ViAttrState value) {
  auto found = system.objects.find(vi);
  if (found == system.objects.end()) return std::nullopt;
  if (auto* context = std::get_if<EventObject>(&found->second)) {
    alignas(8) char scratch[VI_FIND_BUFLEN];
    // Tells a read-only attribute from an unsupported one by trying to read it. The scratch buffer
    // is aligned and sized to take a 64-bit value as well as a string.
    bool known = eventContextAttribute(*context, attribute, scratch) == VI_SUCCESS;
    return known ? VI_ERROR_ATTR_READONLY : VI_ERROR_NSUP_ATTR;
  }
  Kind kind = kindOf(found->second);
  if (!has(kind, attribute)) return std::nullopt;
  SessionState& state = stateOf(system, vi);
  // Setter shared by fields of different integer types: the cast follows the type of the field
  // passed in. A value of 1 is stored; 2 is refused and leaves the field as it was. Byte orders
  // fit too, big and little endian being 0 and 1.
  auto zeroOrOne = [&](auto& field) -> ViStatus {
    if (value > 1) return VI_ERROR_NSUP_ATTR_STATE;
    field = static_cast<std::remove_reference_t<decltype(field)>>(value);
    return VI_SUCCESS;
  };
  switch (attribute) {
    case VI_ATTR_MAX_QUEUE_LENGTH:
      // Fixed once the session has enabled an event.
      if (state.events.everEnabled) return VI_ERROR_ATTR_READONLY;
      // Checked before the cast, because 0x100000000 would otherwise be cut down to a queue length
      // of 0.
      if (value == 0 || value > 0xFFFFFFFFu) return VI_ERROR_NSUP_ATTR_STATE;
      state.events.maxQueueLength = static_cast<ViUInt32>(value);
      return VI_SUCCESS;
    case VI_ATTR_TRIG_ID: {
      // Goes by whether trigger events are enabled now, where the queue length above goes by
      // everEnabled.
      if (state.events.enabled.count(VI_EVENT_TRIG) != 0) return VI_ERROR_ATTR_READONLY;
      auto id = triggerIdFrom(value, kind);
      if (!id) return VI_ERROR_NSUP_ATTR_STATE;
      state.triggerId = *id;
      return VI_SUCCESS;
    }
    case VI_ATTR_SRC_INCREMENT: return zeroOrOne(state.sourceIncrement);
    case VI_ATTR_DEST_INCREMENT: return zeroOrOne(state.destinationIncrement);
    case VI_ATTR_SRC_BYTE_ORDER: return zeroOrOne(state.sourceByteOrder);
    case VI_ATTR_DEST_BYTE_ORDER: return zeroOrOne(state.destinationByteOrder);
    case VI_ATTR_WIN_BYTE_ORDER:
      // A mapped window keeps the order it was mapped with.
      if (state.window) return VI_ERROR_NSUP_ATTR_STATE;
      return zeroOrOne(state.windowByteOrder);
    case VI_ATTR_SRC_ACCESS_PRIV:
    case VI_ATTR_DEST_ACCESS_PRIV:
    case VI_ATTR_WIN_ACCESS_PRIV:
      // The simulated bus has one privilege, data access.
      return value == VI_DATA_PRIV ? VI_SUCCESS : VI_ERROR_NSUP_ATTR_STATE;
    // Reached by the attributes that has() accepts but nothing sets: the lock state and the
    // window's access, base address and size.
    default: return VI_ERROR_ATTR_READONLY;
  }
}

// Answers in two steps: first what both bus classes have, then what only a backplane has.
// viSetAttribute also calls it with a scratch buffer just to learn whether an attribute exists, so
// it must change nothing but value.
ViStatus busAttribute(LiveSystem& system, const BusObject& session, ViAttr attribute, void* value) {
  const BusResource& resource = session.resource;
  const bool backplane = resource.resourceClass == BusResource::Class::Backplane;
  const bool gpib = resource.interfaceKind == kdsim::InterfaceKind::GpibVxi;
  switch (attribute) {
    case VI_ATTR_RSRC_CLASS: return putString(value, backplane ? "BACKPLANE" : "MEMACC");
    case VI_ATTR_RSRC_NAME: return putString(value, canonicalBusResourceName(resource));
    case VI_ATTR_INTF_TYPE: return put<ViUInt16>(value, gpib ? VI_INTF_GPIB_VXI : VI_INTF_VXI);
    case VI_ATTR_INTF_NUM: return put<ViUInt16>(value, resource.interfaceNumber);
    default: break;
  }
  if (!backplane) return VI_ERROR_NSUP_ATTR;
  switch (attribute) {
    case VI_ATTR_MAINFRAME_LA: return put<ViInt16>(value, 0);
    case VI_ATTR_VXI_TRIG_STATUS: {
      // The held lines are kept per interface, not per session, so all backplane sessions of one
      // interface read the same value. No entry means no line is held.
      auto held = system.heldTriggerLines.find({resource.interfaceKind, resource.interfaceNumber});
      return put<ViUInt32>(value, held == system.heldTriggerLines.end() ? 0 : held->second);
    }
    // TTL0-7 and ECL0-1: bits 0-9.
    case VI_ATTR_VXI_TRIG_SUPPORT: return put<ViUInt32>(value, 0x3FF);
    case VI_ATTR_VXI_VME_INTR_STATUS: return put<ViUInt16>(value, 0);
    case VI_ATTR_VXI_VME_SYSFAIL_STATE: return put<ViInt16>(value, 0);  // not asserted
    default: return VI_ERROR_NSUP_ATTR;
  }
}

}  // namespace simvisa
