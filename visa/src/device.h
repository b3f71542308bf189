// A module of the chassis as the VISA operations reach it: an in-process
// kdsim::Module, or one a kdsim-server serves (remote_module.h). Every
// operation that reaches the module returns its VISA status, so that a
// served module's lost or stalled server reads as what it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "kdsim/module.h"
#include "visa.h"

namespace vxi11 {
class InterruptListener;
}  // namespace vxi11

namespace simvisa {

class Device {
 public:
  virtual ~Device() = default;

  const kdsim::ModuleConfig& config() const { return config_; }
  bool isMessageBased() const { return config_.kind != kdsim::ModuleKind::RegisterBased; }

  // Whether the operations go over the network: they then run with the
  // library's lock let go, one at a time on the device (turn() held).
  virtual bool remote() const = 0;
  std::mutex& turn() { return turn_; }

  // ---- the message interface. `timeoutMs` bounds each exchange with a
  // served module (an in-process one answers at once).
  // Bytes of a message, END with the last one when `end`; *taken counts what
  // the module took. VI_ERROR_TMO when it took fewer (its input buffer overran).
  virtual ViStatus receive(std::string_view bytes, bool end, ViUInt32 timeoutMs, std::size_t* taken) = 0;
  // Whether part of an answer is ready now.
  virtual ViStatus answerReady(ViUInt32 timeoutMs, bool* ready) = 0;
  // Up to `max` bytes of the ready answer; *end when END goes with the last.
  virtual ViStatus takeAnswer(std::size_t max, ViUInt32 timeoutMs, std::string* piece, bool* end) = 0;
  // A read found no answer due (IEEE 488.2: -420 Query UNTERMINATED).
  virtual void readWithNothingDue() = 0;
  virtual ViStatus clear(ViUInt32 timeoutMs) = 0;
  virtual ViStatus statusByte(ViUInt32 timeoutMs, std::uint8_t* statusByte) = 0;
  // The word-serial Trigger command.
  virtual ViStatus trigger(ViUInt32 timeoutMs) = 0;
  // Another party asserted TTL trigger line `line` of the backplane.
  virtual void triggerLineAsserted(int line) = 0;
  // Someone wants the module's service requests.
  virtual ViStatus serviceRequestsWanted(ViUInt32 timeoutMs) = 0;
  // The module's lock against other controllers, waiting up to `timeoutMs`:
  // VI_ERROR_TMO when another still holds it (VI_ERROR_RSRC_LOCKED when
  // `timeoutMs` is VI_TMO_IMMEDIATE).
  virtual ViStatus lock(ViUInt32 timeoutMs) = 0;
  virtual ViStatus unlock() = 0;
  // Whether the module's lock was lost since the last call (a served
  // module's link remade and the lock not to be had again); the VISA lock
  // that stood for it is to go.
  virtual bool takeLostLock() { return false; }

  // ---- the A16 register block, offsets relative to the module's base;
  // `width` is 1 or 2 bytes. VI_ERROR_INV_OFFSET for an offset not decoded.
  virtual ViStatus readRegister(std::uint16_t offset, unsigned width, ViUInt32 timeoutMs, std::uint16_t* value) = 0;
  virtual ViStatus writeRegister(std::uint16_t offset, unsigned width, ViUInt32 timeoutMs, std::uint16_t value) = 0;

  // ---- stimulus from outside the chassis's modules
  // Puts `value` on port `port`'s input pins.
  virtual ViStatus driveInputPins(int port, std::uint8_t value) = 0;
  // Has the module's own chassis pulse TTL line `line`: a served module's
  // server does; for an in-process one the live system does it all.
  virtual ViStatus pulseTriggerLine(int /*line*/) { return VI_SUCCESS; }

  // Receives every signal the module raises.
  virtual void setSignalListener(kdsim::SignalListener listener) = 0;
  // The in-process module (for the control API); nullptr for a served one.
  virtual kdsim::Module* simulated() { return nullptr; }
  // Whether the calling thread is the one the module's service requests
  // come on (which cannot wait for itself to end).
  virtual bool onRequestThread() const { return false; }
  // The channel the module's service requests come over, once they started
  // (it then stays for as long as the device); nullptr for none.
  virtual vxi11::InterruptListener* requestChannel() const { return nullptr; }

 protected:
  explicit Device(kdsim::ModuleConfig config) : config_(std::move(config)) {}

 private:
  kdsim::ModuleConfig config_;
  std::mutex turn_;
};

// The in-process module as a device: its operations cannot fail but by
// what the module itself refuses.
std::shared_ptr<Device> simulatedDevice(std::unique_ptr<kdsim::Module> module);

}  // namespace simvisa
