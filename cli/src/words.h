// words.h - the words of a shell line, and the command a mistyped word
// most likely meant.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kd2700 {

// Splits a line into words at blanks, as a shell does for the simple cases:
// "..." and '...' keep blanks (and each other's quote) in one word, a
// backslash outside single quotes takes the next character as it is.
// Returns nothing for an unclosed quote.
std::optional<std::vector<std::string>> splitWords(const std::string &line);

// The name word most likely stands for: the only one it begins, else the
// nearest within two edits (insertions, deletions, substitutions), the
// first of equals; nothing when none is that near.
std::optional<std::string> nearestName(const std::string &word, const std::vector<std::string> &names);

}  // namespace kd2700
