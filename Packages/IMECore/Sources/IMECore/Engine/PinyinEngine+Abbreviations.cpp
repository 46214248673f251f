#include <algorithm>
#include <string>

#include "IMECore/Bigram/BigramModel.h"
#include "IMECore/Cloud/CloudLexicon.h"
#include "IMECore/Engine/DecoderText.h"
#include "IMECore/Engine/OrderedStrings.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/Lexicon/Lexicon.h"
#include "IMECore/Text/Text.h"
#include "IMECore/UserLexicon/UserLexicon.h"

namespace torvik {
namespace {

// Initials that the fuzzy options make interchangeable in a partial token, in table order.
struct FuzzyInitial {
  std::string_view initial;
  std::string_view other;
  int64_t option;
};
constexpr FuzzyInitial kFuzzyInitials[] = {
    {"zh", "z", FuzzyOptions::zh_z}, {"ch", "c", FuzzyOptions::ch_c},
    {"sh", "s", FuzzyOptions::sh_s}, {"n", "l", FuzzyOptions::n_l},
    {"h", "f", FuzzyOptions::h_f},   {"r", "l", FuzzyOptions::r_l},
};
constexpr std::string_view kSingleInitials = "bpmfdtnlgkhjqxrzcsyw";

constexpr int64_t kPartialCost = 1800;
constexpr int64_t kLaterVariantCost = 1500;
constexpr int64_t kUserPredictCost = 6000;
constexpr int64_t kMaxInitialsKeys = 16;
constexpr int64_t kMaxScannedPerKey = 12000;

std::string_view initialOf(std::string_view text) {
  if (text.starts_with("zh") || text.starts_with("ch") || text.starts_with("sh")) {
    return text.substr(0, 2);
  }
  if (!text.empty() && kSingleInitials.find(text[0]) != std::string_view::npos) {
    return text.substr(0, 1);
  }
  return {};
}

// The match and prediction costs of one word's syllables, summed over the span.
struct SpanCost {
  int64_t cost = 0;
  int64_t predict = 0;
};

// Splits one syllable's cost: a completed whole syllable keeps `predictPenalty` apart as the
// prediction cost (recorded as `recordedPredict`), the rest is match cost.
void addSyllableCost(SpanCost& total, int64_t cost, const PinyinEngine::TokenMatcher& matcher,
                     int64_t predictPenalty, int64_t recordedPredict) {
  if (matcher.isFull && cost >= predictPenalty) {
    total.cost += cost - predictPenalty;
    total.predict += recordedPredict;
  } else {
    total.cost += cost;
  }
}

// Matches syllables given as strings against the matchers; none when one does not fit.
std::optional<SpanCost> spanCost(std::span<const std::string> syllables,
                                 std::span<const PinyinEngine::TokenMatcher> matchers,
                                 int64_t predictPenalty, int64_t recordedPredict) {
  SpanCost total;
  for (size_t i = 0; i < syllables.size(); ++i) {
    const auto cost = PinyinEngine::match(syllables[i], matchers[i]);
    if (!cost) return std::nullopt;
    addSyllableCost(total, *cost, matchers[i], predictPenalty, recordedPredict);
  }
  return total;
}

// decoder::seenKey of the entry `view` decodes to, written into `out` without building the entry.
void seenKeyOf(const LexRecordView& view, std::string& out) {
  const auto append = [&out](std::string_view bytes) {
    if (text::isValidUtf8(bytes)) {
      out += bytes;
    } else {
      out += text::decodeLossy(bytes);
    }
  };
  out.clear();
  append(view.word);
  size_t at = 0;
  for (size_t i = 0; i < view.syllableLengths.size(); ++i) {
    if (i > 0) out += ' ';
    append(view.code.substr(at, view.syllableLengths[i]));
    at += view.syllableLengths[i];
  }
}

}  // namespace

PinyinEngine::TokenMatcher PinyinEngine::matcher(const PinyinToken& token, bool isLast) const {
  TokenMatcher m;
  m.predictPenalty = limits_.predictPenalty;
  const std::string_view text = token.text;
  if (token.isFullSyllable) {
    m.variants = Pinyin::fuzzyVariants(text, fuzzy_);
  } else {
    m.variants.emplace_back(text);
    const std::string_view initial = initialOf(text);
    const std::string_view rest = text.substr(initial.size());
    for (const auto& row : kFuzzyInitials) {
      if (!fuzzy_.contains(row.option)) continue;
      if (initial == row.initial) {
        m.variants.push_back(std::string(row.other).append(rest));
      } else if (initial == row.other) {
        m.variants.push_back(std::string(row.initial).append(rest));
      }
    }
  }
  m.allowPrefix = !token.isFullSyllable || isLast;
  m.isFull = token.isFullSyllable;
  return m;
}

IndexRange PinyinEngine::abbrRangeOf(const std::string& initials) {
  auto& ranges = caches_.abbrRanges;
  if (const auto found = ranges.find(initials); found != ranges.end()) return found->second;
  return ranges.emplace(initials, lexicon_->abbrRange(initials, false)).first->second;
}

std::optional<int64_t> PinyinEngine::match(std::string_view syllable, const TokenMatcher& matcher) {
  std::optional<int64_t> best;
  for (size_t v = 0; v < matcher.variants.size(); ++v) {
    const std::string_view variant = matcher.variants[v];
    if (variant.size() > syllable.size() || !syllable.starts_with(variant)) continue;
    int64_t cost = 0;
    if (variant.size() == syllable.size()) {
      cost = matcher.isFull ? 0 : kPartialCost;
    } else {
      if (!matcher.allowPrefix) continue;
      cost = matcher.isFull ? matcher.predictPenalty : kPartialCost;
    }
    if (v > 0) cost += kLaterVariantCost;
    if (!best || cost < *best) best = cost;
  }
  return best;
}

const std::vector<PinyinEngine::Hit>& PinyinEngine::abbrHits(const DecodeContext& ctx,
                                                             std::span<const PinyinToken> tokens,
                                                             int64_t lastIndex, int64_t limit) {
  std::string key;
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (i > 0) key += '\'';
    key += tokens[i].text;
    if (!tokens[i].isFullSyllable) key += '*';
    if (tokens[i].start == lastIndex) key += '$';
  }
  key.append("#").append(std::to_string(limit));
  if (const auto cached = caches_.abbrCache.find(key); cached != caches_.abbrCache.end())
    return cached->second;

