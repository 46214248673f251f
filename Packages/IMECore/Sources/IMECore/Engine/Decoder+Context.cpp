

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Foundation/Logger.h"
#include "IMECore/Bigram/BigramModel.h"
#include "IMECore/Engine/Decoder.h"
#include "IMECore/Engine/Saturating.h"
#include "IMECore/Lexicon/Lexicon.h"
#include "IMECore/Text/Text.h"

namespace torvik {

Decoder::DebugSwitches Decoder::DebugSwitches::fromEnvironment() {
  return {.beam = std::getenv("BEAMDEBUG") != nullptr,
          .rerank = std::getenv("RERANKDEBUG") != nullptr,
          .context = std::getenv("CTXDEBUG") != nullptr};
}

const platform::Logger& Decoder::debugLog() {
  static const platform::Logger log("engine");
  return log;
}

int64_t Decoder::contextScore(const DecodeContext& ctx, EngineCaches& caches,
                              const Edge& edge) const {
  const bool clean = edge.penalty == 0 && edge.lateCost == 0;
  const double startWeight = ctx.layout().sentenceStartWeight(tuning_);
  const bool sentenceStart = tuning_.useContext && ctxChars.empty() && !tuning_.legacyMode &&
                             startWeight > 0 && models_->charLM && clean;
  const bool hasContext = tuning_.useContext && !ctxChars.empty() && !tuning_.legacyMode;
  // Most words are scored with no term at all; they are not split into characters. The first
  // character is Han exactly when the word's first scalar is.
  if (!sentenceStart && (!hasContext || !clean)) return 0;
  if (edge.word.empty() || !text::isHan(edge.word)) return 0;
  const auto chars = text::characters(edge.word);
  const std::string& c = chars.front();

  if (sentenceStart && chars.size() == 1) {
    const int64_t start = charScore(std::nullopt, "^", c, *models_->charLM);
    const int64_t uni =
        models_->charLM->unigram(charHash(c)).value_or(BigramModel::kUnknownLogProb);
    return Decoder::truncatedInt(static_cast<double>(start - uni) * startWeight);
  }
  if (!hasContext) return 0;

  int64_t ch = 0;
  if (models_->charLM && tuning_.ctxCharWeight > 0) {
    const size_t k = ctxChars.size();
    const std::string_view p1 = ctxChars[k - 1];
    const std::string_view p2 = k >= 2 ? std::string_view(ctxChars[k - 2]) : "^";
    std::optional<std::string_view> p3;
    if (k >= 3) {
      p3 = ctxChars[k - 3];
    } else if (k == 2) {
      p3 = "^";
    }
    const int64_t cond = charScore4(p3, p2, p1, c, *models_->charLM, ctx.abbrHeavy);
    const int64_t uni =
        models_->charLM->unigram(charHash(c)).value_or(BigramModel::kUnknownLogProb);
    int64_t diff = cond - uni;
    if (tuning_.ctxWordChain && chars.size() >= 2 && models_->charTri) {
      std::string history(p1);
      history += c;
      const uint32_t second = charHash(chars[1]);
      if (const auto chain = models_->charTri->lookup(BigramModel::hash(history), second)) {
        diff += *chain - models_->charLM->charLogProb(charHash(c), second);
      }
    }
    ch = Decoder::truncatedInt(static_cast<double>(diff) * tuning_.ctxCharWeight);
    if (chars.size() >= 2 && tuning_.ctxWordCharFloor > 0)
      ch = std::max(ch, -tuning_.ctxWordCharFloor);
    const int64_t singleFloor = ctx.layout().contextSingleFloor(tuning_);
    if (chars.size() == 1 && singleFloor >= 1) ch = std::max(ch, -singleFloor);
    if (ctxDebug()) {
      const int64_t rawBigram =
          models_->bigram
              ? models_->bigram->bonus(BigramModel::hash(ctxLastWord), BigramModel::hash(edge.word))
              : 0;
      std::string line = "ctx " + edge.word;
      for (const auto& [name, value] :
           {std::pair{" cond ", cond}, std::pair{" uni ", uni}, std::pair{" diff ", diff},
            std::pair{" char ", ch}, std::pair{" rank ", rankScore(ctx, caches, edge)},
            std::pair{" bigram ", rawBigram}}) {
        line.append(name).append(std::to_string(value));
      }
      debugLog().debug("{}", platform::Private(line));
    }
  }

  int64_t bt = 0;
  if (models_->bigram && tuning_.ctxBigramWeight > 0 && !ctxLastWord.empty()) {
    const int64_t raw =
        models_->bigram->bonus(BigramModel::hash(ctxLastWord), BigramModel::hash(edge.word));
    bt = Decoder::truncatedInt(static_cast<double>(raw) * tuning_.ctxBigramWeight);
    if (chars.size() == 1) {
      bt = std::min(bt, tuning_.ctxSingleBigramCap);
    } else if (tuning_.ctxWordBigramCap > 0) {
      bt = std::min(bt, tuning_.ctxWordBigramCap);
    }
  }
  return saturating::add(ch, bt);
}

}  // namespace torvik
