#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Foundation/Logger.h"
#include "IMECore/Auxiliary/EmojiLexicon.h"
#include "IMECore/Candidates/CompositionResult.h"
#include "IMECore/Cloud/CloudLexicon.h"
#include "IMECore/Engine/DecoderText.h"
#include "IMECore/Engine/KeyLayout.h"
#include "IMECore/Engine/NineKeyDecoder.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/Engine/ProfileTimer.h"
#include "IMECore/Engine/Saturating.h"
#include "IMECore/English/EnglishLexicon.h"
#include "IMECore/Text/Text.h"

namespace torvik {
namespace {

// Partial words (ending before the last key) taken per end position.
constexpr int64_t kWordsPerEnd = 24;
// Typo candidates added at the end of the list.
constexpr size_t kTypoTail = 8;
// Frequency of a text the corpus does not know, for the abbreviation placement.
constexpr int64_t kUnknownFrequency = -30000;
// Entries written by the diagnostic line.
constexpr size_t kDiagnosticEntries = 25;

bool isWordKey(std::string_view unit) {
  return unit.size() == 1 && unit[0] >= '2' && unit[0] <= '9';
}

int64_t lettersOf(std::span<const std::string> syllables) {
  int64_t count = 0;
  for (const auto& s : syllables) count += decoder::letterCount(s);
  return count;
}

struct RankedEdge {
  Edge edge;
  int64_t rank = 0;
};

// The working list of one nine-key query: picked candidates and the texts among them.
struct Picked {
  std::vector<Candidate> list;
  std::set<std::string, std::less<>> seen;
};

Candidate sentenceOf(const std::vector<Edge>& path, int64_t n) {
  std::string text;
  std::vector<std::string> syllables;
  for (const auto& edge : path) {
    text += edge.word;
    syllables.insert(syllables.end(), edge.syllables.begin(), edge.syllables.end());
  }
  return {std::move(text), n, std::move(syllables), Candidate::Kind::sentence, 0};
}

Candidate wordOf(const Edge& edge, bool markTypo) {
  Candidate c(edge.word, edge.end, edge.syllables, Candidate::Kind::word, edge.score);
  if (markTypo) c.comment = "纠错";
  return c;
}

// The reading the best path gives the keys: per edge its syllables, cut to the keys the edge
// covers when they spell more (a prediction), or the edge's word when it has none.
std::vector<std::string> preeditParts(const std::vector<Edge>& best) {
  std::vector<std::string> parts;
  for (const auto& edge : best) {
    if (edge.syllables.empty()) {
      parts.push_back(edge.word);
      continue;
    }
    const int64_t span = edge.end - edge.start;
    if (lettersOf(edge.syllables) == span) {
      parts.insert(parts.end(), edge.syllables.begin(), edge.syllables.end());
      continue;
    }
    int64_t taken = 0;
    for (const auto& syllable : edge.syllables) {
      if (taken >= span) break;
      std::string piece = text::characterPrefix(syllable, span - taken);
      taken += decoder::letterCount(piece);
      parts.push_back(std::move(piece));
    }
  }
  return parts;
}

}  // namespace

// One nine-key query from its decoded paths to the finished list. The steps run in a fixed order
// and hand each other the ranked first-key words, the typo words held back for the tail and the
// picked candidates; each step is one rule of where a kind of candidate goes.
class NineKeyDecoder::T9Query {
 public:
  T9Query(NineKeyDecoder& decoder, DecodeContext& ctx, std::vector<std::string> keys,
          std::set<int64_t> forced, const std::vector<std::vector<Edge>>& lattice,
          std::vector<ScoredPath> paths)
      : decoder_(decoder),
        engine_(decoder.engine_),
        tuning_(decoder.tuning_),
        ctx_(ctx),
        keys_(std::move(keys)),
        forced_(std::move(forced)),
        n_(std::ssize(keys_)),
        lattice_(lattice),
        paths_(std::move(paths)) {
    for (const auto& key : keys_) keysText_ += key;
    if (!paths_.empty()) best_ = paths_.front().path;
  }

