#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/Engine/WordCandidateStage.h"

namespace torvik {

// Everything of its engine that the nine-key decoder reads or calls, and nothing more: the tuning,
// limits and developer switches, the language data, the left context, the caches kept between
// key presses, and the scoring and search steps the nine-key road shares with the other roads
// (the engine's Decoder answers those).
// The decoder reaches the engine only through this view (and the engine's public static helpers:
// clean(), truncatedInt(), t9Digit(), debugLog() and the character sets), so this
// list is what the nine-key road depends on.
//
// A handle, like a reference: its members are const because the view itself never changes, not
// because the engine is (the caches and the profile are written, and the shared word ranks fill
// the engine's memos). Every member forwards inline, so going through the view costs nothing.
// Ownership: borrows the engine, which must outlive it. Threads: as the engine.
//
// Include NineKeyDecoder.h or PinyinEngine.h rather than this header: the engine's header brings
// the decoder's in last, once the engine it views is complete.
class PinyinEngine::NineKeyView {
 public:
  using StepWeights = Decoder::StepWeights;
  using CharWindow = Decoder::CharWindow;

  explicit NineKeyView(PinyinEngine& engine) : engine_(engine) {}

  // ---- Tuning, limits and switches, as they stand when a query starts -------------------------

  [[nodiscard]] const EngineTuning& tuning() const { return engine_; }
  [[nodiscard]] const SearchLimits& limits() const { return engine_.limits_; }
  [[nodiscard]] const DeveloperSwitches& developer() const { return engine_.developer_; }
  // The profile to count into, null while `profOn` is off.
  [[nodiscard]] EngineProfile* profiling() const { return engine_.decoder_.profiling(); }
  // The profile itself, for the debug counts that are kept whatever `profOn` says.
  [[nodiscard]] EngineProfile& profile() const { return engine_.profile_; }

  // ---- Language data -------------------------------------------------------------------------

  [[nodiscard]] const Lexicon& lexicon() const { return *engine_.models_->lexicon; }
  [[nodiscard]] const UserLexicon& user() const { return *engine_.user_; }
  [[nodiscard]] const std::shared_ptr<const CloudLexicon>& cloud() const {
    return engine_.models_->cloud;
  }
  [[nodiscard]] const EnglishLexicon& english() const { return engine_.english(); }
  [[nodiscard]] const EmojiLexicon& emoji() const { return engine_.emoji(); }
  [[nodiscard]] const std::shared_ptr<const BigramModel>& bigram() const {
    return engine_.models_->bigram;
  }
  [[nodiscard]] const std::shared_ptr<const BigramModel>& charLM() const {
    return engine_.models_->charLM;
  }
  [[nodiscard]] const std::shared_ptr<const BigramModel>& charQuad() const {
    return engine_.models_->charQuad;
  }
  [[nodiscard]] const std::shared_ptr<const NeuralLM>& nlm() const { return engine_.models_->nlm; }

  // ---- Left context --------------------------------------------------------------------------

  [[nodiscard]] const std::vector<std::string>& contextChars() const { return engine_.ctxChars; }
  [[nodiscard]] bool hasLeftContext() const { return engine_.hasLeftContext(); }

  // ---- Caches kept between key presses -------------------------------------------------------

  [[nodiscard]] EngineCaches& caches() const { return engine_.caches_; }
  void trimCache() const { engine_.trimCache(); }
  [[nodiscard]] IndexRange abbrRangeOf(const std::string& initials) const {
    return engine_.decoder_.abbrRangeOf(engine_.caches_, initials);
  }

  // ---- Word scores shared with the other roads -----------------------------------------------

