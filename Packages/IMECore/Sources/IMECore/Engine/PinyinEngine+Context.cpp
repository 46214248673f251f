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

}  // namespace torvik
