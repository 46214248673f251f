#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "IMECore/Pinyin/Syllables.h"

namespace torvik {

// One piece of a segmentation of typed letters: letters [start, end) of the segmented array.
struct PinyinToken {
  std::string text;
  int64_t start = 0;
  int64_t end = 0;
  bool isFullSyllable = false;

  friend bool operator==(const PinyinToken&, const PinyinToken&) = default;
};

// The fuzzy-pinyin option set, stored and exchanged as its bare raw integer (the "fuzzy" setting).
struct FuzzyOptions {
  int64_t rawValue = 0;

  static constexpr int64_t zh_z = 1;
  static constexpr int64_t ch_c = 2;
  static constexpr int64_t sh_s = 4;
  static constexpr int64_t n_l = 8;
  static constexpr int64_t h_f = 16;
  static constexpr int64_t r_l = 32;
  static constexpr int64_t an_ang = 64;
  static constexpr int64_t en_eng = 128;
  static constexpr int64_t in_ing = 256;
  // Named for settings compatibility; the an_ang suffix rule already pairs these finals.
  static constexpr int64_t ian_iang = 512;
  static constexpr int64_t uan_uang = 1024;

  [[nodiscard]] bool isEmpty() const { return rawValue == 0; }
  [[nodiscard]] bool contains(int64_t member) const { return (rawValue & member) == member; }
  void insert(int64_t member) { rawValue |= member; }
  void remove(int64_t member) { rawValue &= ~member; }
  [[nodiscard]] FuzzyOptions unionWith(FuzzyOptions other) const {
    return {rawValue | other.rawValue};
  }
  [[nodiscard]] FuzzyOptions intersection(FuzzyOptions other) const {
    return {rawValue & other.rawValue};
  }

  // The nine options a settings screen offers, with their labels, in display order.
  static const std::vector<std::pair<int64_t, std::string>>& allCases();

  friend bool operator==(const FuzzyOptions&, const FuzzyOptions&) = default;
};

// Segmentation of typed letters into syllable-sized pieces, and fuzzy spellings of a syllable.
// Pure functions over static tables built once (thread-safe); callable from any thread.
namespace Pinyin {

// Syllables::all() without the vowel-less "m", "n", "ng", "hm", "hng" (414 members).
const SyllableSet& segmentSyllables();
// Every non-empty prefix of every member of segmentSyllables(), whole syllables included.
const SyllableSet& prefixes();

[[nodiscard]] bool isSyllable(std::string_view s);

// Least-cost split of `letters` (one character per element, as the input cleaner produces them)
// into pieces of 1 to 6 letters that cover it without gaps. A forced boundary p makes a piece end
// before letter p; positions outside 1..count-1 have no effect. Ties go to the longer first piece.
[[nodiscard]] std::vector<PinyinToken> segment(std::span<const std::string> letters,
                                               const std::set<int64_t>& forcedBoundaries = {});
// Convenience for single-byte letters (ASCII).
[[nodiscard]] std::vector<PinyinToken> segment(std::string_view letters,
                                               const std::set<int64_t>& forcedBoundaries = {});

// The spellings to try for syllable `s` under `options`: `s` first, then each valid variant once.
[[nodiscard]] std::vector<std::string> fuzzyVariants(std::string_view s, FuzzyOptions options);

}  // namespace Pinyin
}  // namespace torvik
