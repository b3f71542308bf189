// The standard utility functions: self-test, error query, revisions and
// direct I/O.
#include <cstring>
#include <string_view>
#include <vector>

#include "clock.h"
#include "transport.h"

namespace {

// The module needs this long to run its self-test before it answers.
constexpr std::uint32_t kSelfTestPauseMilliseconds = 5000;
constexpr const char *kDriverRevision = "1.6";

// The non-empty comma-separated fields of an answer, in order.
std::vector<std::string_view> fieldsOf(const ViChar *answer) {
  std::vector<std::string_view> fields;
  std::string_view rest(answer);
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    const std::string_view field = rest.substr(0, comma);
    if (!field.empty()) fields.push_back(field);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return fields;
}

// Copies text into a caller's answer-sized array, cut at its first line feed
// when asked.
void copyAnswer(ViChar destination[], std::string_view text, bool cutAtLineFeed) {
  if (cutAtLineFeed) text = text.substr(0, text.find('\n'));
  const std::size_t length = text.size() < kResponseCount ? text.size() : kResponseCount;
  if (length > 0) std::memcpy(destination, text.data(), length);
  destination[length] = '\0';
}

}  // namespace

ViStatus morvek_self_test(ViSession vi, ViInt16 *testResult, ViChar testMessage[]) {
  return morvek::guarded([&]() -> ViStatus {
    MORVEK_RETURN_IF_ERROR(morvek_invalidSession(vi));
    if (testResult == nullptr) return VI_ERROR_PARAMETER2;
    if (testMessage == nullptr) return VI_ERROR_PARAMETER3;

    morvek::Exchange exchange(vi);
    morvek::Response answer{};
    ViStatus status = exchange.send("*TST?");
    if (status >= VI_SUCCESS) {
      morvek::clock().sleepMilliseconds(kSelfTestPauseMilliseconds);
      status = exchange.read(answer);
    }
    if (status >= VI_SUCCESS) status = exchange.checkInstrError();
    MORVEK_RETURN_IF_ERROR(exchange.finish(status));

    const auto result = static_cast<ViInt16>(static_cast<unsigned long>(morvek::leadingInteger(answer.data())) & 0xFFU);
    *testResult = result;
    std::strcpy(testMessage, result == 0 ? "PASSED" : "FAILED");
    return VI_SUCCESS;
  });
}

ViStatus morvek_selfTest(ViSession vi, ViInt16 *testResult, ViChar testMessage[]) { return morvek_self_test(vi, testResult, testMessage); }

ViStatus morvek_error_query(ViSession vi, ViInt32 *errorCode, ViChar errorMessage[]) {
  return morvek::guarded([&]() -> ViStatus {
    MORVEK_RETURN_IF_ERROR(morvek_invalidSession(vi));
    if (errorCode == nullptr) return VI_ERROR_PARAMETER2;
    if (errorMessage == nullptr) return VI_ERROR_PARAMETER3;

    // The three exchanges as one, so that the entry read is the one the
    // cleared register stood for.
    morvek::SessionLock lock(vi);
    MORVEK_RETURN_IF_ERROR(lock.take());
    // Reads and so clears the event status register: an error recorded
    // before this call must not fail it.
    morvek_checkInstrError(vi);
    morvek::Response answer{};
    MORVEK_RETURN_IF_ERROR(morvek::query(vi, "SYST:ERR?", answer));
    MORVEK_RETURN_IF_ERROR(lock.release());

    const std::vector<std::string_view> fields = fieldsOf(answer.data());
    // Fields point into the terminated answer; the number ends at its comma.
    *errorCode = fields.empty() ? 0 : static_cast<ViInt32>(morvek::leadingInteger(fields[0].data()));
    // The description as the module sent it, quotes and line feed included;
    // an answer without one gives an empty text.
    copyAnswer(errorMessage, fields.size() > 1 ? fields[1] : std::string_view(), false);
    return VI_SUCCESS;
  });
}

ViStatus morvek_errorQuery(ViSession vi, ViInt32 *errorCode, ViChar errorMessage[]) { return morvek_error_query(vi, errorCode, errorMessage); }

ViStatus morvek_revision_query(ViSession vi, ViChar driverRevision[], ViChar instrumentRevision[]) {
  return morvek::guarded([&]() -> ViStatus {
    MORVEK_RETURN_IF_ERROR(morvek_invalidSession(vi));
    if (driverRevision == nullptr) return VI_ERROR_PARAMETER2;
    if (instrumentRevision == nullptr) return VI_ERROR_PARAMETER3;

    morvek::Response answer{};
    MORVEK_RETURN_IF_ERROR(morvek::query(vi, "*IDN?", answer));
    const std::vector<std::string_view> fields = fieldsOf(answer.data());
    if (fields.empty()) return MORVEK_ERROR_INVALID_RESPONSE;
    // Maker, model, serial number, firmware revision: the last field.
    copyAnswer(instrumentRevision, fields.back(), true);
    std::strcpy(driverRevision, kDriverRevision);
    return VI_SUCCESS;
  });
}

ViStatus morvek_revisionQuery(ViSession vi, ViChar driverRevision[], ViChar instrumentRevision[]) { return morvek_revision_query(vi, driverRevision, instrumentRevision); }

ViStatus morvek_directIO(ViSession vi, ViConstString command, ViChar response[]) {
  return morvek::guarded([&]() -> ViStatus {
    MORVEK_RETURN_IF_ERROR(morvek_invalidSession(vi));
    if (command == nullptr) return VI_ERROR_PARAMETER2;
    if (response == nullptr) return VI_ERROR_PARAMETER3;

    response[0] = '\0';
    morvek::Exchange exchange(vi);
    ViStatus status = exchange.send(command);
    // Any "?" makes the text a query, even one inside a quoted argument.
    if (status >= VI_SUCCESS && std::strchr(command, '?') != nullptr) {
      morvek::Response answer{};
      status = exchange.read(answer);
      if (status >= VI_SUCCESS) copyAnswer(response, answer.data(), true);
    }
    if (status >= VI_SUCCESS) status = exchange.checkInstrError();
    return exchange.finish(status);
  });
}