  CompositionResult run() {
    addWholeSentence();
    rankFirstWords();
    holdBackWeakTypos();
    addWordsWithAlternatives();
    placeAbbreviations();
    for (const auto& w : words_) {
      if (w.edge.syllables.size() == 1 && w.edge.end < n_) add(wordOf(w.edge, false));
    }
    placeEnglish();
    placeEmoji();
    for (size_t i = 0; i < std::min(kTypoTail, typoTail_.size()); ++i) {
      add(std::move(typoTail_[i]));
    }
    // As a last resort the keys themselves, so the list is never empty.
    if (picked_.list.empty()) add(Candidate(keysText_, n_, {}, Candidate::Kind::raw, 0));

    CompositionResult result;
    result.preedit = preedit();
    result.candidates = std::move(picked_.list);
    return result;
  }

 private:
  bool add(Candidate candidate) {
    if (candidate.text.empty() || engine_.isBlocked(candidate.text)) return false;
    if (!picked_.seen.insert(candidate.text).second) return false;
    picked_.list.push_back(std::move(candidate));
    return true;
  }

  // The whole-input sentence goes first when the best path is a spelled sentence; whether and
  // where the alternative sentences follow is decided here and carried out among the words.
  void addWholeSentence() {
    if (best_.size() >= 2 && decoder::isSpelled(best_)) {
      add(sentenceOf(best_, n_));
      alternativesPending_ = true;
      sentenceMade_ = true;
    } else if (best_.size() == 1) {
      alternativesPending_ = tuning_.t9AltWhenWord;
    }
    int64_t bestSyllables = 0;
    for (const auto& edge : best_) bestSyllables += std::ssize(edge.syllables);
    alternativesAfter_ = bestSyllables > 2 ? tuning_.t9AltAfterWords : tuning_.t9AltAfterWordsShort;
  }

  // Other decoded sentences close enough to the best one, once, where the words make room.
  void addAltSentences() {
    if (tuning_.t9AltSentences <= 0 || paths_.size() < 2) return;
    int64_t added = 0;
    for (size_t i = 1; i < paths_.size(); ++i) {
      if (added >= tuning_.t9AltSentences) break;
      const auto& path = paths_[i].path;
      if (saturating::sub(paths_.front().score, paths_[i].score) > tuning_.t9AltMargin) continue;
      if (path.size() < 2 || !decoder::isSpelled(path)) continue;
      if (tuning_.t9AltMinChars > 0) {
        int64_t characters = 0;
        for (const auto& edge : path) {
          characters += static_cast<int64_t>(text::characterCount(edge.word));
        }
        if (characters < tuning_.t9AltMinChars) continue;
      }
      if (add(sentenceOf(path, n_))) ++added;
    }
  }

  // The words that start at the first key, ranked by word rank and left context, then ordered
  // longest first and spread over their readings.
  void rankFirstWords() {
    if (!lattice_.empty()) {
      for (const Edge& edge : lattice_.front()) {
        if (edge.syllables.empty() || edge.sideOnly) continue;
        words_.push_back({edge, saturating::add(engine_.rankScore(ctx_, edge),
                                                engine_.contextScore(ctx_, edge))});
      }
    }
    if (tuning_.t9CtxNeural && tuning_.useContext && !engine_.contextChars().empty() &&
        !tuning_.legacyMode && tuning_.ctxNeuralWeight > 0 && engine_.nlm() &&
        !ctx_.rerankSuspended && !ctx_.deferNeuralRerank) {
      timed(engine_.profiling(), "t9CtxNeural", [&] {
        rerankWithNeuralContext();
        return 0;
      });
    }
    std::stable_sort(words_.begin(), words_.end(), [&](const RankedEdge& a, const RankedEdge& b) {
      if (a.edge.end != b.edge.end) return a.edge.end > b.edge.end;
      if (!tuning_.t9MixPredicted && a.edge.predicted != b.edge.predicted) {
        return !a.edge.predicted;
      }
      return a.rank > b.rank;
    });
    if (engine_.developer().fixDebug) logWordScores();
    if (tuning_.t9ReadingDiversity >= 1) spreadReadings();
  }

