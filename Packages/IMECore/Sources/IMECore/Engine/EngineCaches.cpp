#include "IMECore/Engine/EngineCaches.h"

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// The keypad digits of a text: each letter through the lexicon's nine-key table, anything else
// kept as it is.
std::string t9Key(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const auto& ch : text::characters(text)) {
    if (ch.size() == 1) {
      const char digit = static_cast<char>(Lexicon::t9Table()[static_cast<unsigned char>(ch[0])]);
      if (digit != 0) {
        out += digit;
        continue;
      }
    }
    out += ch;
  }
  return out;
}

}  // namespace

size_t EngineCaches::CharGramKeyHash::operator()(const CharGramKey& k) const noexcept {
  uint64_t h = (uint64_t{k.p3} << 32 | k.p2) * 0x9E3779B97F4A7C15ull;
  h ^= (uint64_t{k.p1} << 32 | k.c) + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2);
  return static_cast<size_t>(h ^ (h >> 29));
}

const int64_t* EngineCaches::CharGramScores::find(const CharGramKey& key) const {
  if (slots_.empty()) return nullptr;
  const size_t mask = slots_.size() - 1;
  const size_t hash = CharGramKeyHash{}(key);
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (!slot.used) return nullptr;
    if (slot.key == key) return &slot.score;
  }
}

void EngineCaches::CharGramScores::insert(const CharGramKey& key, int64_t score) {
  if (2 * (size_ + 1) > slots_.size()) grow();
  const size_t mask = slots_.size() - 1;
  const size_t hash = CharGramKeyHash{}(key);
  size_t i = hash & mask;
  while (slots_[i].used) i = (i + 1) & mask;
  slots_[i] = {key, score, true};
  ++size_;
}

void EngineCaches::CharGramScores::clear() {
  slots_ = {};
  size_ = 0;
}

void EngineCaches::CharGramScores::grow() {
  constexpr size_t kFirstCapacity = 1024;
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.empty() ? kFirstCapacity : 2 * old.size(), Slot{});
  const size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (!slot.used) continue;
    size_t i = CharGramKeyHash{}(slot.key) & mask;
    while (slots_[i].used) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

// ---- Reading-weight memo ----
namespace {

constexpr size_t kFirstMemoCapacity = 1024;

uint64_t fnv1a64(uint64_t h, std::string_view bytes) {
  for (const char c : bytes) {
    h ^= static_cast<uint8_t>(c);
    h *= 0x100000001B3ull;
  }
  return h;
}

// FNV-1a leaves its low bits, which pick the slot, poorly mixed.
uint64_t mixed(uint64_t h) {
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  return h;
}

}  // namespace

uint64_t EngineCaches::ReadingScores::hash(std::string_view word,
                                           std::span<const std::string> syllables) {
  uint64_t h = fnv1a64(0xCBF29CE484222325ull, word);
  h = fnv1a64(h, "\t");
  for (const auto& s : syllables) h = fnv1a64(h, s);
  return mixed(h);
}

bool EngineCaches::ReadingScores::holds(const Slot& slot, uint64_t hash, std::string_view word,
                                        std::span<const std::string> syllables) const {
  if (slot.hash != hash) return false;
  std::string_view text(texts_.data() + slot.offset, slot.length);
  if (!text.starts_with(word)) return false;
  text.remove_prefix(word.size());
  if (!text.starts_with('\t')) return false;
  text.remove_prefix(1);
  for (const auto& s : syllables) {
    if (!text.starts_with(s)) return false;
    text.remove_prefix(s.size());
  }
  return text.empty();
}

const std::optional<int64_t>* EngineCaches::ReadingScores::find(
    uint64_t hash, std::string_view word, std::span<const std::string> syllables) const {
  if (slots_.empty()) return nullptr;
  const size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.length == 0) return nullptr;
    if (holds(slot, hash, word, syllables)) return &slot.value;
  }
}

void EngineCaches::ReadingScores::insert(uint64_t hash, std::string_view word,
                                         std::span<const std::string> syllables,
                                         std::optional<int64_t> value) {
  size_t length = word.size() + 1;
  for (const auto& s : syllables) length += s.size();
  // Offsets and lengths are 32-bit; a memo that large is emptied rather than overflowed.
  if (texts_.size() + length > UINT32_MAX) clear();
  if (2 * (size_ + 1) > slots_.size()) grow();
  const auto offset = static_cast<uint32_t>(texts_.size());
  texts_.append(word).append("\t");
  for (const auto& s : syllables) texts_.append(s);
  const size_t mask = slots_.size() - 1;
  size_t i = hash & mask;
  while (slots_[i].length != 0) i = (i + 1) & mask;
  slots_[i] = {hash, offset, static_cast<uint32_t>(length), value};
  ++size_;
}

void EngineCaches::ReadingScores::clear() {
  slots_ = {};
  texts_ = {};
  size_ = 0;
}

void EngineCaches::ReadingScores::grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.empty() ? kFirstMemoCapacity : 2 * old.size(), Slot{});
  const size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.length == 0) continue;
    size_t i = slot.hash & mask;
    while (slots_[i].length != 0) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

// ---- end of the reading-weight memo ----

void EngineCaches::clear() {
  beamMemo.reset();
  latticeMemo.reset();
  spareLatticeMemo.reset();
  leadMemos = {};
  charScoreMemo = {};
  readingWeightMemo = {};
  clearKeepingStorage(exactCache);
  clearKeepingStorage(abbrCache);
  clearKeepingStorage(abbrRanges);
  clearKeepingStorage(typoCache);
  clearKeepingStorage(typoWordCache);
  clearKeepingStorage(tailTypoCache);
}

void EngineCaches::clearNeuralStates() {
  forwardStates.clear();
  backwardStates.clear();
}

void EngineCaches::trim() {
  releaseIfAbove(exactCache, kExactCacheLimit);
  releaseIfAbove(abbrCache, kAbbrCacheLimit);
  releaseIfAbove(abbrRanges, kAbbrRangeLimit);
  releaseIfAbove(typoCache, kTypoCacheLimit);
  releaseIfAbove(typoWordCache, kTypoWordCacheLimit);
  releaseIfAbove(tailTypoCache, kTailTypoCacheLimit);
}

void EngineCaches::invalidate(const std::vector<decoder::LearnedItem>& learned) {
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
  latticeMemo.reset();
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
