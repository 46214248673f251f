#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "IMECore/Cloud/CloudLexicon.h"
#include "IMECore/Engine/Decoder.h"
#include "IMECore/Engine/DecoderText.h"
#include "IMECore/Engine/OrderedStrings.h"
#include "IMECore/Lexicon/Lexicon.h"
#include "IMECore/UserLexicon/UserLexicon.h"

namespace torvik {
namespace {

constexpr int64_t kSyllableSpanMax = 6;
constexpr int64_t kWordSpanMin = 3;
constexpr int64_t kWordSpanMax = 12;
constexpr int64_t kSyllableHitLimit = 6;
constexpr int64_t kWordHitLimit = 4;
constexpr int64_t kCleanEditSpanBelow = 10;
constexpr std::string_view kInsertedLetters = "aeiouhngr";

struct Substitution {
  int8_t at = -1;
  uint8_t to = 0;
};

// Variant generators take `keep`, the length of the longest prefix of the letters that some code
// starts with, when only variants that a code could start with are wanted: a variant that keeps
// more of the letters unchanged cannot be one, and is not made at all.
constexpr size_t kKeepAll = std::string_view::npos;

// One-key slips of `s` into `variants` (emptied first): each letter replaced by each of its
// keyboard neighbours, and each pair of different adjacent letters swapped, as far as `wanted`
// accepts them. `substitutions` (when given) gets, by position in `variants`, where and by what a
// variant first made by a replacement was replaced; other variants get at = -1.
//
// `wanted` must answer by a variant's letters alone: then a variant it refuses is refused however
// it is made, and those it accepts keep the order and substitutions they have among all of them.
// The passes refuse here what they would skip anyway, so most variants never enter the set.
template <typename Wanted>
void neighbourVariants(std::string_view s, OrderedStrings& variants,
                       std::vector<Substitution>* substitutions, std::string& buffer, size_t keep,
                       Wanted&& wanted) {
  variants.clear();
  if (substitutions) substitutions->clear();
  buffer.assign(s);
  for (size_t i = 0; i < s.size() && i <= keep; ++i) {
    for (const char c : Decoder::qwertyNeighbors(s[i])) {
      buffer[i] = c;
      if (!wanted(std::string_view(buffer))) continue;
      const size_t at = variants.insert(buffer);
      if (substitutions) {
        if (substitutions->size() <= at) substitutions->resize(at + 1);
        if ((*substitutions)[at].at < 0) {
          (*substitutions)[at] = Substitution{static_cast<int8_t>(i), static_cast<uint8_t>(c)};
        }
      }
    }
    buffer[i] = s[i];
    if (i + 1 < s.size() && s[i] != s[i + 1]) {
      std::swap(buffer[i], buffer[i + 1]);
      if (wanted(std::string_view(buffer))) {
        const size_t at = variants.insert(buffer);
        if (substitutions && substitutions->size() <= at) substitutions->resize(at + 1);
      }
      std::swap(buffer[i], buffer[i + 1]);
    }
  }
}

// Calls `f` with each edit variant of `letters`, in the order editVariants() lists them (those
// `keep` rules out left out).
template <typename F>
void forEachEditVariant(std::string_view letters, bool duplicatesOnly, std::string& buffer, F&& f,
                        size_t keep = kKeepAll) {
  for (size_t i = 1; i < letters.size() && i <= keep; ++i) {
    if (duplicatesOnly && letters[i] != letters[i - 1]) continue;
    buffer.assign(letters.substr(0, i)).append(letters.substr(i + 1));
    f(std::string_view(buffer));
  }
  for (size_t at = 1; at <= letters.size() && at <= keep; ++at) {
    for (const char x : kInsertedLetters) {
      buffer.assign(letters.substr(0, at)).append(1, x).append(letters.substr(at));
      f(std::string_view(buffer));
    }
  }
}

// The variant sets a typo pass fills span after span, kept so that their storage is reused.
struct VariantScratch {
  OrderedStrings neighbours;
  OrderedStrings doubled;
  OrderedStrings edits;
  std::vector<Substitution> substitutions;
  std::string buffer;
  std::string letters;
};

// What the tail pass found out about its letters for the word pass that follows it at the same
// position of the same build: that pass spells the same letters (when its span reaches the end)
// with the same generators and limits, and asks of each variant what the tail pass asked of it.
// `startsCode` holds every variant the tail pass made that some code starts with, other than
// those that extend the letters, which it does not ask about. Handed over once: the word pass
// takes it (or drops it) on entry, so a later pass cannot read what another build found.
struct TailFindings {
  const Decoder* engine = nullptr;  // the engine that found them, null once taken
  const DecodeContext* ctx = nullptr;
  int64_t from = -1;
  std::string letters;
  size_t live = 0;  // longestLivePrefix() of the letters
  bool withEdits = false;
  OrderedStrings startsCode;

