// Any bytes as the module's answer to every query that the instrument and
// utility functions send, through the simulated module's answer overrides;
// then every query function runs once. Output buffers are heap blocks of the
// exact size the interface promises, so a write past one is an ASan report.
//
// First byte: bit 0 also overrides the "*ESR?" of the error check (otherwise
// the module answers it), bits 1-3 pick the port, bits 4-6 the status
// register. The rest of the input is the answer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Morvek.h"
#include "kdsim/chassis.h"
#include "kdsim/module.h"
#include "simvisa/control.h"
#include "virtual_clock.h"
#include "visa_binding.h"

namespace {

constexpr std::int16_t kLogicalAddress = 55;

// Virtual time runs 100 times faster than the driver sleeps, so a wait for a
// module that never gets ready (an answer that never comes, say) ends after
// 100 polls rather than 10,000 and the fuzzer keeps its pace; the paths taken
// are the same.
constexpr std::uint32_t kTimeLapse = 100;

std::vector<std::string> portQueries(const char *format) {
  std::vector<std::string> queries;
  for (int port = 0; port < kdsim::kPortCount; ++port) {
    char text[64];
    std::snprintf(text, sizeof text, format, port);
    queries.emplace_back(text);
  }
  return queries;
}

// Every query text the functions below can send, "*ESR?" apart.
std::set<std::string> allQueries() {
  std::set<std::string> queries = {"*IDN?",     "*TST?",           "SYST:ERR?",       "*OPC?",           "*STB?",         "*SRE?",
                                   "*ESE?",     "STAT:OPER:ENAB?", "STAT:OPER:COND?", "INP:TTLT:STATE?", "INP:TTLT?",     "OUT:TTLT:STATE?",
                                   "OUT:TTLT?", "OUT:TTLT:SOUR?",  "OUT:TTLT:POL?",   "STAT:INT:ENAB?",  "STAT:INT:PTR?", "STAT:INT:NTR?"};
  for (const char *format :
       {"SOUR:DATA:ENAB? %d", "OUT:CLOC:ENAB? %d", "OUT:CLOC:SOUR? %d", "OUT:CLOC:POL? %d", "INP:REG:SOUR? %d", "INP:REG:POL? %d", "OUT:REG:SOUR? %d", "OUT:REG:POL? %d"}) {
    for (std::string &query : portQueries(format)) queries.insert(std::move(query));
  }
  return queries;
}

const std::set<std::string> &overriddenQueries() {
  static const std::set<std::string> queries = allQueries();
  return queries;
}

kdsim::Module &module() { return simvisa::control::module(kLogicalAddress); }

template <typename T>
std::unique_ptr<T[]> exactBuffer(std::size_t count) {
  return std::make_unique<T[]>(count);
}

void runEveryQuery(ViSession vi, ViInt16 port, ViInt16 registerSelect) {
  ViBoolean b1 = 0, b2 = 0, b3 = 0;
  ViInt16 i1 = 0, i2 = 0;
  ViInt32 i32 = 0;
  // Answers: 1024 characters and a terminator; the others at their documented size.
  auto response = exactBuffer<ViChar>(MORVEK_RESPONSE_BUFFER_SIZE);
  auto instrumentRevision = exactBuffer<ViChar>(MORVEK_RESPONSE_BUFFER_SIZE);
  auto testMessage = exactBuffer<ViChar>(7);
  auto driverRevision = exactBuffer<ViChar>(4);

  morvek_getPortParameters(vi, port, &b1, &b2, &i1, &b3);
  morvek_readInstrument(vi, port, &i1);
  morvek_sourceData(vi, port, 0x5A);
  morvek_setupAndReadData(vi, port, MORVEK_CLOCK_TTLT, MORVEK_POLARITY_INV, &i1);
  morvek_setupAndWriteData(vi, port, MORVEK_CLOCK_GLOB, MORVEK_POLARITY_NORM, 0xA5);
  morvek_getTRIGINStatus(vi, &b1, &i1);
  morvek_getTRIGOUTStatus(vi, &b1, &b2, &i1, &i2);
  morvek_getRegisterStatus(vi, port, &i1, &b1);
  morvek_getInterruptStatus(vi, &i1, &b1);
  morvek_getOperComplete(vi, &i1);
  morvek_queryDeviceStatusReg(vi, registerSelect, &i32);
  morvek_self_test(vi, &i1, testMessage.get());
  morvek_error_query(vi, &i32, response.get());
  morvek_revision_query(vi, driverRevision.get(), instrumentRevision.get());
  char identify[] = "*IDN?";
  char direction[] = "SOUR:DATA:ENAB? 0";
  morvek_directIO(vi, identify, response.get());
  morvek_directIO(vi, direction, response.get());
}

// Every query the functions send must be one the fuzzer overrides, or the
// list above has gone stale and answers escape the fuzzing.
void checkQueryListCovers(ViSession vi) {
  for (int port = 0; port < kdsim::kPortCount; ++port) {
    kdsim::PortState &state = module().mutableState().ports.at(port);
    state.clockSource = 1;          // TTLT: the clock polarity is asked too
    state.inputRegisterSource = 4;  // EXT: the register polarity is asked too
    state.outputRegisterSource = 4;
    state.output = port % 2 == 0;
  }
  module().clearReceived();
  for (ViInt16 port = 0; port < kdsim::kPortCount; ++port) {
    for (ViInt16 reg = 0; reg < 6; ++reg) runEveryQuery(vi, port, reg);
  }
  for (const std::string &message : module().received()) {
    if (message.find('?') == std::string::npos || message == "*ESR?") continue;
    if (overriddenQueries().count(message) == 0) {
      std::fprintf(stderr, "fuzz_driver_answers: query \"%s\" is not overridden\n", message.c_str());
      std::abort();
    }
  }
}

ViSession openSession() {
  ViSession vi = VI_NULL;
  if (morvek_init("VXI0::55::INSTR", VI_FALSE, VI_FALSE, &vi) != VI_SUCCESS) {
    std::fprintf(stderr, "fuzz_driver_answers: morvek_init failed\n");
    std::abort();
  }
  return vi;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  morvek::rebindVisaLibrary(SIMVISA_LIBRARY_FILE);
  kd_test::VirtualClock::install(kTimeLapse);
  simvisa::control::installChassis(kdsim::defaultChassis());
  const ViSession vi = openSession();
  checkQueryListCovers(vi);
  morvek_close(vi);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  const std::string answer(reinterpret_cast<const char *>(data + 1), size - 1);
  const ViInt16 port = static_cast<ViInt16>(((mode >> 1) & 7) % kdsim::kPortCount);
  const ViInt16 registerSelect = static_cast<ViInt16>(((mode >> 4) & 7) % 6);

  // A fresh chassis for every input: no answer or setting of the last one stays.
  simvisa::control::installChassis(kdsim::defaultChassis());
  const ViSession vi = openSession();
  auto &overrides = module().faults().answerOverrides;
  for (const std::string &query : overriddenQueries()) overrides[query] = answer;
  if ((mode & 1) != 0) overrides["*ESR?"] = answer;

  runEveryQuery(vi, port, registerSelect);
  morvek_close(vi);

  // The identity check and reset of a second session read the same answers.
  ViSession checked = VI_NULL;
  if (morvek_init("VXI0::55::INSTR", VI_TRUE, VI_TRUE, &checked) == VI_SUCCESS) morvek_close(checked);
  return 0;
}