  [[nodiscard]] bool isBlocked(std::string_view word) const { return engine_.isBlocked(word); }
  [[nodiscard]] int64_t rankScore(const DecodeContext& ctx, const Edge& edge) const {
    return engine_.decoder_.rankScore(ctx, engine_.caches_, edge);
  }
  [[nodiscard]] int64_t contextScore(const DecodeContext& ctx, const Edge& edge) const {
    return engine_.decoder_.contextScore(ctx, engine_.caches_, edge);
  }
  [[nodiscard]] int64_t userBonus(const DecodeContext& ctx, std::string_view word,
                                  std::span<const std::string> syllables) const {
    return engine_.decoder_.userBonus(ctx, word, syllables);
  }
  [[nodiscard]] int64_t userBaseWeight(std::string_view word, int64_t count,
                                       std::string_view code) const {
    return engine_.decoder_.userBaseWeight(word, count, code);
  }
  [[nodiscard]] std::optional<int64_t> corpusUnigram(std::string_view word,
                                                     std::span<const std::string> syllables,
                                                     std::optional<uint32_t> hash) const {
    return engine_.decoder_.corpusUnigram(word, syllables, hash);
  }
  [[nodiscard]] std::optional<int64_t> corpusUnigram(std::string_view word,
                                                     std::optional<uint32_t> hash) const {
    return engine_.decoder_.corpusUnigram(word, hash);
  }
  [[nodiscard]] int64_t charScore(std::optional<std::string_view> p2,
                                  std::optional<std::string_view> p1, std::string_view c,
                                  const BigramModel& model) const {
    return engine_.decoder_.charScore(p2, p1, c, model);
  }
  [[nodiscard]] int64_t charScore4(std::optional<std::string_view> p3,
                                   std::optional<std::string_view> p2,
                                   std::optional<std::string_view> p1, std::string_view c,
                                   const BigramModel& model, bool forceQuad) const {
    return engine_.decoder_.charScore4(p3, p2, p1, c, model, forceQuad);
  }
  [[nodiscard]] std::vector<std::pair<double, double>> wordContinuationLogProbs(
      const NeuralLM& lm, std::string_view context, const std::vector<std::string>& words) const {
    return WordCandidateStage(engine_).wordContinuationLogProbs(lm, context, words);
  }

  // ---- Search steps shared with the other roads ----------------------------------------------

  [[nodiscard]] StepWeights stepWeights(const DecodeContext& ctx) const {
    return engine_.decoder_.stepWeights(ctx);
  }
  [[nodiscard]] Edge stepAdjustedEdge(const DecodeContext& ctx, const Edge& edge,
                                      const StepWeights& weights, uint32_t wordHash) const {
    return engine_.decoder_.stepAdjustedEdge(ctx, edge, weights, wordHash);
  }
  [[nodiscard]] CharWindow rootCharWindow() const { return engine_.decoder_.rootCharWindow(); }
  [[nodiscard]] std::optional<int64_t> chainScore(DecodeContext& ctx, const std::vector<Edge>& path,
                                                  int64_t n, const BigramModel& bigram) const {
    return NeuralRerankStage(engine_.decoder_).chainScore(ctx, path, n, bigram);
  }
  // The two ends of a decode, which the nine-key road runs with its own steps between them.
  [[nodiscard]] bool searchesBeams() const { return engine_.decoder_.searchesBeams(); }
  [[nodiscard]] bool recordsDecode(const DecodeContext& ctx) const {
    return engine_.decoder_.recordsDecode(ctx);
  }
  [[nodiscard]] std::vector<ScoredPath> beamPaths(DecodeContext& ctx,
                                                  const std::vector<std::vector<Edge>>& lattice,
                                                  int64_t n) const {
    return engine_.decoder_.beamPaths(ctx, engine_.caches_, lattice, n);
  }
  [[nodiscard]] std::vector<ScoredPath> rerankPaths(DecodeContext& ctx,
                                                    std::vector<ScoredPath> paths,
                                                    int64_t n) const {
    return engine_.decoder_.rerankPaths(ctx, engine_.caches_, std::move(paths), n);
  }
  // Keeps the decode the context recorded as the engine's last one.
  void keepRecordedDecode(DecodeContext& ctx) const { engine_.keepRecordedDecode(ctx); }
  [[nodiscard]] std::vector<ScoredPath> searchBeams(
      DecodeContext& ctx, const std::vector<std::vector<Edge>>& lattice, int64_t n,
      const std::shared_ptr<const BigramModel>& bigram, bool incremental,
      const std::optional<std::string>& memoKey, std::vector<TypoSidePath>* sidePaths) const {
    return engine_.decoder_.searchBeams(ctx, engine_.caches_, lattice, n, bigram, incremental,
                                        memoKey, sidePaths);
  }
  // The WeType readings in front of the syllable strip.
  [[nodiscard]] std::vector<T9PinyinChoice> applyWeTypeT9Choices(
      std::vector<T9PinyinChoice> choices, std::string_view raw) const {
    return engine_.applyWeTypeT9Choices(std::move(choices), raw);
  }

 private:
  PinyinEngine& engine_;
};

}  // namespace torvik