  // The neural model's view of how well each top whole-input Han word continues the left
  // context, added to its rank.
  void rerankWithNeuralContext() {
    std::vector<size_t> chosen;
    for (size_t i = 0; i < words_.size(); ++i) {
      const Edge& e = words_[i].edge;
      if (e.end == n_ && e.penalty == 0 && e.lateCost == 0 && !e.predicted &&
          CloudLexicon::isHan(e.word)) {
        chosen.push_back(i);
      }
    }
    std::stable_sort(chosen.begin(), chosen.end(),
                     [&](size_t a, size_t b) { return words_[a].rank > words_[b].rank; });
    chosen.resize(std::min<size_t>(
        chosen.size(), static_cast<size_t>(std::max<int64_t>(0, tuning_.ctxNeuralTopK))));
    if (chosen.size() < 2) return;
    std::vector<std::string> texts;
    for (const size_t i : chosen) texts.push_back(words_[i].edge.word);
    std::string context;
    for (const auto& c : engine_.contextChars()) context += c;
    const double weight = tuning_.t9CtxNeuralWeight.value_or(tuning_.ctxNeuralWeight);
    const auto probs = engine_.wordContinuationLogProbs(*engine_.nlm(), context, texts);
    for (size_t k = 0; k < chosen.size() && k < probs.size(); ++k) {
      const double gain = (probs[k].first - probs[k].second) * weight * 1000.0;
      // A model that gives no usable number leaves the word where its rank put it.
      if (!std::isfinite(gain)) continue;
      words_[chosen[k]].rank = saturating::add(words_[chosen[k]].rank, Decoder::truncatedInt(gain));
    }
  }

  // The developer's line of how the first words were scored.
  void logWordScores() const {
    std::string line = "九宫格候选打分 " + keysText_ + "：";
    for (size_t i = 0; i < std::min(kDiagnosticEntries, words_.size()); ++i) {
      const Edge& e = words_[i].edge;
      const auto unigram = engine_.corpusUnigram(e.word, e.syllables, std::nullopt).value_or(0);
      line += (i > 0 ? " " : "") + e.word + (e.predicted ? "*" : "") + "=" +
              std::to_string(words_[i].rank) + "(词库" + std::to_string(e.score) + " 语料" +
              std::to_string(unigram) + " 扣" + std::to_string(e.lateCost) + ")";
    }
    Decoder::debugLog().debug("{}", platform::Private(line));
  }

  // Keeps one reading (the sentence's included) from filling the head of the words.
  void spreadReadings() {
    std::vector<std::pair<Edge, int64_t>> items;
    items.reserve(words_.size());
    for (auto& w : words_) items.emplace_back(std::move(w.edge), w.rank);
    std::optional<std::string> lead;
    if (sentenceMade_) {
      std::vector<std::string> syllables;
      for (const auto& edge : best_) {
        syllables.insert(syllables.end(), edge.syllables.begin(), edge.syllables.end());
      }
      lead = decoder::joined(syllables, " ");
    }
    auto spread = decoder_.t9SpreadReadings(std::move(items), n_, lead);
    words_.clear();
    for (auto& [edge, rank] : spread) words_.push_back({std::move(edge), rank});
  }

  // The typo gate: a typo word may stay among the first `t9TypoKeep` typo words only when it
  // ranks near the best exact word of its length; the others wait for the tail.
  void holdBackWeakTypos() {
    std::map<int64_t, int64_t> bestExactRank;
    for (const auto& w : words_) {
      if (w.edge.penalty != 0) continue;
      auto [at, inserted] = bestExactRank.try_emplace(w.edge.end, w.rank);
      if (!inserted) at->second = std::max(at->second, w.rank);
    }
    std::vector<RankedEdge> gated;
    gated.reserve(words_.size());
    int64_t keptTypos = 0;
    for (auto& w : words_) {
      if (w.edge.penalty <= 0) {
        gated.push_back(std::move(w));
        continue;
      }
      bool stays = false;
      if (keptTypos >= tuning_.t9TypoKeep) {
        stays = false;
      } else if (best_.size() == 1 && w.edge.word == best_.front().word) {
        stays = true;
      } else {
        const auto bound = bestExactRank.find(w.edge.end);
        stays = bound == bestExactRank.end() ||
                w.rank >= saturating::sub(bound->second, tuning_.t9TypoGateMargin);
      }
      if (stays) {
        ++keptTypos;
        gated.push_back(std::move(w));
      } else {
        typoTail_.push_back(wordOf(w.edge, /*markTypo=*/true));
      }
    }
    words_ = std::move(gated);
  }

