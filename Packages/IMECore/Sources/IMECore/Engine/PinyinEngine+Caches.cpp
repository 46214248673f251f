#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/Lexicon/Lexicon.h"
#include "IMECore/Text/Text.h"

namespace torvik {
namespace {

// Empties a map but keeps its buckets: the next key press refills it at once.
template <typename Map>
void clearKeepingStorage(Map& map) {
  if (!map.empty()) map.clear();
}

// Replaces an oversized map by a fresh one, so its storage is released.
template <typename Map>
void releaseIfAbove(Map& map, size_t limit) {
  if (map.size() > limit) Map().swap(map);
}

bool withinOneOfAny(size_t length, const std::set<size_t>& lengths) {
  for (size_t l : lengths) {
    if (length + 1 >= l && length <= l + 1) return true;
  }
  return false;
}

}  // namespace

void PinyinEngine::beginCancellableOperation(std::shared_ptr<EngineCancellationToken> token) {
  cancellationToken = std::move(token);
  operationWasCancelled = false;
}

void PinyinEngine::endCancellableOperation() { cancellationToken.reset(); }

bool PinyinEngine::checkCancelled() {
  if (cancellationToken && cancellationToken->isCancelled()) {
    operationWasCancelled = true;
    return true;
  }
  return false;
}

void PinyinEngine::clearCache() {
  beamMemo.reset();
  leadMemos = {};
  charScoreMemo = {};
  readingWeightMemo = {};
  clearKeepingStorage(exactCache);
  clearKeepingStorage(abbrCache);
  clearKeepingStorage(typoCache);
  clearKeepingStorage(typoWordCache);
  clearKeepingStorage(tailTypoCache);
}

void PinyinEngine::trimCache() {
  releaseIfAbove(exactCache, kExactCacheLimit);
  releaseIfAbove(abbrCache, kAbbrCacheLimit);
  releaseIfAbove(typoCache, kTypoCacheLimit);
  releaseIfAbove(typoWordCache, kTypoWordCacheLimit);
  releaseIfAbove(tailTypoCache, kTailTypoCacheLimit);
}

std::string PinyinEngine::t9Digit(std::string_view character) {
  if (character.size() == 1) {
    const char digit =
        static_cast<char>(Lexicon::t9Table()[static_cast<unsigned char>(character[0])]);
    if (digit != 0) return std::string(1, digit);
  }
  return std::string(character);
}

namespace {

std::string t9Key(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const auto& ch : text::characters(text)) out += PinyinEngine::t9Digit(ch);
  return out;
}

}  // namespace

void PinyinEngine::invalidateCaches(const std::vector<LearnedItem>& learned) {
  std::set<std::string> codes;
  std::vector<std::string> digitStrings;
  std::set<size_t> syllableCounts;
  std::set<size_t> singleLengths;
  std::set<size_t> multiLengths;
  for (const auto& item : learned) {
    if (item.syllables.empty()) continue;
    std::string code;
    for (const auto& s : item.syllables) code += s;
    digitStrings.push_back(t9Key(code));
    syllableCounts.insert(item.syllables.size());
    const size_t length = text::characterCount(code);
    (item.syllables.size() == 1 ? singleLengths : multiLengths).insert(length);
    codes.insert(std::move(code));
  }
  if (codes.empty() && digitStrings.empty()) return;

  beamMemo.reset();
  leadMemos = {};

  std::erase_if(exactCache, [&](const auto& entry) {
    const std::string_view key = entry.first;
    if (key.starts_with("t9|")) {
      std::string_view units = key.substr(3);
      if (const size_t bar = units.find('|'); bar != std::string_view::npos) {
        units = units.substr(0, bar);
      }
      const std::string digits = t9Key(units);
      for (const auto& learnedDigits : digitStrings) {
        if (std::string_view(learnedDigits).starts_with(digits)) return true;
      }
      return false;
    }
    const size_t hash = key.rfind('#');
    if (hash == std::string_view::npos) return true;
    return codes.contains(std::string(key.substr(0, hash)));
  });

  std::erase_if(abbrCache, [&](const auto& entry) {
    const std::string_view key = entry.first;
    const size_t hash = key.rfind('#');
    if (hash == std::string_view::npos) return true;
    const auto parts = text::split(key.substr(0, hash), '\'', /*keepEmpty=*/true);
    return syllableCounts.contains(parts.size());
  });

  auto dropByLength = [](auto& cache, const std::set<size_t>& lengths) {
    if (lengths.empty()) return;
    std::erase_if(cache, [&](const auto& entry) {
      return withinOneOfAny(text::characterCount(entry.first), lengths);
    });
  };
  dropByLength(typoCache, singleLengths);
  dropByLength(typoWordCache, multiLengths);
  std::set<size_t> allLengths = singleLengths;
  allLengths.insert(multiLengths.begin(), multiLengths.end());
  dropByLength(tailTypoCache, allLengths);
}

}  // namespace torvik
