#pragma once

// The two small texts of the exact query that need no decoder of their own: the ready-made date,
// time and weekday candidates of a few fixed keys, which the late insertions place behind the top
// candidate, and the composition text shown while typing, which the query builds from its best
// path once the list is done. Both read only what they are given; the engine's clock and time
// zone reach them as arguments.
//
// Threads: any; the host's zone is read under a lock, nothing else is shared.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "IMECore/Candidates/Candidate.h"
#include "IMECore/Candidates/Edge.h"
#include "IMECore/Pinyin/Pinyin.h"

namespace torvik {

class SpecialCandidates {
 public:
  // The ready-made candidates of the six fixed keys "rq"/"riqi" (three date forms), "sj"/"shijian"
  // (the time, then the numeric date with the time) and "xq"/"xingqi" (the weekday), matched
  // exactly (lower case, whole text), at the moment `now` (seconds since 1970 UTC; the system
  // clock when absent) in the Gregorian calendar of `zone` (an IANA name or an offset from UTC,
  // as PinyinEngine::setTimeZone() takes it; empty for the zone the host is set to at the call,
  // read afresh each time). Every candidate is a symbol with score 0 that consumes `consumed`.
  // Empty for any other key, and for a moment that is not finite or that ICU cannot place in its
  // calendar.
  [[nodiscard]] static std::vector<Candidate> forKey(std::string_view key, int64_t consumed,
                                                     std::optional<double> now = std::nullopt,
                                                     std::string_view zone = {});

  // The composition text of a decoded path: the typed letters of each edge split into the edge's
  // syllables when they spell them, else into the segmentation tokens inside the edge when those
  // spell them, else kept whole; the parts joined with "'". An empty path gives "". Edge positions
  // are clamped to the letters, so a path from another input never reads out of bounds.
  [[nodiscard]] static std::string preedit(std::span<const std::string> letters,
                                           std::span<const Edge> path,
                                           std::span<const PinyinToken> tokens);

  // The system clock's moment, in seconds since 1970-01-01 UTC.
  [[nodiscard]] static double systemClockSeconds();
};

}  // namespace torvik