  // The words of two or more syllables (and the whole-input ones), with the alternative
  // sentences let in once the whole-input words are through; predictions and partial words are
  // capped.
  void addWordsWithAlternatives() {
    int64_t longWholeWords = 0;
    for (const auto& w : words_) {
      if (w.edge.end == n_ && !w.edge.predicted && w.edge.syllables.size() > 1) ++longWholeWords;
    }
    const int64_t predictedLimit = longWholeWords < 4 ? 10 : 4;

    int64_t wholeWords = 0;
    int64_t predictedWords = 0;
    std::map<int64_t, int64_t> perEnd;
    for (const auto& w : words_) {
      const Edge& e = w.edge;
      // Single-syllable partial words come after the abbreviations.
      if (e.syllables.size() < 2 && e.end < n_) continue;
      if (alternativesPending_ && (e.end < n_ || (e.predicted && !tuning_.t9MixPredicted) ||
                                   wholeWords >= alternativesAfter_)) {
        addAltSentences();
        alternativesPending_ = false;
      }
      if (e.end == n_ && (!e.predicted || tuning_.t9MixPredicted)) ++wholeWords;
      if (e.predicted) {
        ++predictedWords;
        if (predictedWords > predictedLimit) continue;
      }
      auto& count = perEnd[e.end];
      if (e.end < n_ && count >= kWordsPerEnd) continue;
      ++count;
      add(wordOf(e, e.penalty > 0));
    }
    if (alternativesPending_) addAltSentences();
  }

  [[nodiscard]] bool allWordKeys() const {
    return std::all_of(keys_.begin(), keys_.end(), isWordKey);
  }

  // Words whose syllable initials the keys spell, placed among the head by corpus frequency: before
  // the first head candidate the corpus knows less well than the abbreviation (less a penalty).
  void placeAbbreviations() {
    if (n_ > 4 || !allWordKeys()) return;
    const int64_t limit = n_ == 1 ? 10 : (n_ == 2 ? 6 : 4);
    const size_t window = n_ == 4 ? 12 : 8;
    const auto frequency = [&](std::string_view text) {
      return engine_.corpusUnigram(text, std::nullopt).value_or(kUnknownFrequency);
    };
    int64_t placed = 0;
    for (auto& c : decoder_.t9Abbreviations(ctx_, keys_)) {
      if (placed >= limit) break;
      if (engine_.isBlocked(c.text)) continue;
      const int64_t freq = frequency(c.text);
      if (n_ != 1 && tuning_.t9AbbrMinFreq && freq < *tuning_.t9AbbrMinFreq) continue;
      Candidate toPlace;
      if (picked_.seen.contains(c.text)) {
        const auto found = std::find_if(picked_.list.begin(), picked_.list.end(),
                                        [&](const Candidate& p) { return p.text == c.text; });
        if (found == picked_.list.end() || found - picked_.list.begin() <= 1) continue;
        toPlace = std::move(*found);
        picked_.list.erase(found);
      } else {
        picked_.seen.insert(c.text);
        toPlace = std::move(c);
      }
      const int64_t threshold = saturating::sub(freq, tuning_.t9AbbrPenalty);
      const size_t headEnd = std::min(window, picked_.list.size());
      int64_t full = 0;
      for (size_t i = 0; i < headEnd; ++i) {
        const Candidate& h = picked_.list[i];
        if (h.consumed == n_ && lettersOf(h.syllables) == n_) ++full;
      }
      const size_t start =
          static_cast<size_t>(std::max<int64_t>(1, std::min<int64_t>(full, tuning_.t9AbbrMinSlot)));
      size_t at = headEnd;
      for (size_t i = start; i < headEnd; ++i) {
        if (frequency(picked_.list[i].text) < threshold) {
          at = i;
          break;
        }
      }
      at = std::min(at, picked_.list.size());
      picked_.list.insert(picked_.list.begin() + static_cast<std::ptrdiff_t>(at),
                          std::move(toPlace));
      ++placed;
    }
  }

