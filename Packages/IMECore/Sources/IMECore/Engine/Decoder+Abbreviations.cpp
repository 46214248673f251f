#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "IMECore/Bigram/BigramModel.h"
#include "IMECore/Cloud/CloudLexicon.h"
#include "IMECore/Engine/Decoder.h"
#include "IMECore/Engine/DecoderText.h"
#include "IMECore/Engine/OrderedStrings.h"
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
void addSyllableCost(SpanCost& total, int64_t cost, const Decoder::TokenMatcher& matcher,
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
                                 std::span<const Decoder::TokenMatcher> matchers,
                                 int64_t predictPenalty, int64_t recordedPredict) {
  SpanCost total;
  for (size_t i = 0; i < syllables.size(); ++i) {
    const auto cost = Decoder::match(syllables[i], matchers[i]);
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

using Hit = Decoder::Hit;
using TokenMatcher = Decoder::TokenMatcher;

// The hit cache's key of a span: its tokens (cut-short ones marked '*', the input's last one
// '$') and the limit.
std::string abbrCacheKey(std::span<const PinyinToken> tokens, int64_t lastIndex, int64_t limit) {
  std::string key;
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (i > 0) key += '\'';
    key += tokens[i].text;
    if (!tokens[i].isFullSyllable) key += '*';
    if (tokens[i].start == lastIndex) key += '$';
  }
  key.append("#").append(std::to_string(limit));
  return key;
}

// Every combination of the tokens' first letters (fuzzy initials may add some), first token
// outermost, capped so that long runs of ambiguous initials stay cheap.
std::vector<std::string> initialsKeysOf(std::span<const TokenMatcher> matchers) {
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
  return initialsKeys;
}

// The records whose code starts with the letters every fitting record's code starts with: the
// syllables that must be typed exactly, up to the first one that may be longer than typed.
// Records are numbered in code order, so the fitting ones lie in one run of record numbers, and a
// record outside it is passed over without being read (the scan cap still counts it). Fuzzy
// spellings end the letters where they begin.
IndexRange leadRecordsOf(const Lexicon& lexicon, std::span<const TokenMatcher> matchers) {
  std::string lead;
  for (const auto& tokenMatcher : matchers) {
    if (tokenMatcher.variants.size() != 1) break;
    lead += tokenMatcher.variants.front();
    if (tokenMatcher.allowPrefix) break;
  }
  return lead.empty() ? IndexRange{0, lexicon.count()} : lexicon.codeRange(lead, true);
}

// The readings taken, kept per thread so that its strings' storage serves every look-up.
OrderedStrings& emptiedReadingsTaken() {
  thread_local OrderedStrings seen;
  seen.clear();
  return seen;
}

// One abbreviation look-up: the hits of every initials key from the lexicon, the cloud pack and
// the user lexicon (each reading once), then the best `limit` of them by a corpus blend.
class AbbrHitSearch {
 public:
  AbbrHitSearch(const Decoder& engine, const DecodeContext& ctx, EngineCaches& caches,
                std::vector<TokenMatcher> matchers, int64_t limit)
      : engine_(engine),
        ctx_(ctx),
        caches_(caches),
        lexicon_(engine.lexicon()),
        matchers_(std::move(matchers)),
        m_(matchers_.size()),
        limit_(limit),
        predictPenalty_(engine.searchLimits().predictPenalty),
        bonusFree_(engine.user().count() == 0) {}

  [[nodiscard]] std::span<const TokenMatcher> matchers() const { return matchers_; }

  // The hits of each initials key, in key order and within a key lexicon, cloud, then user.
  void gather(const std::vector<std::string>& initialsKeys, const IndexRange& leadRecords) {
    for (const auto& initials : initialsKeys) {
      addLexiconHits(initials, leadRecords);
      if (engine_.cloud()) addCloudHits(initials);
      addUserHits(initials);
    }
  }

  // The corpus blend only orders the hits; each keeps its own score and prediction cost, which
  // the ranking subtracts in full later. Only the first `limit` are kept: ordered as a stable
  // sort would order them, the earlier hit first among equal keys, but without sorting the
  // overscan that the cut drops.
  [[nodiscard]] std::vector<Hit> bestHits() {
    const auto table = engine_.hasWordTable() && engine_.tuning().corpusMix > 0
                           ? engine_.recordWeights()
                           : nullptr;
    // Weights read from the record table, to be remembered for the kept hits: the beam search
    // asks for them again, and the rest are dropped here.
    std::vector<std::optional<std::optional<int64_t>>> fromTable(table ? hits_.size() : 0);
    unbuilt_.resize(hits_.size());
    const std::vector<int64_t> sortKeys = orderKeys(table.get(), fromTable);
    std::vector<size_t> order(hits_.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    const size_t keep = static_cast<size_t>(std::clamp<int64_t>(limit_, 0, std::ssize(order)));
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(keep), order.end(),
                      [&](size_t a, size_t b) {
                        return sortKeys[a] != sortKeys[b] ? sortKeys[a] > sortKeys[b] : a < b;
                      });

    std::vector<Hit> kept;
    kept.reserve(keep);
    for (size_t i = 0; i < keep; ++i) {
      build(order[i]);
      Hit& hit = hits_[order[i]];
      if (!fromTable.empty() && fromTable[order[i]]) {
        engine_.rememberReadingWeight(hit.word, hit.syllables, *fromTable[order[i]]);
      }
      kept.push_back(std::move(hit));
    }
    return kept;
  }

 private:
  // The lexicon records of the key within `leadRecords`, matched in place in the mapping: most
  // records of a short key fail before any string is built. At most `abbrOverscan` × limit are
  // taken and 12000 scanned.
  void addLexiconHits(const std::string& initials, const IndexRange& leadRecords) {
    const IndexRange range = engine_.abbrRangeOf(caches_, initials);
    const int64_t acceptLimit = engine_.tuning().abbrOverscan * limit_;
    int64_t scanned = 0;
    int64_t accepted = 0;
    for (const int64_t position : range) {
      if (++scanned > kMaxScannedPerKey || accepted >= acceptLimit) break;
      const int64_t record = lexicon_.abbrRecord(position);
      if (record < leadRecords.lower || record >= leadRecords.upper) continue;
      const LexRecordView view = lexicon_.recordView(record);
      if (view.syllableLengths.size() != m_) continue;
      const auto total = recordCost(view);
      if (!total || decoder::isExcludedReading(view.code, view.word)) continue;
      if (bonusFree_) {
        // With no user words a lexicon hit's score needs no strings, and most of the overscan is
        // dropped by the cut: such a hit keeps only its scores here and gets its word and
        // syllables from the record once kept (or when the ordering needs them).
        seenKeyOf(view, readingKey_);
        if (!seen_.add(readingKey_)) continue;
        ++accepted;
        Hit& hit = hits_.emplace_back();
        hit.score = view.weight - total->cost;
        hit.predict = total->predict;
        records_.push_back(record);
        unbuilt_.resize(hits_.size());
        unbuilt_.back() = true;
        continue;
      }
      LexEntry entry = lexicon_.entry(record);
      if (!seen_.add(decoder::seenKey(entry.word, entry.syllables))) continue;
      ++accepted;
      const int64_t bonus = engine_.userBonus(ctx_, entry.word, entry.syllables);
      hits_.push_back(Hit{.word = std::move(entry.word),
                          .syllables = std::move(entry.syllables),
                          .score = entry.weight - total->cost + bonus,
                          .predict = total->predict});
      records_.push_back(record);
    }
  }

  // The match cost of a record's syllables, read in place; none when one does not fit.
  [[nodiscard]] std::optional<SpanCost> recordCost(const LexRecordView& view) const {
    SpanCost total;
    size_t at = 0;
    for (size_t i = 0; i < m_; ++i) {
      const size_t length = view.syllableLengths[i];
      const auto cost = Decoder::match(view.code.substr(at, length), matchers_[i]);
      at += length;
      if (!cost) return std::nullopt;
      addSyllableCost(total, *cost, matchers_[i], predictPenalty_, predictPenalty_);
    }
    return total;
  }

  void addCloudHits(const std::string& initials) {
    for (auto& word : engine_.cloud()->lookupAbbr(initials)) {
      if (word.syl.size() != m_) continue;
      std::string seenKey = decoder::seenKey(word.w, word.syl);
      if (seen_.contains(seenKey)) continue;
      const auto total = spanCost(word.syl, matchers_, predictPenalty_, predictPenalty_);
      if (!total) continue;
      seen_.add(seenKey);
      const int64_t bonus = engine_.userBonus(ctx_, word.w, word.syl);
      hits_.push_back(Hit{.word = std::move(word.w),
                          .syllables = std::move(word.syl),
                          .score = word.weight - total->cost + bonus,
                          .predict = total->predict});
      records_.push_back(-1);
    }
  }

  // The user's confirmed words; a completed syllable of one costs more to predict.
  void addUserHits(const std::string& initials) {
    for (auto& item : engine_.user().lookupAbbr(initials)) {
      if (item.tentative == true || seen_.contains(item.w + item.p)) continue;
      std::vector<std::string> syllables = decoder::syllablesOf(item.p);
      if (syllables.size() != m_) continue;
      const auto total = spanCost(syllables, matchers_, predictPenalty_, kUserPredictCost);
      if (!total) continue;
      seen_.add(decoder::seenKey(item.w, syllables));
      const int64_t score = engine_.userBaseWeight(item.w, item.c, decoder::joined(syllables, "")) -
                            total->cost + UserLexicon::bonus(item.c, item.t);
      hits_.push_back(Hit{.word = std::move(item.w),
                          .syllables = std::move(syllables),
                          .score = score,
                          .predict = total->predict});
      records_.push_back(-1);
    }
  }

  // Each hit's ordering key: its score blended with its corpus unigram (from the record table
  // when it has one, remembered in `fromTable`), less its prediction cost.
  [[nodiscard]] std::vector<int64_t> orderKeys(
      const RecordReadingWeights* table,
      std::vector<std::optional<std::optional<int64_t>>>& fromTable) {
    std::vector<int64_t> sortKeys(hits_.size());
    const double corpusMix = engine_.tuning().corpusMix;
    const bool blend = engine_.hasWordTable() && corpusMix > 0;
    const int64_t oov = ctx_.layout().oovPenalty(engine_.tuning());
    for (size_t i = 0; i < hits_.size(); ++i) {
      const Hit& hit = hits_[i];
      int64_t sortKey = hit.score;
      if (blend) {
        if (table) fromTable[i] = table->at(records_[i]);
        if (fromTable.empty() || !fromTable[i]) build(i);
        const auto unigram = fromTable.empty() || !fromTable[i]
                                 ? engine_.corpusUnigram(hit.word, hit.syllables, std::nullopt)
                                 : *fromTable[i];
        sortKey = unigram ? Decoder::truncatedInt(static_cast<double>(*unigram) * corpusMix +
                                                  (1 - corpusMix) * static_cast<double>(hit.score))
                          : hit.score - oov;
      }
      sortKeys[i] = sortKey - hit.predict;
    }
    return sortKeys;
  }

  // Gives a score-only lexicon hit its word and syllables.
  void build(size_t i) {
    if (!unbuilt_[i]) return;
    LexEntry entry = lexicon_.entry(records_[i]);
    hits_[i].word = std::move(entry.word);
    hits_[i].syllables = std::move(entry.syllables);
    unbuilt_[i] = false;
  }

  const Decoder& engine_;
  const DecodeContext& ctx_;
  EngineCaches& caches_;
  const Lexicon& lexicon_;
  const std::vector<TokenMatcher> matchers_;
  const size_t m_;  // syllables per hit: one per token
  const int64_t limit_;
  const int64_t predictPenalty_;
  const bool bonusFree_;  // no user words, so lexicon hits need no strings to be scored
  OrderedStrings& seen_ = emptiedReadingsTaken();
  std::vector<Hit> hits_;
  std::vector<int64_t> records_;  // the lexicon record of each hit, or -1 for cloud and user
  std::vector<bool> unbuilt_;     // a lexicon hit that has only its scores so far
  std::string readingKey_;
};

}  // namespace

