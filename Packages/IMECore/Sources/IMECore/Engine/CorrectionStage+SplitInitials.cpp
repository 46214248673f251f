#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "IMECore/Engine/CorrectionStage.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/Engine/Saturating.h"
#include "IMECore/Text/Text.h"

namespace torvik {
namespace {

constexpr int64_t kMinLetters = 2;
constexpr int64_t kMaxLetters = 10;
constexpr int64_t kMaxPairLetters = 3;

bool isRetroflex(std::string_view text) { return text == "zh" || text == "ch" || text == "sh"; }

bool isVowelLetter(char c) { return std::string_view("aeiouv").find(c) != std::string_view::npos; }

// A whole syllable that, read as a bare vowel or a short initial + vowel, could as well be the
// initial of a syllable starting with that vowel: a, e, o, da, me, bo; not ao or zhe.
bool isOpenToken(const PinyinToken& token) {
  if (!token.isFullSyllable || token.text.empty()) return false;
  const char last = token.text.back();
  if (last != 'a' && last != 'e' && last != 'o') return false;
  if (token.text.size() == 1) return true;
  return token.text.size() == 2 && !isVowelLetter(token.text.front());
}

std::string joinedTexts(const std::vector<PinyinToken>& tokens, bool splitRetroflex) {
  std::string out;
  for (const auto& token : tokens) {
    if (!out.empty()) out += '\'';
    if (splitRetroflex && isRetroflex(token.text)) {
      out += token.text.substr(0, 1) + "'" + token.text.substr(1);
    } else {
      out += token.text;
    }
  }
  return out;
}

}  // namespace

SplitInitialsFinding PinyinEngine::splitInitialsAlternative(DecodeContext& ctx,
                                                            std::string_view input,
                                                            const CompositionResult& over) {
  return CorrectionStage(*this).splitInitialsAlternative(ctx, input, over);
}

SplitInitialsFinding CorrectionStage::splitInitialsAlternative(DecodeContext& ctx,
                                                               std::string_view input,
                                                               const CompositionResult& over) {
  SplitInitialsFinding found;
  if (tuning_.legacyMode) return found;
  const auto characters = text::characters(input);
  const auto c = std::ssize(characters);
  if (c < kMinLetters || c > kMaxLetters || input.find('\'') != std::string_view::npos) {
    return found;
  }

  const auto tokens = Pinyin::segment(characters);
  const auto count = std::ssize(tokens);
  const auto weak = std::count_if(tokens.begin(), tokens.end(),
                                  [](const PinyinToken& t) { return !t.isFullSyllable; });
  const bool retroflex = std::all_of(tokens.begin(), tokens.end(),
                                     [](const PinyinToken& t) { return isVowelFree(t.text); }) &&
                         std::any_of(tokens.begin(), tokens.end(),
                                     [](const PinyinToken& t) { return isRetroflex(t.text); });
  const bool pair = tuning_.splitVowelPairs && c <= kMaxPairLetters && count == 2 &&
                    text::characterCount(tokens[0].text) == 1 && !tokens[1].isFullSyllable;

  const bool vowelSplit =
      tuning_.splitVowelInitials && (pair || (c >= 3 && weak >= tuning_.vowelSplitMinWeak)) &&
      2 * weak >= count && std::any_of(tokens.begin(), tokens.end(), isOpenToken) &&
      std::all_of(tokens.begin(), tokens.end(),
                  [](const PinyinToken& t) { return !t.isFullSyllable || isOpenToken(t); });

  std::string queryText;
  if (vowelSplit) {
    if (pair) {
      queryText = joinedTexts(tokens, false);
    } else {
      for (const auto& character : characters) {
        if (!queryText.empty()) queryText += '\'';
        queryText += character;
      }
    }
  } else if (retroflex) {
    queryText = joinedTexts(tokens, true);
  } else {
    return found;
  }

  DecodeContext split = ctx.nested();
  split.vowelAsInitial = vowelSplit;
  const CompositionResult forced = correctionQuery(split, queryText);
  found.queried = true;

  if (pair) {
    const int64_t keep = saturating::add(tuning_.vowelPairExtraCount, 1);
    for (const auto& candidate : forced.candidates) {
      if (std::ssize(found.vowelPairExtras) >= keep) break;
      if (candidate.kind == Candidate::Kind::word && candidate.consumed == c) {
        found.vowelPairExtras.push_back(candidate);
      }
    }
  }

  if (!forced.bestScore) return found;
  const auto alt = std::find_if(
      forced.candidates.begin(), forced.candidates.end(), [&](const Candidate& candidate) {
        return candidate.consumed == c && (candidate.kind == Candidate::Kind::sentence ||
                                           (vowelSplit && candidate.kind == Candidate::Kind::word));
      });
  if (alt == forced.candidates.end()) return found;

  if (!over.bestScore) {
    found.alternative = *alt;
    return found;
  }
  int64_t origLength = 0;
  for (const auto& candidate : over.candidates) {
    if (candidate.consumed == c) {
      origLength = static_cast<int64_t>(text::characterCount(candidate.text));
      break;
    }
  }
  const int64_t altLength = static_cast<int64_t>(text::characterCount(alt->text));
  const int64_t credit = saturating::mul(altLength - origLength, tuning_.splitInitialBonus);
  if (*over.bestScore < saturating::add(*forced.bestScore, credit)) found.alternative = *alt;
  return found;
}

}  // namespace torvik