  // English words the keys spell, from the fifth place on.
  void placeEnglish() {
    if (n_ == 1 || !tuning_.englishMixEnabled || !forced_.empty() || !allWordKeys()) return;
    size_t position = std::min<size_t>(picked_.list.size(), 4);
    for (auto& match : engine_.english().t9Matches(keysText_, n_ < 4 ? 1 : 2)) {
      if (match.empty() || engine_.isBlocked(match)) continue;
      if (!picked_.seen.insert(match).second) continue;
      const size_t at = std::min(picked_.list.size(), position);
      picked_.list.insert(picked_.list.begin() + static_cast<std::ptrdiff_t>(at),
                          Candidate(std::move(match), n_, {}, Candidate::Kind::english, 0));
      ++position;
    }
  }

  // One emoji for the first candidate, third.
  void placeEmoji() {
    if (!tuning_.emojiEnabled || picked_.list.empty()) return;
    const std::string w = picked_.list.front().text;
    if (text::characterCount(w) <= 1 && PinyinEngine::emojiStopChars().contains(w)) return;
    const auto emojis = engine_.emoji().emojis(w);
    if (!emojis.empty() && !emojis.front().empty() && !engine_.isBlocked(emojis.front()) &&
        picked_.seen.insert(emojis.front()).second) {
      const size_t at = std::min<size_t>(2, picked_.list.size());
      picked_.list.insert(picked_.list.begin() + static_cast<std::ptrdiff_t>(at),
                          Candidate(emojis.front(), n_, {}, Candidate::Kind::emoji, 0));
    }
  }

  // The preedit: what the best candidate makes of the keys (a single key shows the first letter
  // of its first syllable), else the best path's reading.
  [[nodiscard]] std::string preedit() const {
    const auto& list = picked_.list;
    const auto isEmoji = [](const Candidate& c) { return c.kind == Candidate::Kind::emoji; };
    if (n_ == 1) {
      const auto c = std::find_if_not(list.begin(), list.end(), isEmoji);
      if (c != list.end() && c->consumed == 1 && !c->syllables.empty() &&
          decoder::letterCount(c->syllables.front()) >= 2) {
        return text::characterPrefix(c->syllables.front(), 1);
      }
    }
    const auto c = std::find_if(list.begin(), list.end(), [&](const Candidate& c) {
      return !isEmoji(c) && c.consumed == n_ && !c.syllables.empty();
    });
    if (c != list.end() && lettersOf(c->syllables) == n_) return decoder::joined(c->syllables, "'");
    return decoder::joined(preeditParts(best_), "'");
  }

  NineKeyDecoder& decoder_;
  const PinyinEngine::NineKeyView& engine_;
  const EngineTuning& tuning_;
  DecodeContext& ctx_;
  const std::vector<std::string> keys_;
  const std::set<int64_t> forced_;
  const int64_t n_;
  std::string keysText_;
  const std::vector<std::vector<Edge>>& lattice_;
  const std::vector<ScoredPath> paths_;
  std::vector<Edge> best_;

  Picked picked_;
  // The first-key words as ranked, then as gated.
  std::vector<RankedEdge> words_;
  // Typo words the gate held back, for the end of the list.
  std::vector<Candidate> typoTail_;
  bool alternativesPending_ = false;
  bool sentenceMade_ = false;
  int64_t alternativesAfter_ = 0;
};

CompositionResult NineKeyDecoder::queryT9Base(DecodeContext& ctx, std::string_view raw) {
  if (ctx.checkCancelled()) return CompositionResult::empty;
  ctx.setLayout(KeyLayout::nineKey());

  PinyinEngine::CleanInput cleaned = PinyinEngine::clean(raw);
  if (cleaned.letters.empty()) return CompositionResult::empty;
  const int64_t n = std::ssize(cleaned.letters);
  const auto lattice = timed(engine_.profiling(), "t9Lattice",
                             [&] { return t9Lattice(ctx, cleaned.letters, cleaned.forced); });
  if (ctx.checkCancelled()) return CompositionResult::empty;

  engine_.trimCache();
  ctx.t9Units = cleaned.letters;
  ctx.t9Forced = cleaned.forced;
  std::vector<ScoredPath> paths = decodeT9(ctx, lattice, n);
  engine_.keepRecordedDecode(ctx);
  return T9Query(*this, ctx, std::move(cleaned.letters), std::move(cleaned.forced), lattice,
                 std::move(paths))
      .run();
}

}  // namespace torvik