  // Whether the findings are about `w` from `at` under `c`.
  [[nodiscard]] bool cover(const DecodeContext* c, int64_t at, std::string_view w) const {
    return ctx == c && from == at && letters == w;
  }
};

// One set of scratch sets for the span passes and one for the tail pass, which runs inside a
// span pass's call. Per thread, since an engine answers on one thread at a time but the
// process may hold several engines.
VariantScratch& spanScratch() {
  thread_local VariantScratch scratch;
  return scratch;
}
VariantScratch& tailScratch() {
  thread_local VariantScratch scratch;
  return scratch;
}
TailFindings& tailFindings() {
  thread_local TailFindings findings;
  return findings;
}

// The length of the longest prefix of `letters` for which `starts` (whether some code starts with
// the letters) holds, the empty one counting as holding. `starts` holds for every prefix of
// letters it holds for, so a bisection finds the length with a handful of searches.
template <typename Starts>
size_t longestLivePrefix(std::string_view letters, Starts&& starts) {
  size_t lo = 0;
  size_t hi = letters.size();
  while (lo < hi) {
    const size_t mid = lo + (hi - lo + 1) / 2;
    if (starts(letters.substr(0, mid))) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  return lo;
}

// Whether `variant` shares more than the first `live` letters with `letters`: then it begins with
// a prefix of `letters` that no code begins with, and so no code begins with it either.
bool pastLivePrefix(std::string_view variant, std::string_view letters, size_t live) {
  const size_t common = static_cast<size_t>(
      std::mismatch(variant.begin(), variant.end(), letters.begin(), letters.end()).first -
      variant.begin());
  return common > live;
}

// Whether the syllables run together are exactly `code`.
bool spells(std::span<const std::string> syllables, std::string_view code) {
  for (const auto& syllable : syllables) {
    if (!code.starts_with(syllable)) return false;
    code.remove_prefix(syllable.size());
  }
  return code.empty();
}

void lettersAt(std::span<const std::string> chars, int64_t from, int64_t to, std::string& out) {
  out.clear();
  for (int64_t i = from; i < to; ++i) out += chars[static_cast<size_t>(i)];
}

Edge typoEdge(const Decoder::Hit& hit, int64_t start, int64_t end, int64_t penalty, bool sideOnly) {
  Edge edge = decoder::hitEdge(hit, start, end);
  edge.penalty = penalty;
  edge.sideOnly = sideOnly;
  return edge;
}

}  // namespace

std::string_view Decoder::qwertyNeighbors(char letter) {
  static constexpr std::string_view kRows[26] = {
      "qsz",   "vghn", "xdfv", "sefxc", "wrd",  "drgcv", "fthvb", "gyjbn", "uok",
      "hukmn", "jilm", "kop",  "njk",   "bhjm", "ipl",   "ol",    "wa",    "etf",
      "awdzx", "ryg",  "yij",  "cfgb",  "qes",  "zsdc",  "tuh",   "asx",
  };
  if (letter < 'a' || letter > 'z') return {};
  return kRows[letter - 'a'];
}

std::vector<std::string> Decoder::editVariants(std::string_view letters, bool duplicatesOnly) {
  std::vector<std::string> out;
  std::string buffer;
  forEachEditVariant(letters, duplicatesOnly, buffer,
                     [&](std::string_view v) { out.emplace_back(v); });
  return out;
}

std::vector<std::string> Decoder::accentVariants(std::string_view syllable) const {
  static constexpr std::pair<std::string_view, std::string_view> kInitialPairs[] = {
      {"zh", "z"}, {"ch", "c"}, {"sh", "s"}};
  static constexpr std::pair<std::string_view, std::string_view> kFinalPairs[] = {{"eng", "en"},
                                                                                  {"ing", "in"}};
  constexpr std::string_view kSingleInitials = "bpmfdtnlgkhjqxrzcsyw";

  std::string_view initial;
  if (syllable.starts_with("zh") || syllable.starts_with("ch") || syllable.starts_with("sh")) {
    initial = syllable.substr(0, 2);
  } else if (!syllable.empty() && kSingleInitials.find(syllable[0]) != std::string_view::npos) {
    initial = syllable.substr(0, 1);
  }
  const std::string_view final = syllable.substr(initial.size());

  std::vector<std::string> candidates;
  auto concat = [](std::string_view a, std::string_view b) { return std::string(a).append(b); };
  if (tuning_.accentKinds & 1) {
    for (const auto& [a, b] : kInitialPairs) {
      if (initial == a) {
        candidates.push_back(concat(b, final));
      } else if (initial == b) {
        candidates.push_back(concat(a, final));
      }
    }
  }
  if ((tuning_.accentKinds & 2) && (syllable == "lu" || syllable == "nu")) {
    candidates.push_back(concat(initial, "v"));
  }
  if (tuning_.accentKinds & 4) {
    for (const auto& [a, b] : kFinalPairs) {
      if (final.ends_with(a)) {
        candidates.push_back(concat(initial, final.substr(0, final.size() - a.size())).append(b));
      } else if (final.ends_with(b)) {
        candidates.push_back(concat(initial, final.substr(0, final.size() - b.size())).append(a));
      }
    }
  }
  if (tuning_.accentKinds & 8) {
    if (initial == "n") candidates.push_back(concat("l", final));
    if (initial == "l") candidates.push_back(concat("n", final));
  }

  std::erase_if(candidates, [&](const std::string& c) {
    return c == syllable || !Pinyin::segmentSyllables().contains(c);
  });
  return candidates;
}

bool Decoder::anySourceHasCodePrefix(std::string_view letters) const {
  if (models_->lexicon->hasCodePrefix(letters)) return true;
  if (user_->hasCodePrefix(letters)) return true;
  return models_->cloud && CloudLexicon::hasPrefix(models_->cloud->sortedCodes(), letters);
}

int64_t Decoder::touchAdjusted(const DecodeContext& ctx, int64_t penalty, const Hit& hit,
                               int64_t at, int64_t letters) const {
  const auto& touchHints = ctx.touchHints;
  if (!(tuning_.touchTypoDiscount > 0)) return penalty;
  if (hit.subAt < 0) return penalty;
  if (std::ssize(touchHints) != letters) return penalty;
  const int64_t p = at + hit.subAt;
  if (p < 0 || p >= letters) return penalty;
  const auto& hint = touchHints[static_cast<size_t>(p)];
  if (!hint) return penalty;
  // A hint without a usable closeness says nothing about where the touch landed.
  if (std::isnan(hint->closeness)) return penalty;
  const double closeness = hint->closeness;
  if (hint->alt.size() == 1 && static_cast<uint8_t>(hint->alt[0]) == hit.subTo) {
    const double d = std::min(std::max(closeness, 0.0), 1.0) * tuning_.touchTypoDiscount;
    return truncatedInt((1 - d) * static_cast<double>(penalty));
  }
  if (tuning_.touchCenterBelow > closeness) {
    return truncatedInt(static_cast<double>(penalty) * tuning_.touchCenterExtra);
  }
  return penalty;
}

void Decoder::addTypoEdges(DecodeContext& ctx, EngineCaches& caches,
                           std::span<const std::string> chars, int64_t from,
                           std::vector<Edge>& into, std::vector<bool>& reachable, int64_t n,
                           const std::set<int64_t>& forced) const {
  if (hasLiveTailTypos(from, n)) {
    addTailTypoEdges(ctx, caches, chars, from, into, reachable, n, forced);
  }
  addSyllableTypoEdges(ctx, caches, chars, from, into, reachable, n, forced, 0);
  addWordTypoEdges(ctx, caches, chars, from, into, reachable, n, forced, 0);
}

bool Decoder::hasLiveTailTypos(int64_t from, int64_t n) const {
  return tuning_.typoLiveTail && tuning_.typoLiveMargin >= 0 && tuning_.typoBeamReserve > 0 &&
         !tuning_.legacyMode && n - from <= tuning_.typoLiveTailSpan;
}

void Decoder::addSyllableTypoEdges(DecodeContext& ctx, EngineCaches& caches,
                                   std::span<const std::string> chars, int64_t from,
                                   std::vector<Edge>& into, std::vector<bool>& reachable, int64_t n,
                                   [[maybe_unused]] const std::set<int64_t>& forced,
                                   int64_t fromEnd) const {
  const int64_t start = from;
  VariantScratch& scratch = spanScratch();
  const auto& syllables = Pinyin::segmentSyllables();
  for (int64_t length = std::max<int64_t>(1, fromEnd - start);
       length <= std::min<int64_t>(n - start, kSyllableSpanMax); ++length) {
    if (ctx.checkCancelled()) return;
    lettersAt(chars, start, start + length, scratch.letters);
    const std::string& s = scratch.letters;
    const int64_t end = start + length;
    const bool full = syllables.contains(s);
    if (full) {
      // A whole syllable that ends the input is what the user is typing; only its accent
      // respellings are offered there (unless typos at the end are on).
      if (end == n && !tuning_.latticeTypoAtEnd &&
          !(tuning_.latticeAccents && tuning_.latticeAccentAtEnd && !accentVariants(s).empty())) {
        continue;
      }
    } else if (Pinyin::prefixes().contains(s) || end == n) {
      continue;
    }

    auto cached = caches.typoCache.find(s);
    std::vector<Hit> uncached;
    const std::vector<Hit>* list = nullptr;
    if (cached != caches.typoCache.end()) {
      list = &cached->second;
    } else {
      const auto isSyllable = [&](std::string_view v) { return syllables.contains(v); };
      neighbourVariants(s, scratch.neighbours, &scratch.substitutions, scratch.buffer, kKeepAll,
                        isSyllable);
      const auto neighbours = scratch.neighbours.ordered();
      for (size_t at = 0; at < neighbours.size(); ++at) {
        const std::string& v = neighbours[at];
        if (ctx.checkCancelled()) return;
        const Substitution substitution = scratch.substitutions[at];
        for (const Hit& hit : exactHits(ctx, caches, v, kSyllableHitLimit)) {
          if (hit.syllables.size() != 1) continue;
          Hit marked = hit;
          if (substitution.at >= 0) {
            marked.subAt = substitution.at;
            marked.subTo = substitution.to;
          }
          uncached.push_back(std::move(marked));
        }
      }
      OrderedStrings& edits = scratch.edits;
      edits.clear();
      if (tuning_.latticeEdits && !full) {
        forEachEditVariant(s, limits_.editDupOnly, scratch.buffer, [&](std::string_view v) {
          if (v != s && syllables.contains(v) && !scratch.neighbours.contains(v)) edits.insert(v);
        });
        for (const auto& v : edits.ordered()) {
          if (ctx.checkCancelled()) return;
          for (const Hit& hit : exactHits(ctx, caches, v, kSyllableHitLimit)) {
            if (hit.syllables.size() != 1) continue;
            uncached.push_back(hit);
            uncached.back().edit = true;
          }
        }
      }
      if (tuning_.latticeAccents && full) {
        for (const auto& v : accentVariants(s)) {
          if (scratch.neighbours.contains(v) || edits.contains(v)) continue;
          if (ctx.checkCancelled()) return;
          for (const Hit& hit : exactHits(ctx, caches, v, kSyllableHitLimit)) {
            if (hit.syllables.size() != 1) continue;
            uncached.push_back(hit);
            uncached.back().accent = true;
          }
        }
      }
      if (ctx.cancelled()) {
        list = &uncached;
      } else {
        list = &caches.typoCache.emplace(s, std::move(uncached)).first->second;
      }
    }
    // Forced boundaries are not consulted here: a one-syllable respelling may cross them.
    for (const Hit& hit : *list) {
      const int64_t penalty = hit.accent ? tuning_.latticeAccentPenalty
                              : hit.edit
                                  ? tuning_.latticeEditPenalty
                                  : touchAdjusted(ctx, tuning_.latticeTypoPenalty, hit, start, n);
      into.push_back(typoEdge(hit, start, end, penalty, false));
      reachable[static_cast<size_t>(end)] = true;
    }
  }
}

void Decoder::addWordTypoEdges(DecodeContext& ctx, EngineCaches& caches,
                               std::span<const std::string> chars, int64_t from,
                               std::vector<Edge>& into, std::vector<bool>& reachable, int64_t n,
                               const std::set<int64_t>& forced, int64_t fromEnd) const {
  const int64_t start = from;
  TailFindings& tail = tailFindings();
  const bool tailFresh = std::exchange(tail.engine, nullptr) == this;
  if (!tuning_.latticeTypoWords || n - start <= 2) return;
  VariantScratch& scratch = spanScratch();
  const auto startsCode = [this](std::string_view letters) {
    return anySourceHasCodePrefix(letters);
  };
  for (int64_t length = std::max<int64_t>(kWordSpanMin, fromEnd - start);
       length <= std::min<int64_t>(n - start, kWordSpanMax); ++length) {
    if (ctx.checkCancelled()) return;
    lettersAt(chars, start, start + length, scratch.letters);
    const std::string& w = scratch.letters;
    const int64_t end = start + length;

    auto cached = caches.typoWordCache.find(w);
    std::vector<Hit> uncached;
    const std::vector<Hit>* list = nullptr;
    if (cached != caches.typoWordCache.end()) {
      list = &cached->second;
    } else {
      // The tail pass asked the same of the same variants when its letters are these; the
      // edit variants only when it made them.
      const bool known =
          tailFresh && tail.withEdits == tuning_.latticeEdits && tail.cover(&ctx, start, w);
      const size_t live = known ? tail.live : longestLivePrefix(w, startsCode);
      const auto startsSomeCode = [&](std::string_view v) {
        if (pastLivePrefix(v, w, live)) return false;
        if (known && !v.starts_with(w)) return tail.startsCode.contains(v);
        return anySourceHasCodePrefix(v);
      };
      neighbourVariants(w, scratch.neighbours, &scratch.substitutions, scratch.buffer, live,
                        startsSomeCode);
      const auto neighbours = scratch.neighbours.ordered();
      for (size_t at = 0; at < neighbours.size(); ++at) {
        const std::string& v = neighbours[at];
        if (ctx.checkCancelled()) return;
        const Substitution substitution = scratch.substitutions[at];
        for (const Hit& hit : exactHits(ctx, caches, v, kWordHitLimit)) {
          if (hit.syllables.size() < 2) continue;
          Hit marked = hit;
          if (substitution.at >= 0) {
            marked.subAt = substitution.at;
            marked.subTo = substitution.to;
          }
          uncached.push_back(std::move(marked));
        }
      }

      const auto tokens = Pinyin::segment(std::string_view(w));
      const bool allFull = std::all_of(tokens.begin(), tokens.end(),
                                       [](const PinyinToken& t) { return t.isFullSyllable; });
      if (tuning_.latticeEdits &&
          (!allFull || (length < kCleanEditSpanBelow && tuning_.latticeEditsClean))) {
        OrderedStrings& edits = scratch.edits;
        edits.clear();
        forEachEditVariant(
            w, limits_.editDupOnly, scratch.buffer,
            [&](std::string_view v) {
              if (v != w && startsSomeCode(v) && !scratch.neighbours.contains(v)) edits.insert(v);
            },
            live);
        for (const auto& v : edits.ordered()) {
          if (ctx.checkCancelled()) return;
          for (const Hit& hit : exactHits(ctx, caches, v, kWordHitLimit)) {
            if (hit.syllables.size() < 2) continue;
            uncached.push_back(hit);
            uncached.back().edit = true;
          }
        }
      }

      if (tuning_.latticeAccents && tokens.size() >= 2 && tokens.size() <= 6 && allFull) {
        std::unordered_set<std::string> produced;
        for (size_t i = 0; i < tokens.size(); ++i) {
          for (const auto& accent : accentVariants(tokens[i].text)) {
            std::string c;
            for (size_t j = 0; j < tokens.size(); ++j) c += j == i ? accent : tokens[j].text;
            if (c == w || scratch.neighbours.contains(c) || !produced.insert(c).second) continue;
            if (pastLivePrefix(c, w, live) || !anySourceHasCodePrefix(c)) continue;
            if (ctx.checkCancelled()) return;
            for (const Hit& hit : exactHits(ctx, caches, c, kWordHitLimit)) {
              if (hit.syllables.size() < 2) continue;
              uncached.push_back(hit);
              uncached.back().accent = true;
            }
          }
        }
      }

      if (ctx.cancelled()) {
        list = &uncached;
      } else {
        list = &caches.typoWordCache.emplace(w, std::move(uncached)).first->second;
      }
    }

    for (const Hit& hit : *list) {
      if (!decoder::keepsForcedBoundaries(hit.syllables, start, end, forced)) continue;
      const int64_t penalty =
          hit.accent ? tuning_.latticeAccentWordPenalty
          : hit.edit ? tuning_.latticeEditWordPenalty
                     : touchAdjusted(ctx, tuning_.latticeTypoWordPenalty, hit, start, n);
      into.push_back(typoEdge(hit, start, end, penalty, false));
      reachable[static_cast<size_t>(end)] = true;
    }
  }
}

void Decoder::addTailTypoEdges(DecodeContext& ctx, EngineCaches& caches,
                               std::span<const std::string> chars, int64_t from,
                               std::vector<Edge>& into, std::vector<bool>& reachable, int64_t n,
                               const std::set<int64_t>& forced) const {
  const int64_t start = from;
  VariantScratch& scratch = tailScratch();
  TailFindings& findings = tailFindings();
  findings.engine = nullptr;
  lettersAt(chars, start, n, scratch.letters);
  const std::string& tail = scratch.letters;
  if (tail.empty()) return;

  auto cached = caches.tailTypoCache.find(tail);
  std::vector<Hit> uncached;
  const std::vector<Hit>* list = nullptr;
  if (cached != caches.tailTypoCache.end()) {
    list = &cached->second;
  } else {
    OrderedStrings& substitutions = scratch.neighbours;
    OrderedStrings& doubled = scratch.doubled;
    OrderedStrings& edits = scratch.edits;
    const size_t live = longestLivePrefix(
        tail, [this](std::string_view letters) { return anySourceHasCodePrefix(letters); });
    findings.startsCode.clear();
    // A variant that only extends the typed letters is a completion, not a correction.
    const auto correctsTail = [&](std::string_view v) {
      if (v.starts_with(tail) || pastLivePrefix(v, tail, live)) return false;
      if (!anySourceHasCodePrefix(v)) return false;
      findings.startsCode.insert(v);
      return true;
    };
    neighbourVariants(tail, substitutions, nullptr, scratch.buffer, live, correctsTail);
    doubled.clear();
    edits.clear();
    if (tuning_.latticeEdits) {
      for (size_t j = 1; j < tail.size(); ++j) {
        if (tail[j] != tail[j - 1]) continue;
        scratch.buffer.assign(tail).erase(j, 1);
        if (correctsTail(scratch.buffer)) doubled.insert(scratch.buffer);
      }
      forEachEditVariant(
          tail, limits_.editDupOnly, scratch.buffer,
          [&](std::string_view v) {
            if (correctsTail(v) && !substitutions.contains(v) && !doubled.contains(v)) {
              edits.insert(v);
            }
          },
          live);
    }
    findings.ctx = &ctx;
    findings.from = start;
    findings.letters = tail;
    findings.live = live;
    findings.withEdits = tuning_.latticeEdits;
    findings.engine = this;

    enum class Kind { substitution, doubled, edit };
    const std::pair<Kind, const OrderedStrings*> kinds[] = {
        {Kind::substitution, &substitutions}, {Kind::doubled, &doubled}, {Kind::edit, &edits}};
    for (const auto& [kind, variants] : kinds) {
      for (const auto& v : variants->ordered()) {
        if (ctx.checkCancelled()) return;
        for (const Hit& hit : exactHits(ctx, caches, v, kWordHitLimit)) {
          if (!spells(hit.syllables, v)) continue;
          Hit marked = hit;
          marked.edit = kind != Kind::substitution;
          marked.predict = kind == Kind::doubled ? 1 : 0;
          uncached.push_back(std::move(marked));
        }
      }
    }
    if (ctx.cancelled()) {
      list = &uncached;
    } else {
      list = &caches.tailTypoCache.emplace(tail, std::move(uncached)).first->second;
    }
  }

  for (const Hit& hit : *list) {
    if (!decoder::keepsForcedBoundaries(hit.syllables, start, n, forced)) continue;
    const bool word = hit.syllables.size() >= 2;
    int64_t penalty = 0;
    if (hit.predict == 1) {
      penalty = tuning_.tailDupPenalty;
    } else if (hit.edit) {
      penalty = word ? tuning_.latticeEditWordPenalty : tuning_.latticeEditPenalty;
    } else {
      penalty = word ? tuning_.latticeTypoWordPenalty : tuning_.latticeTypoPenalty;
    }
    into.push_back(typoEdge(hit, start, n, penalty, true));
    reachable[static_cast<size_t>(n)] = true;
  }
}

}  // namespace torvik
