#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace torvik {

// The widths and limits of one engine's searches. A plain value the engine holds; it is changed
// only between queries (setSearchLimits), so a query reads one set of limits throughout. A
// nine-key optional that is empty falls back to the plain value.
struct SearchLimits {
  int64_t beamWidth = 6;
  int64_t edgesPerSpan = 8;
  int64_t abbrBeamWidth = 24;
  int64_t abbrEdgesPerSpan = 20;
  std::optional<int64_t> t9BeamWidth = 12;
  std::optional<int64_t> t9EdgesPerSpan = 16;
  int64_t t9MidLimit = 12;
  int64_t t9Overscan = 4;
  int64_t predictPenalty = 12000;
  int64_t t9PredictPenalty = 4500;
  int64_t midAbbrLimit = 40;
  int64_t midExactLimit = 12;
  // A dropped letter undoes only a doubled one (off: any letter but the first).
  bool editDupOnly = true;

  bool operator==(const SearchLimits&) const = default;
};

// Developer switches of one engine: they only add records, counters and checks (and
// `skipHopelessSteps`, off, searches steps the beam search would skip, for the tests that show
// both give the same beams). Set between queries; the defaults are what the programs run with.
struct DeveloperSwitches {
  // Keep the last decode's paths and lattice for forcedScore() and the audits.
  bool recordPaths = false;
  // Count milliseconds and calls per stage into the engine's profile.
  bool profOn = false;
  bool skipHopelessSteps = true;
  // Check each nine-key substitution score against a beam search.
  bool chainCheck = false;
  // Log how the fast correction chose its best fix.
  bool fixDebug = false;

  bool operator==(const DeveloperSwitches&) const = default;
};

// What profiling found: milliseconds and counts by key ("beam.main", "beam.main#" …), summed
// until cleared. Belongs to one engine; written only by its queries, so it shares their thread.
struct EngineProfile {
  std::map<std::string, double, std::less<>> counters;

  // Adds `amount` to `key` and returns the sum.
  double add(std::string_view key, double amount = 1) {
    auto it = counters.find(key);
    if (it == counters.end()) it = counters.emplace(std::string(key), 0.0).first;
    return it->second += amount;
  }
  // The sum under `key`; 0 when nothing was added.
  [[nodiscard]] double operator[](std::string_view key) const {
    const auto it = counters.find(key);
    return it == counters.end() ? 0.0 : it->second;
  }
  void clear() { counters.clear(); }
};

}  // namespace torvik
