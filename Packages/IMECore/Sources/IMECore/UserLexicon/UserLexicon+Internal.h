#pragma once

// Helpers shared by the user lexicon's source files; not part of its interface.

#include <atomic>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "IMECore/Text/Text.h"
#include "IMECore/UserLexicon/UserLexicon.h"

namespace torvik {

// Shared between a lexicon and the save jobs it queued, which may run after it is gone.
struct UserLexicon::SaveState {
  std::optional<std::filesystem::path> url;
  // Guards queuedStore alone; held only to read or swap it.
  std::mutex queuedLock;
  // The snapshot that the one queued save job will take and write.
  std::optional<Store> queuedStore;
  // The latest write failed (set and cleared on the save queue, read by the lexicon).
  std::atomic<bool> lastWriteFailed = false;
  // The applied journal revision that the lexicon file holds, as far as this lexicon knows: the
  // one it loaded, then the one of each successful write. Set by load() before any job is queued,
  // then used on the save queue only.
  std::optional<std::string> revisionOnDisk;
};

}  // namespace torvik

namespace torvik::userlexicon {

// Toward zero; NaN gives 0 and values beyond int64_t saturate, so no input can overflow.
inline int64_t truncatedToInt64(double value) {
  if (std::isnan(value)) return 0;
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  if (value >= kLimit) return std::numeric_limits<int64_t>::max();
  if (value < -kLimit) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(value);
}

// a + b, stopping at the ends of int64_t instead of wrapping.
inline int64_t saturatingAdd(int64_t a, int64_t b) {
  int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) {
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  }
  return sum;
}

// A last-use time as a sort key: NaN would break the strict weak order of the sorts, so it ranks
// as the oldest possible time.
inline double timeOrder(double t) {
  return std::isnan(t) ? -std::numeric_limits<double>::infinity() : t;
}

// The later of two times; a NaN loses to any real time.
inline double laterTime(double a, double b) { return timeOrder(a) >= timeOrder(b) ? a : b; }

// Whether `text` has at most `limit` characters (grapheme clusters); the characters are counted
// only when the byte length leaves it open.
inline bool hasAtMostCharacters(std::string_view text, int64_t limit) {
  if (static_cast<int64_t>(text.size()) <= limit) return true;  // a character takes a byte or more
  return static_cast<int64_t>(text::characterCount(text)) <= limit;
}

// The syllables joined by single spaces: an item's reading.
inline std::string joinedReading(std::span<const std::string> syllables) {
  std::string reading;
  for (size_t i = 0; i < syllables.size(); ++i) {
    if (i > 0) reading += ' ';
    reading += syllables[i];
  }
  return reading;
}

}  // namespace torvik::userlexicon
