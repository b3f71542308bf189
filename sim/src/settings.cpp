#include "settings.h"

#include <charconv>
#include <climits>

#include "scpi.h"

namespace kdsim {
namespace {

std::optional<int> keywordIndex(Keywords words, std::string_view word) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (scpi::keywordMatches(words[i], word)) return static_cast<int>(i);
  }
  return std::nullopt;
}

constexpr std::string_view kExternalWord = "EXTernal";

}  // namespace

std::optional<long> parseInteger(std::string_view word) {
  if (!word.empty() && word.front() == '+') word.remove_prefix(1);
  long value = 0;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (end != word.data() + word.size() || end == word.data()) return std::nullopt;
  // Too many digits is still a number, just out of every range.
  if (ec == std::errc::result_out_of_range) return word.front() == '-' ? LONG_MIN : LONG_MAX;
  if (ec != std::errc{}) return std::nullopt;
  return value;
}

void appendNumber(std::string& out, long value) {
  char buffer[24];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  (void)ec;
  out.append(buffer, end);
}

std::optional<int> parseInRange(std::string_view word, int minimum, int maximum, ErrorCode& error) {
  const auto value = parseInteger(word);
  if (!value) {
    error = kIllegalParameterValue;
    return std::nullopt;
  }
  if (*value < minimum || *value > maximum) {
    error = kDataOutOfRange;
    return std::nullopt;
  }
  return static_cast<int>(*value);
}

std::optional<int> parseSetting(const Setting& s, std::span<const std::string_view> words, ErrorCode& error) {
  const std::size_t needed = s.kind == ValueKind::ExternalOrKeyword && !words.empty() && scpi::keywordMatches(kExternalWord, words[0]) ? 2 : 1;
  if (words.size() < needed) {
    error = kMissingParameter;
    return std::nullopt;
  }
  if (words.size() > needed) {
    error = kParameterNotAllowed;
    return std::nullopt;
  }
  switch (s.kind) {
    case ValueKind::Boolean: {
      if (scpi::keywordMatches("ON", words[0])) return 1;
      if (scpi::keywordMatches("OFF", words[0])) return 0;
      const auto number = parseInteger(words[0]);
      if (number) return *number != 0 ? 1 : 0;
      break;
    }
    case ValueKind::Integer: return parseInRange(words[0], s.minimum, s.maximum, error);
    case ValueKind::Keyword:
      if (const auto index = keywordIndex(s.words, words[0])) return index;
      break;
    case ValueKind::ExternalOrKeyword:
      if (needed == 2) return parseInRange(words[1], 0, kExternalSources - 1, error);
      if (const auto index = keywordIndex(s.words, words[0])) return kExternalSources + *index;
      break;
  }
  error = kIllegalParameterValue;
  return std::nullopt;
}

void appendSettingValue(std::string& out, const Setting& s, int value) {
  switch (s.kind) {
    case ValueKind::Boolean:
    case ValueKind::Integer: appendNumber(out, value); return;
    case ValueKind::Keyword:
      if (value >= 0 && static_cast<std::size_t>(value) < s.words.size()) out.append(scpi::shortForm(s.words[value]));
      return;
    case ValueKind::ExternalOrKeyword:
      if (value >= 0 && value < kExternalSources) {
        out.append("EXT ");
        appendNumber(out, value);
      } else if (value >= kExternalSources && static_cast<std::size_t>(value - kExternalSources) < s.words.size()) {
        out.append(scpi::shortForm(s.words[value - kExternalSources]));
      }
      return;
  }
}

}  // namespace kdsim
