// In-process modules as devices.
#include "device.h"

#include <utility>

namespace simvisa {

namespace {

// Adapts an in-process kdsim::Module to the Device interface by forwarding each call directly and
// turning the module's plain results into VISA statuses. The timeout parameters stay unnamed
// because no call here waits on a network. Only a short receive or a refused register access
// yields an error.
class SimulatedDevice : public Device {
 public:
  // `module` must not be null. The base class is initialised before module_, so config() is read
  // before the pointer is moved from.
  explicit SimulatedDevice(std::unique_ptr<kdsim::Module> module) : Device(module->config()), module_(std::move(module)) {}

  bool remote() const override { return false; }

  // If 10 bytes are offered and 6 taken, *taken is 6 and the status is VI_ERROR_TMO; an empty
  // message succeeds.
  ViStatus receive(std::string_view bytes, bool end, ViUInt32, std::size_t* taken) override {
    *taken = module_->receive(bytes, end);
    // The input buffer overran: the module stops taking bytes, and the
    // transfer runs out of time with the count it took.
    return *taken < bytes.size() ? VI_ERROR_TMO : VI_SUCCESS;
  }
  ViStatus answerReady(ViUInt32, bool* ready) override {
    *ready = module_->pollAnswer();
    return VI_SUCCESS;
  }
  ViStatus takeAnswer(std::size_t max, ViUInt32, std::string* piece, bool* end) override {
    *piece = module_->takeAnswer(max, end);
    return VI_SUCCESS;
  }
  void readWithNothingDue() override { module_->readWithNothingDue(); }
  ViStatus clear(ViUInt32) override {
    module_->deviceClear();
    return VI_SUCCESS;
  }
  ViStatus statusByte(ViUInt32, std::uint8_t* statusByte) override {
    *statusByte = module_->statusByte();
    return VI_SUCCESS;
  }
  ViStatus trigger(ViUInt32) override {
    module_->wordSerialTrigger();
    return VI_SUCCESS;
  }
  void triggerLineAsserted(int line) override { module_->triggerLineAsserted(line); }
  // An in-process module always signals its service requests, and has no
  // other controller to lock out.
  ViStatus serviceRequestsWanted(ViUInt32) override { return VI_SUCCESS; }
  ViStatus lock(ViUInt32) override { return VI_SUCCESS; }
  ViStatus unlock() override { return VI_SUCCESS; }

  ViStatus readRegister(std::uint16_t offset, unsigned width, ViUInt32, std::uint16_t* value) override {
    bool done = false;
    if (width == 1) {
      // The 8-bit read needs its own variable because `value` points to 16 bits; widening clears
      // the upper half, so 0xAB arrives as 0x00AB.
      std::uint8_t byte = 0;
      done = module_->readRegister8(offset, &byte);
      *value = byte;
    } else {
      done = module_->readRegister16(offset, value);
    }
    return done ? VI_SUCCESS : VI_ERROR_INV_OFFSET;
  }
  ViStatus writeRegister(std::uint16_t offset, unsigned width, ViUInt32, std::uint16_t value) override {
    // A one-byte write keeps only the low byte: 0x1234 writes 0x34. Any other width goes out as 16
    // bits.
    bool done = width == 1 ? module_->writeRegister8(offset, static_cast<std::uint8_t>(value)) : module_->writeRegister16(offset, value);
    return done ? VI_SUCCESS : VI_ERROR_INV_OFFSET;
  }

  ViStatus driveInputPins(int port, std::uint8_t value) override {
    module_->setInputPins(port, value);
    return VI_SUCCESS;
  }
  void setSignalListener(kdsim::SignalListener listener) override { module_->setSignalListener(std::move(listener)); }
  // The pointer is borrowed and stays valid only as long as this device.
  kdsim::Module* simulated() override { return module_.get(); }

 private:
  std::unique_ptr<kdsim::Module> module_;
};

}  // namespace

std::shared_ptr<Device> simulatedDevice(std::unique_ptr<kdsim::Module> module) { return std::make_shared<SimulatedDevice>(std::move(module)); }

}  // namespace simvisa
