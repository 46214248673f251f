#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "IMECore/Bigram/BigramModel.h"
#include "IMECore/Engine/NineKeyDecoder.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/Engine/ProfileTimer.h"
#include "IMECore/Text/Text.h"

namespace torvik {
namespace {

// Lead syllables are tried from this many keys down to two.
constexpr int64_t kLongestLead = 6;
constexpr int64_t kShortestLead = 2;
constexpr int64_t kMinKeys = 4;

}  // namespace

std::vector<NineKeyDecoder::ScoredPath> NineKeyDecoder::t9LeadPaths(
    DecodeContext& ctx, const std::vector<ScoredPath>& have, int64_t n,
    const std::shared_ptr<const BigramModel>& bigram) const {
  const auto& t9Units = ctx.t9Units;
  if (tuning_.t9LeadAlternates <= 0 || n < kMinKeys || tuning_.t9LeadMaxKeys < n || !bigram)
    return {};
  if (static_cast<int64_t>(t9Units.size()) != n) return {};
  const auto fixedFront = static_cast<size_t>(std::min(n, kLongestLead));
  for (size_t i = 0; i < fixedFront; ++i) {
    if (!text::isNumber(t9Units[i])) return {};
  }

  std::set<std::string, std::less<>> used;
  for (const auto& p : have) {
    if (!p.path.empty() && !p.path.front().syllables.empty()) {
      used.insert(p.path.front().syllables.front());
    }
  }

  // Each lead decodes its own lattice; the main decode's typo side paths stay what they were.
  std::vector<ScoredPath> found;
  const auto wanted = static_cast<size_t>(tuning_.t9LeadAlternates);
  for (int64_t length = std::min(n - 1, kLongestLead); length >= kShortestLead; --length) {
    std::string keys;
    for (int64_t i = 0; i < length; ++i) keys += t9Units[static_cast<size_t>(i)];
    const auto& byKeys = t9SyllablesByDigits();
    const auto group = byKeys.find(keys);
    if (group == byKeys.end()) continue;
    for (const auto& syllable : group->second) {
      if (static_cast<int64_t>(syllable.size()) != length || used.contains(syllable) ||
          found.size() >= wanted) {
        continue;
      }
      used.insert(syllable);
      std::vector<std::string> units;
      units.reserve(static_cast<size_t>(n));
      for (const char letter : syllable) units.emplace_back(1, letter);
      units.insert(units.end(), t9Units.begin() + length, t9Units.end());

      const auto lattice = timed(engine_.profiling(), "t9Lead.lattice",
                                 [&] { return t9Lattice(ctx, units, ctx.t9Forced); });
      // A lattice cut short by cancellation is never decoded, and nothing after it runs.
      if (ctx.checkCancelled()) return found;

      const auto paths = engine_.searchBeams(ctx, lattice, n, bigram, tuning_.incrementalLeadSearch,
                                             syllable, nullptr);
      if (paths.empty()) continue;
      const ScoredPath& top = paths.front();
      const bool shaped = top.path.size() > 1 || (top.path.size() == 1 && top.path[0].end == n);
      const bool plain = std::all_of(top.path.begin(), top.path.end(), [](const Edge& e) {
        return !e.syllables.empty() && !e.predicted;
      });
      if (shaped && plain) found.push_back(top);
    }
  }
  return found;
}

}  // namespace torvik