Decoder::TokenMatcher Decoder::matcher(const PinyinToken& token, bool isLast) const {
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

IndexRange Decoder::abbrRangeOf(EngineCaches& caches, const std::string& initials) const {
  auto& ranges = caches.abbrRanges;
  if (const auto found = ranges.find(initials); found != ranges.end()) return found->second;
  return ranges.emplace(initials, models_->lexicon->abbrRange(initials, false)).first->second;
}

std::optional<int64_t> Decoder::match(std::string_view syllable, const TokenMatcher& matcher) {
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

const std::vector<Decoder::Hit>& Decoder::abbrHits(const DecodeContext& ctx, EngineCaches& caches,
                                                   std::span<const PinyinToken> tokens,
                                                   int64_t lastIndex, int64_t limit) const {
  std::string key = abbrCacheKey(tokens, lastIndex, limit);
  if (const auto cached = caches.abbrCache.find(key); cached != caches.abbrCache.end())
    return cached->second;

  std::vector<TokenMatcher> matchers;
  matchers.reserve(tokens.size());
  for (const auto& token : tokens) matchers.push_back(matcher(token, token.start == lastIndex));
  AbbrHitSearch search(*this, ctx, caches, std::move(matchers), limit);
  search.gather(initialsKeysOf(search.matchers()),
                leadRecordsOf(*models_->lexicon, search.matchers()));
  return caches.abbrCache.insert_or_assign(std::move(key), search.bestHits()).first->second;
}

}  // namespace torvik
