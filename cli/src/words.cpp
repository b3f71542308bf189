/*
 * Splits a typed line into words and finds the name a mistyped word is nearest to. The splitter is
 * a single pass whose state is the open quote and whether a word has begun. The name search tries
 * a unique prefix first and falls back on edit distance.
 */
#include "words.h"

#include <algorithm>
#include <numeric>

namespace kd2700 {

std::optional<std::vector<std::string>> splitWords(const std::string &line) {
  std::vector<std::string> words;
  std::string word;
  // Kept apart from word being empty, so that '' yields an empty word while a run of blanks yields
  // none.
  bool inWord = false;
  char quote = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quote == '\'') {
      if (c == '\'') {
        quote = 0;
      } else {
        word += c;
      }
    } else if (c == '\\' && i + 1 < line.size()) {
      // A backslash that ends the line has no next character and is kept as an ordinary one.
      word += line[++i];
      inWord = true;
    } else if (quote == '"') {
      if (c == '"') {
        quote = 0;
      } else {
        word += c;
      }
    } else if (c == '"' || c == '\'') {
      quote = c;
      inWord = true;
    } else if (c == ' ' || c == '\t') {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (quote != 0) return std::nullopt;
  if (inWord) words.push_back(std::move(word));
  return words;
}

namespace {

// Levenshtein distance, one row at a time.
std::size_t editDistance(const std::string &a, const std::string &b) {
  std::vector<std::size_t> row(b.size() + 1);
  std::iota(row.begin(), row.end(), std::size_t{0});
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // Holds the previous row's value at j - 1, which row[j - 1] has already lost to the current
    // row.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

std::optional<std::string> nearestName(const std::string &word, const std::vector<std::string> &names) {
  if (word.empty()) return std::nullopt;
  std::vector<std::string> begun;
  std::copy_if(names.begin(), names.end(), std::back_inserter(begun), [&](const std::string &name) { return name.rfind(word, 0) == 0; });
  // A word that begins several names goes on to the distances, where an exact match still wins
  // with 0.
  if (begun.size() == 1) return begun.front();
  constexpr std::size_t kMostEdits = 2;
  std::optional<std::string> nearest;
  std::size_t best = kMostEdits + 1;
  for (const std::string &name : names) {
    // "prot" is two substitutions from "port": 2 is below both 3 and the word's length 4, so it
    // matches.
    const std::size_t distance = editDistance(word, name);
    // A word of two letters is two edits from every other short word.
    if (distance < best && distance < std::max<std::size_t>(word.size(), 2)) {
      best = distance;
      nearest = name;
    }
  }
  return nearest;
}

}  // namespace kd2700
