#include <unicode/translit.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Foundation/Logger.h"
#include "IMECore/Auxiliary/GlossTable.h"
#include "IMECore/Bigram/BigramModel.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/Engine/Saturating.h"
#include "IMECore/Lexicon/Lexicon.h"
#include "IMECore/Text/Text.h"

namespace torvik {
namespace {

constexpr size_t kContextCharacters = 12;
constexpr int64_t kLongestContextWord = 6;
constexpr int64_t kUnknownContextCharacter = -20000;

// A CR LF pair is one character but ends a line just as LF does, so it cuts the context too.
bool isSentenceBreak(std::string_view character) {
  static constexpr std::string_view kBreaks[] = {"。", "！", "？", "!",  "?",   "；",
                                                 ";",  "，", ",",  "、", "：",  ":",
                                                 "\n", "…",  "~",  "～", "\r\n"};
  return std::find(std::begin(kBreaks), std::end(kBreaks), character) != std::end(kBreaks);
}

std::vector<std::string> lastCharacters(std::vector<std::string> chars) {
  if (chars.size() > kContextCharacters) {
    chars.erase(chars.begin(), chars.end() - static_cast<std::ptrdiff_t>(kContextCharacters));
  }
  return chars;
}

std::string joined(const std::vector<std::string>& chars) {
  std::string out;
  for (const auto& c : chars) out += c;
  return out;
}

}  // namespace

std::string PinyinEngine::traditionalToSimplified(std::string_view text) {
  static const std::unique_ptr<icu::Transliterator> transliterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> made(icu::Transliterator::createInstance(
        icu::UnicodeString::fromUTF8("Hant-Hans"), UTRANS_FORWARD, status));
    if (U_FAILURE(status)) made.reset();
    return made;
  }();
  if (!transliterator) return std::string(text);
  if (text.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    return std::string(text);
  }
  auto unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  {
    // ICU does not promise that one transliterator may run on two threads at once.
    static std::mutex lock;
    const std::lock_guard guard(lock);
    transliterator->transliterate(unicode);
  }
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

PinyinEngine::DebugSwitches PinyinEngine::DebugSwitches::fromEnvironment() {
  return {.beam = std::getenv("BEAMDEBUG") != nullptr,
          .rerank = std::getenv("RERANKDEBUG") != nullptr,
          .context = std::getenv("CTXDEBUG") != nullptr};
}

const platform::Logger& PinyinEngine::debugLog() {
  static const platform::Logger log("engine");
  return log;
}

void PinyinEngine::setLeftContext(std::string text) {
  if (text == leftContext_) return;
  leftContext_ = std::move(text);

  const auto all = text::characters(leftContext_);
  auto sentenceStart = all.end();
  while (sentenceStart != all.begin() && !isSentenceBreak(*(sentenceStart - 1))) --sentenceStart;

  std::vector<std::string> han;
  for (auto it = sentenceStart; it != all.end(); ++it) {
    if (text::isHan(*it)) han.push_back(*it);
  }
  han = lastCharacters(std::move(han));
  if (!han.empty() && contextToSimplified_) {
    han = lastCharacters(text::characters(contextToSimplified_(joined(han))));
  }
  ctxChars = std::move(han);
  if (ctxChars.empty()) {
    ctxLastWord.clear();
  } else {
    auto words = segmentWords(joined(ctxChars));
    ctxLastWord = words.empty() ? std::string() : std::move(words.back());
  }
  deepCorrection.reset();
}

std::vector<std::string> PinyinEngine::segmentWords(std::string_view text) const {
  const auto chars = text::characters(text);
  const auto n = static_cast<int64_t>(chars.size());
  if (n == 0) return {};
  std::vector<std::optional<int64_t>> best(static_cast<size_t>(n) + 1);
  std::vector<int64_t> from(static_cast<size_t>(n) + 1, 0);
  best[0] = 0;
  for (int64_t p = 0; p < n; ++p) {
    if (!best[static_cast<size_t>(p)]) continue;
    std::string word;
    for (int64_t e = p + 1; e <= std::min(p + kLongestContextWord, n); ++e) {
      word += chars[static_cast<size_t>(e - 1)];
      const bool single = e - p == 1;
      if (!single && models_->glossary && !models_->glossary->gloss(word)) continue;
      const IndexRange range = models_->lexicon->wordRange(word, false);
      int64_t score = 0;
      if (range.empty()) {
        if (!single) continue;
        score = kUnknownContextCharacter;
      } else {
        score = models_->lexicon->weight(models_->lexicon->wordRecord(range.lower));
      }
      const int64_t candidate =
          saturating::add(*best[static_cast<size_t>(p)], saturating::sub(score, wordPenalty));
      auto& slot = best[static_cast<size_t>(e)];
      if (!slot || *slot < candidate) {
        slot = candidate;
        from[static_cast<size_t>(e)] = p;
      }
    }
  }
  std::vector<std::string> words;
  for (int64_t e = n; e > 0;) {
    const int64_t p = from[static_cast<size_t>(e)];
    std::string word;
    for (int64_t i = p; i < e; ++i) word += chars[static_cast<size_t>(i)];
    words.push_back(std::move(word));
    e = p;
  }
  std::reverse(words.begin(), words.end());
  return words;
}

int64_t PinyinEngine::contextScore(const DecodeContext& ctx, EngineCaches& caches,
                                   const Edge& edge) const {
  const bool clean = edge.penalty == 0 && edge.lateCost == 0;
  const double startWeight = ctx.layout().sentenceStartWeight(*this);
  const bool sentenceStart =
      useContext && ctxChars.empty() && !legacyMode && startWeight > 0 && models_->charLM && clean;
  const bool hasContext = useContext && !ctxChars.empty() && !legacyMode;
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
    return PinyinEngine::truncatedInt(static_cast<double>(start - uni) * startWeight);
  }
  if (!hasContext) return 0;

  int64_t ch = 0;
  if (models_->charLM && ctxCharWeight > 0) {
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
    if (ctxWordChain && chars.size() >= 2 && models_->charTri) {
      std::string history(p1);
      history += c;
      const uint32_t second = charHash(chars[1]);
      if (const auto chain = models_->charTri->lookup(BigramModel::hash(history), second)) {
        diff += *chain - models_->charLM->charLogProb(charHash(c), second);
      }
    }
    ch = PinyinEngine::truncatedInt(static_cast<double>(diff) * ctxCharWeight);
    if (chars.size() >= 2 && ctxWordCharFloor > 0) ch = std::max(ch, -ctxWordCharFloor);
    const int64_t singleFloor = ctx.layout().contextSingleFloor(*this);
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
  if (models_->bigram && ctxBigramWeight > 0 && !ctxLastWord.empty()) {
    const int64_t raw =
        models_->bigram->bonus(BigramModel::hash(ctxLastWord), BigramModel::hash(edge.word));
    bt = PinyinEngine::truncatedInt(static_cast<double>(raw) * ctxBigramWeight);
    if (chars.size() == 1) {
      bt = std::min(bt, ctxSingleBigramCap);
    } else if (ctxWordBigramCap > 0) {
      bt = std::min(bt, ctxWordBigramCap);
    }
  }
  return saturating::add(ch, bt);
}

}  // namespace torvik
