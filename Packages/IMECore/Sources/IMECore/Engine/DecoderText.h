#pragma once

#include <algorithm>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "IMECore/Text/Text.h"

// Small text helpers shared by the decoder's source files (word hits, abbreviations, typo edges,
// the lattice) and the query stages. Pure functions; any thread.
namespace torvik::decoder {

// Whether every character of `text` is a lower-case ASCII letter (true for empty text): the
// shape the corrections and the post stages accept as typed pinyin.
inline bool isLowerLetters(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return c >= 'a' && c <= 'z'; });
}

// The parts written together with `separator` between them.
inline std::string joined(std::span<const std::string> parts, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

// The identity of a word reading across the word sources: the word followed directly by its
// syllables joined with single spaces ("你好ni hao").
inline std::string seenKey(std::string_view word, std::span<const std::string> syllables) {
  std::string key(word);
  key += joined(syllables, " ");
  return key;
}

// The syllables of a stored reading (joined with spaces; empty pieces dropped).
inline std::vector<std::string> syllablesOf(std::string_view reading) {
  std::vector<std::string> out;
  for (const auto piece : text::split(reading, ' ', /*keepEmpty=*/false)) out.emplace_back(piece);
  return out;
}

// Two rare lexicon words read "hai you" that would crowd out the common "还有".
inline bool isExcludedReading(std::string_view code, std::string_view word) {
  return code == "haiyou" && (word == "嗨哟" || word == "还由");
}

// Letters of a syllable as the boundary arithmetic counts them: its Unicode scalars (pinyin is
// ASCII, so this is its length).
inline int64_t letterCount(std::string_view syllable) {
  int64_t count = 0;
  for (const char c : syllable) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

// Whether every forced boundary strictly inside the stretch [start, end) falls between two of the
// syllables of a word laid over it from `start`.
inline bool keepsForcedBoundaries(std::span<const std::string> syllables, int64_t start,
                                  int64_t end, const std::set<int64_t>& forced) {
  if (forced.empty()) return true;
  std::vector<int64_t> inner;
  int64_t at = start;
  for (size_t i = 0; i + 1 < syllables.size(); ++i) {
    at += letterCount(syllables[i]);
    inner.push_back(at);
  }
  for (auto p = forced.upper_bound(start); p != forced.end() && *p < end; ++p) {
    bool found = false;
    for (const int64_t boundary : inner) found = found || boundary == *p;
    if (!found) return false;
  }
  return true;
}

}  // namespace torvik::decoder