  const size_t m = tokens.size();
  std::vector<TokenMatcher> matchers;
  matchers.reserve(m);
  for (const auto& token : tokens) matchers.push_back(matcher(token, token.start == lastIndex));

  // Every combination of the tokens' first letters (fuzzy initials may add some), first token
  // outermost, capped so that long runs of ambiguous initials stay cheap.
  std::vector<std::string> initialsKeys{std::string()};
  for (const auto& tokenMatcher : matchers) {
    std::string firsts;
    for (const auto& variant : tokenMatcher.variants) {
      if (!variant.empty() && firsts.find(variant[0]) == std::string::npos) firsts += variant[0];
    }
    std::vector<std::string> extended;
    for (const auto& old : initialsKeys) {
      for (const char first : firsts) extended.push_back(old + first);
    }
    if (std::ssize(extended) > kMaxInitialsKeys) extended.resize(kMaxInitialsKeys);
    initialsKeys = std::move(extended);
  }

  // The letters every fitting record's code starts with: the syllables that must be typed exactly,
  // up to the first one that may be longer than typed. Records are numbered in code order, so the
  // fitting ones lie in one run of record numbers, and a record outside it is passed over without
  // being read (the scan cap still counts it). Fuzzy spellings end the letters where they begin.
  std::string lead;
  for (const auto& tokenMatcher : matchers) {
    if (tokenMatcher.variants.size() != 1) break;
    lead += tokenMatcher.variants.front();
    if (tokenMatcher.allowPrefix) break;
  }
  const IndexRange leadRecords =
      lead.empty() ? IndexRange{0, lexicon_->count()} : lexicon_->codeRange(lead, true);

