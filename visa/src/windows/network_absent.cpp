// The network half of the library in the Windows build, where it has no
// VXI-11 client: TCPIP INSTR and SOCKET sessions and served chassis
// (KDSIM_SERVER) are refused with a status, the in-process simulated chassis
// serves the rest.
#include "network_instr.h"
#include "remote_module.h"
#include "socket_instr.h"

namespace vxi11 {
// Stands in for the network client when the library has none. The two vxi11 classes are empty, and
// the SocketInstr, NetworkInstr and RemoteModule members do no work. Control stops at the entry
// points: open answers VI_ERROR_RSRC_NFOUND, and parseServerList, listServedModules and connect
// hand back an empty result with the reason in their error string. The other members exist so that
// callers link, and those that return a status answer VI_ERROR_NSUP_OPER.
class Link {};
class InterruptListener {};
}  // namespace vxi11

namespace simvisa {
namespace {
// Shared by the three functions that report through an error string, so that they all give the
// same reason.
constexpr const char* kNoNetwork = "the Windows build of libsimvisa has no network client";
}  // namespace

// The out pointer is left as it was, so a caller must look at the status before using it.
ViStatus SocketInstr::open(const SocketResource&, ViUInt32, std::shared_ptr<SocketInstr>*) { return VI_ERROR_RSRC_NFOUND; }
ViStatus SocketInstr::write(const void*, std::size_t, ViUInt32, std::size_t*) { return VI_ERROR_NSUP_OPER; }
ViStatus SocketInstr::read(ViByte*, ViUInt32, std::optional<ViUInt8>, ViUInt32, ViUInt32*) { return VI_ERROR_NSUP_OPER; }
void SocketInstr::discardReceived() {}
bool SocketInstr::option(int, int) const { return false; }
ViStatus SocketInstr::setOption(int, int, bool) { return VI_ERROR_NSUP_OPER; }
void SocketInstr::shutdown() {}

ViStatus NetworkInstr::open(const TcpipResource&, ViUInt32, std::shared_ptr<NetworkInstr>*) { return VI_ERROR_RSRC_NFOUND; }
ViStatus NetworkInstr::write(const void*, std::size_t, bool, ViUInt32, std::size_t*) { return VI_ERROR_NSUP_OPER; }
ViStatus NetworkInstr::read(ViByte*, ViUInt32, std::optional<ViUInt8>, ViUInt32, ViUInt32*) { return VI_ERROR_NSUP_OPER; }
ViStatus NetworkInstr::readStatusByte(ViUInt32, ViUInt16*) { return VI_ERROR_NSUP_OPER; }
ViStatus NetworkInstr::clear(ViUInt32) { return VI_ERROR_NSUP_OPER; }
ViStatus NetworkInstr::trigger(ViUInt32) { return VI_ERROR_NSUP_OPER; }
ViStatus NetworkInstr::lock(ViUInt32) { return VI_ERROR_NSUP_OPER; }
ViStatus NetworkInstr::unlock() { return VI_ERROR_NSUP_OPER; }
ViStatus NetworkInstr::enableServiceRequests(std::function<void()>) { return VI_ERROR_NSUP_OPER; }
bool NetworkInstr::onInterruptThread() const { return false; }
// The function handed in is dropped, not run: a caller must not wait for an effect of it.
void NetworkInstr::runOnInterruptThread(std::function<void()>) {}
bool serveRequests(vxi11::InterruptListener&, vxi11::Deadline) { return false; }
void wakeServing(vxi11::InterruptListener&) {}

// The error string is written without a null check, so it must be supplied. Returning nullopt
// keeps the refusal apart from a list that parsed but holds no servers.
std::optional<std::vector<ServerAddress>> parseServerList(const std::string&, std::string* error) {
  *error = kNoNetwork;
  return std::nullopt;
}

std::optional<std::vector<ServedModule>> listServedModules(const ServerAddress&, std::string* error) {
  *error = kNoNetwork;
  return std::nullopt;
}

// A null pointer marks the failure, with the reason in error, so no RemoteModule comes from here.
std::unique_ptr<RemoteModule> RemoteModule::connect(const ServerAddress&, const ServedModule&, std::string* error) {
  *error = kNoNetwork;
  return nullptr;
}

RemoteModule::~RemoteModule() = default;
void RemoteModule::raiseServiceRequest() {}
bool RemoteModule::onRequestThread() const { return false; }
void RemoteModule::runOnRequestThread(std::function<void()>) {}
// Like the other refusing members, this returns before touching its out parameter, so the count
// keeps the value the caller gave it.
ViStatus RemoteModule::receive(std::string_view, bool, ViUInt32, std::size_t*) { return VI_ERROR_NSUP_OPER; }
ViStatus RemoteModule::answerReady(ViUInt32, bool*) { return VI_ERROR_NSUP_OPER; }
ViStatus RemoteModule::takeAnswer(std::size_t, ViUInt32, std::string*, bool*) { return VI_ERROR_NSUP_OPER; }
ViStatus RemoteModule::clear(ViUInt32) { return VI_ERROR_NSUP_OPER; }
ViStatus RemoteModule::statusByte(ViUInt32, std::uint8_t*) { return VI_ERROR_NSUP_OPER; }
ViStatus RemoteModule::trigger(ViUInt32) { return VI_ERROR_NSUP_OPER; }
ViStatus RemoteModule::serviceRequestsWanted(ViUInt32) { return VI_ERROR_NSUP_OPER; }
ViStatus RemoteModule::lock(ViUInt32) { return VI_ERROR_NSUP_OPER; }
ViStatus RemoteModule::unlock() { return VI_ERROR_NSUP_OPER; }
ViStatus RemoteModule::readRegister(std::uint16_t, unsigned, ViUInt32, std::uint16_t*) { return VI_ERROR_NSUP_OPER; }
ViStatus RemoteModule::writeRegister(std::uint16_t, unsigned, ViUInt32, std::uint16_t) { return VI_ERROR_NSUP_OPER; }
ViStatus RemoteModule::driveInputPins(int, std::uint8_t) { return VI_ERROR_NSUP_OPER; }
ViStatus RemoteModule::pulseTriggerLine(int) { return VI_ERROR_NSUP_OPER; }

}  // namespace simvisa
