#include "IMECore/Candidates/Candidate.h"

#include <array>
#include <utility>

#include "IMECore/Text/Text.h"

namespace torvik {
namespace {

constexpr std::array<std::pair<Candidate::Kind, std::string_view>, 7> kKindNames{{
    {Candidate::Kind::sentence, "sentence"},
    {Candidate::Kind::word, "word"},
    {Candidate::Kind::emoji, "emoji"},
    {Candidate::Kind::english, "english"},
    {Candidate::Kind::raw, "raw"},
    {Candidate::Kind::association, "association"},
    {Candidate::Kind::symbol, "symbol"},
}};

// 64-bit mixing in the style of boost::hash_combine with a stronger multiplier, so that fields
// that are often zero or empty still move the result.
void combine(size_t& seed, size_t value) {
  seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 12) + (seed >> 4);
}

}  // namespace

bool Candidate::learnable() const {
  if (kind != Kind::sentence && kind != Kind::word) return false;
  if (syllables.empty()) return false;
  return syllables.size() == text::characterCount(text);
}

std::string_view Candidate::kindRawValue(Kind kind) {
  for (const auto& [k, name] : kKindNames) {
    if (k == kind) return name;
  }
  return {};
}

std::optional<Candidate::Kind> Candidate::kindFromRawValue(std::string_view rawValue) {
  for (const auto& [k, name] : kKindNames) {
    if (name == rawValue) return k;
  }
  return std::nullopt;
}

size_t hashValue(const Candidate& candidate) {
  const std::hash<std::string_view> hashText;
  const std::hash<int64_t> hashInt;
  size_t seed = 0;
  combine(seed, hashText(candidate.text));
  combine(seed, hashInt(candidate.consumed));
  combine(seed, candidate.syllables.size());
  for (const auto& syllable : candidate.syllables) combine(seed, hashText(syllable));
  combine(seed, hashText(Candidate::kindRawValue(candidate.kind)));
  combine(seed, hashInt(candidate.score));
  combine(seed, candidate.comment ? 1 : 0);
  if (candidate.comment) combine(seed, hashText(*candidate.comment));
  combine(seed, hashText(candidate.rawConsumed));
  return seed;
}

}  // namespace torvik