  std::vector<Hit> hits;
  // The lexicon record of each hit, or -1 for the cloud's and the user's.
  std::vector<int64_t> records;
  // The readings taken, kept per thread so that its strings' storage serves every look-up.
  thread_local OrderedStrings seen;
  seen.clear();
  // With no user words a lexicon hit's score needs no strings, and most of the overscan is
  // dropped by the cut below: such hits keep only their scores here and get their word and
  // syllables from the record once kept (or when the ordering needs them).
  const bool bonusFree = user_->count() == 0;
  std::vector<bool> unbuilt;
  std::string readingKey;
  const int64_t acceptLimit = abbrOverscan * limit;
  for (const auto& initials : initialsKeys) {
    const IndexRange range = abbrRangeOf(initials);
    int64_t scanned = 0;
    int64_t accepted = 0;
    for (const int64_t position : range) {
      if (++scanned > kMaxScannedPerKey || accepted >= acceptLimit) break;
      const int64_t record = lexicon_->abbrRecord(position);
      if (record < leadRecords.lower || record >= leadRecords.upper) continue;
      // Matched in place in the mapping: most records of a short key fail here, before any
      // string is built.
      const LexRecordView view = lexicon_->recordView(record);
      if (view.syllableLengths.size() != m) continue;
      SpanCost total;
      bool fits = true;
      size_t at = 0;
      for (size_t i = 0; i < m && fits; ++i) {
        const size_t length = view.syllableLengths[i];
        const auto cost = match(view.code.substr(at, length), matchers[i]);
        at += length;
        if (cost) {
          addSyllableCost(total, *cost, matchers[i], limits_.predictPenalty,
                          limits_.predictPenalty);
        } else {
          fits = false;
        }
      }
      if (!fits || decoder::isExcludedReading(view.code, view.word)) continue;
      if (bonusFree) {
        seenKeyOf(view, readingKey);
        if (!seen.add(readingKey)) continue;
        ++accepted;
        Hit& hit = hits.emplace_back();
        hit.score = view.weight - total.cost;
        hit.predict = total.predict;
        records.push_back(record);
        unbuilt.resize(hits.size());
        unbuilt.back() = true;
        continue;
      }
      LexEntry entry = lexicon_->entry(record);
      if (!seen.add(decoder::seenKey(entry.word, entry.syllables))) continue;
      ++accepted;
      const int64_t bonus = userBonus(ctx, entry.word, entry.syllables);
      hits.push_back(Hit{.word = std::move(entry.word),
                         .syllables = std::move(entry.syllables),
                         .score = entry.weight - total.cost + bonus,
                         .predict = total.predict});
      records.push_back(record);
    }

    if (cloud_) {
      for (auto& word : cloud_->lookupAbbr(initials)) {
        if (word.syl.size() != m) continue;
        std::string seenKey = decoder::seenKey(word.w, word.syl);
        if (seen.contains(seenKey)) continue;
        const auto total =
            spanCost(word.syl, matchers, limits_.predictPenalty, limits_.predictPenalty);
        if (!total) continue;
        seen.add(seenKey);
        const int64_t bonus = userBonus(ctx, word.w, word.syl);
        hits.push_back(Hit{.word = std::move(word.w),
                           .syllables = std::move(word.syl),
                           .score = word.weight - total->cost + bonus,
                           .predict = total->predict});
        records.push_back(-1);
      }
    }

    for (auto& item : user_->lookupAbbr(initials)) {
      if (item.tentative == true || seen.contains(item.w + item.p)) continue;
      std::vector<std::string> syllables = decoder::syllablesOf(item.p);
      if (syllables.size() != m) continue;
      const auto total = spanCost(syllables, matchers, limits_.predictPenalty, kUserPredictCost);
      if (!total) continue;
      seen.add(decoder::seenKey(item.w, syllables));
      const int64_t score = userBaseWeight(item.w, item.c, decoder::joined(syllables, "")) -
                            total->cost + UserLexicon::bonus(item.c, item.t);
      hits.push_back(Hit{.word = std::move(item.w),
                         .syllables = std::move(syllables),
                         .score = score,
                         .predict = total->predict});
      records.push_back(-1);
    }
  }

  // The corpus blend only orders the hits; each keeps its own score and prediction cost, which
  // the ranking subtracts in full later.
  std::vector<int64_t> sortKeys(hits.size());
  const bool blend = bigram != nullptr && corpusMix > 0;
  const int64_t oov = ctx.t9Mode ? t9OovPenalty.value_or(oovPenalty) : oovPenalty;
  const auto table = blend ? recordWeights() : nullptr;
  // Weights read from the record table, to be remembered for the kept hits: the beam search asks
  // for them again, and the rest are dropped here.
  std::vector<std::optional<std::optional<int64_t>>> fromTable(table ? hits.size() : 0);
  unbuilt.resize(hits.size());
  const auto build = [&](size_t i) {
    if (!unbuilt[i]) return;
    LexEntry entry = lexicon_->entry(records[i]);
    hits[i].word = std::move(entry.word);
    hits[i].syllables = std::move(entry.syllables);
    unbuilt[i] = false;
  };
  for (size_t i = 0; i < hits.size(); ++i) {
    const Hit& hit = hits[i];
    int64_t sortKey = hit.score;
    if (blend) {
      if (table) fromTable[i] = table->at(records[i]);
      if (fromTable.empty() || !fromTable[i]) build(i);
      const auto unigram = fromTable.empty() || !fromTable[i]
                               ? corpusUnigram(hit.word, hit.syllables, std::nullopt)
                               : *fromTable[i];
      sortKey = unigram ? truncatedInt(static_cast<double>(*unigram) * corpusMix +
                                       (1 - corpusMix) * static_cast<double>(hit.score))
                        : hit.score - oov;
    }
    sortKeys[i] = sortKey - hit.predict;
  }
  std::vector<size_t> order(hits.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Only the first `keep` are kept: ordered as a stable sort would order them, the earlier hit
  // first among equal keys, but without sorting the overscan that the cut drops.
  const size_t keep = static_cast<size_t>(std::clamp<int64_t>(limit, 0, std::ssize(order)));
  std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(keep), order.end(),
                    [&](size_t a, size_t b) {
                      return sortKeys[a] != sortKeys[b] ? sortKeys[a] > sortKeys[b] : a < b;
                    });

  std::vector<Hit> kept;
  kept.reserve(keep);
  for (size_t i = 0; i < keep; ++i) {
    build(order[i]);
    Hit& hit = hits[order[i]];
    if (!fromTable.empty() && fromTable[order[i]]) {
      rememberReadingWeight(hit.word, hit.syllables, *fromTable[order[i]]);
    }
    kept.push_back(std::move(hit));
  }
  return caches_.abbrCache.insert_or_assign(std::move(key), std::move(kept)).first->second;
}

}  // namespace torvik
