// Any bytes as a VISA format and an input: the text before the first NUL is
// the format, the rest the input a read format parses. A format either
// parses or is refused with VI_ERROR_INV_FMT / VI_ERROR_NSUP_FMT; a parsed one
// runs both ways against arguments that hold exactly what it asks for, so
// any read or write past them is caught by ASan.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <string_view>
#include <vector>

#include "format.h"

namespace {

using simvisa::format::Arguments;

// The largest array or block the arguments hold; beyond it they give a null
// pointer, which the engines must report rather than use.
constexpr std::size_t kMostBytes = 1 << 20;

class FuzzArguments : public Arguments {
 public:
  explicit FuzzArguments(std::size_t inputSize) : inputSize_(inputSize) {}

  long long integer(Integer) override {
    static constexpr long long kValues[] = {3, -2, 0, 1, 70000, -1, 255, 1LL << 40};
    return kValues[integers_++ % std::size(kValues)];
  }
  long double real(bool) override {
    static constexpr long double kValues[] = {1.5L, -0.0L, 1e300L, -1e-300L, std::numeric_limits<long double>::quiet_NaN(), std::numeric_limits<long double>::infinity()};
    return kValues[reals_++ % std::size(kValues)];
  }
  const char *string() override { return "fuzz\nstring"; }
  const void *data(std::size_t bytes) override { return allocate(bytes); }
  void *output(std::size_t bytes) override {
    // An unbounded string read never stores more than the input and a NUL.
    if (bytes == kUnbounded) bytes = inputSize_ + 1;
    void *block = allocate(bytes);
    // A `#` count argument asks for 4 bytes: give it a capacity of 5.
    if (block != nullptr && bytes == sizeof(std::int32_t)) {
      const std::int32_t capacity = 5;
      std::memcpy(block, &capacity, sizeof capacity);
    }
    return block;
  }

 private:
  void *allocate(std::size_t bytes) {
    if (bytes > kMostBytes) return nullptr;
    // Exactly `bytes` long (never empty, so the pointer is valid), 0xA5 filled.
    blocks_.emplace_back(std::max<std::size_t>(bytes, 1), 0xA5);
    return blocks_.back().data();
  }

  std::size_t inputSize_;
  std::size_t integers_ = 0;
  std::size_t reals_ = 0;
  std::deque<std::vector<unsigned char>> blocks_;
};

class CountingOutput : public simvisa::format::Output {
 public:
  ViStatus put(std::string_view bytes) override {
    total += bytes.size();
    return VI_SUCCESS;
  }
  ViStatus fill(char, std::size_t count) override {
    total += count;
    return VI_SUCCESS;
  }
  ViStatus endMessage() override { return VI_SUCCESS; }
  std::size_t total = 0;
};

class TextInput : public simvisa::format::Input {
 public:
  explicit TextInput(std::string_view text) : text_(text) {}
  ViStatus run(std::string_view *bytes) override {
    *bytes = text_.substr(at_);
    return VI_SUCCESS;
  }
  void take(std::size_t count) override {
    if (count > text_.size() - at_) std::abort();  // taking past the run is a fault
    at_ += count;
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

void checkStatus(ViStatus status) {
  if (status != VI_SUCCESS && status != VI_ERROR_INV_FMT && status != VI_ERROR_NSUP_FMT && status != VI_ERROR_USER_BUF) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char *>(data), size);
  const std::size_t nul = input.find('\0');
  const std::string_view format = input.substr(0, nul);
  const std::string_view text = nul == std::string_view::npos ? std::string_view{} : input.substr(nul + 1);

  std::vector<simvisa::format::Piece> pieces;
  ViStatus parsed = simvisa::format::parse(format, simvisa::format::Direction::Write, pieces);
  checkStatus(parsed);
  if (parsed == VI_SUCCESS) {
    FuzzArguments arguments(text.size());
    CountingOutput output;
    checkStatus(simvisa::format::write(pieces, arguments, output));
  }
  parsed = simvisa::format::parse(format, simvisa::format::Direction::Read, pieces);
  checkStatus(parsed);
  if (parsed == VI_SUCCESS) {
    FuzzArguments arguments(text.size());
    TextInput source(text);
    checkStatus(simvisa::format::read(pieces, arguments, source));
  }
  return 0;
}
