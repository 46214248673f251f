#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "IMECore/Engine/DecoderText.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/Engine/Saturating.h"
#include "IMECore/Lexicon/Lexicon.h"
#include "IMECore/Text/Text.h"
#include "IMECore/UserLexicon/UserLexicon.h"

namespace torvik {
namespace {

// Picks shorter than this are learned whole; longer ones only through their words.
constexpr size_t kWholePickCharacters = 5;
// The longest phrase learned from the picks of one commit.
constexpr size_t kMaxCommitPhraseCharacters = 8;
// Chain phrases must stay shorter than this.
constexpr size_t kChainPhraseCharacterLimit = 7;
// How many system records of a code are searched for a homophone.
constexpr int64_t kHomophoneScan = 50;
// Characters of each side of a follow-up pair.
constexpr int64_t kFollowCharacters = 4;

}  // namespace

bool PinyinEngine::hasSameLengthHomophone(std::string_view code, size_t characters) const {
  const IndexRange range = models_->lexicon->codeRange(code, false);
  const int64_t end = range.lower + std::min(range.size(), kHomophoneScan);
  for (int64_t position = range.lower; position < end; ++position) {
    if (text::characterCount(models_->lexicon->wordView(models_->lexicon->codeRecord(position))) ==
        characters) {
      return true;
    }
  }
  return false;
}

void PinyinEngine::learnItem(const std::string& text, const std::vector<std::string>& syllables,
                             std::vector<LearnedItem>& learned, std::vector<std::string>& fresh) {
  learned.push_back({text, syllables});
  const std::string pinyin = decoder::joined(syllables, " ");
  const bool isNew = user_->usage(text, pinyin) == 0;
  const bool wasTentative = user_->isTentative(text, syllables);
  user_->learn(text, syllables);
  // The user lexicon refuses some texts (too many syllables, bytes that are not UTF-8); a word it
  // did not store must not be offered back as learned.
  const bool stored = user_->usage(text, pinyin) > 0;
  if (stored && (isNew || wasTentative) && !isSystemWord(text, syllables) &&
      text::characterCount(text) >= 2) {
    fresh.push_back(text);
  }
}

std::vector<std::string> PinyinEngine::learn(std::span<const Candidate> picks) {
  if (user_->frozen()) return {};
  std::vector<const Candidate*> learnable;
  for (const Candidate& pick : picks) {
    if (pick.learnable()) learnable.push_back(&pick);
  }

  std::vector<LearnedItem> learned;
  std::vector<std::string> fresh;
  for (const Candidate* pick : learnable) {
    if (text::characterCount(pick->text) < kWholePickCharacters) {
      learnItem(pick->text, pick->syllables, learned, fresh);
      continue;
    }
    for (const auto& segment : segmentForLearning(pick->text, pick->syllables)) {
      if (segment.syllables.size() >= 2) learnItem(segment.text, segment.syllables, learned, fresh);
    }
  }

  // The picks of one commit together, when every one of them carries its reading: an emoji or
  // English pick in between leaves no reading for the whole.
  if (learnable.size() >= 2 && learnable.size() == picks.size()) {
    std::string phrase;
    std::vector<std::string> syllables;
    for (const Candidate* pick : learnable) {
      phrase += pick->text;
      syllables.insert(syllables.end(), pick->syllables.begin(), pick->syllables.end());
    }
    const size_t characters = text::characterCount(phrase);
    if (characters <= kMaxCommitPhraseCharacters) {
      const std::string pinyin = decoder::joined(syllables, " ");
      const int64_t prior = user_->usageDetail(phrase, pinyin).count;
      const bool system = isSystemWord(phrase, syllables);
      if (!system && hasSameLengthHomophone(decoder::joined(syllables, ""), characters)) {
        // A phrase that sounds like a system word waits for a second use before it competes.
        const bool wasTentative = user_->isTentative(phrase, syllables);
        user_->learnHomophone(phrase, syllables);
        learned.push_back({phrase, syllables});
        if (prior == 1 && wasTentative) fresh.push_back(phrase);
      } else {
        learned.push_back({phrase, syllables});
        const int64_t count = user_->usageDetail(phrase, pinyin).count;
        const bool wasTentative = user_->isTentative(phrase, syllables);
        user_->learn(phrase, syllables);
        const bool stored = user_->usage(phrase, pinyin) > 0;
        if (stored && (count == 0 || wasTentative) && !system && characters >= 2) {
          fresh.push_back(phrase);
        }
      }
    }
  }

  invalidateCaches(learned);
  return fresh;
}

std::vector<std::string> PinyinEngine::learnChain(std::span<const LearningSegment> chain) {
  if (user_->frozen() || chain.size() < 2) return {};
  std::vector<LearnedItem> learned;
  std::vector<std::string> fresh;
  for (size_t i = 0; i + 1 < chain.size(); ++i) {
    for (size_t j = i + 2; j <= std::min(i + 3, chain.size()); ++j) {
      std::string phrase;
      std::vector<std::string> syllables;
      for (size_t k = i; k < j; ++k) {
        phrase += chain[k].text;
        syllables.insert(syllables.end(), chain[k].syllables.begin(), chain[k].syllables.end());
      }
      const size_t characters = text::characterCount(phrase);
      if (phrase.empty() || characters >= kChainPhraseCharacterLimit ||
          syllables.size() != characters || isSystemWord(phrase, syllables)) {
        continue;
      }
      const std::string pinyin = decoder::joined(syllables, " ");
      const int64_t prior = user_->usageDetail(phrase, pinyin).count;
      if (hasSameLengthHomophone(decoder::joined(syllables, ""), characters)) {
        const bool wasTentative = user_->isTentative(phrase, syllables);
        user_->learnHomophone(phrase, syllables);
        if (prior == 1 && wasTentative) fresh.push_back(phrase);
      } else {
        user_->learn(phrase, syllables);
        if (prior == 0 && user_->usage(phrase, pinyin) > 0) fresh.push_back(phrase);
      }
      learned.push_back({std::move(phrase), std::move(syllables)});
    }
  }
  invalidateCaches(learned);
  return fresh;
}

void PinyinEngine::learnFollow(std::string_view previous, std::string_view next) {
  user_->learnBigram(text::characterSuffix(previous, kFollowCharacters),
                     text::characterPrefix(next, kFollowCharacters));
}

std::vector<PinyinEngine::LearningSegment> PinyinEngine::segmentForLearning(
    std::string_view text, std::span<const std::string> syllables) const {
  const std::vector<std::string> chars = text::characters(text);
  const size_t n = chars.size();
  if (n == 0 || n != syllables.size()) return {};

  constexpr size_t kLongestPiece = 4;
  constexpr int64_t kUnknownCharacterScore = -20000;
  std::vector<std::optional<int64_t>> best(n + 1);
  std::vector<size_t> startOf(n + 1, 0);
  best[0] = 0;
  for (size_t from = 0; from < n; ++from) {
    if (!best[from]) continue;
    std::string piece;
    for (size_t length = 1; length <= kLongestPiece && from + length <= n; ++length) {
      piece += chars[from + length - 1];
      const IndexRange found = models_->lexicon->wordRange(piece, false);
      int64_t pieceScore = 0;
      if (!found.empty()) {
        pieceScore = models_->lexicon->weight(models_->lexicon->wordRecord(found.lower));
      } else if (length == 1) {
        pieceScore = kUnknownCharacterScore;
      } else {
        continue;
      }
      const int64_t score = saturating::sub(saturating::add(*best[from], pieceScore), wordPenalty);
      // Strictly greater: among equal splits the one whose last piece starts earliest stays.
      if (!best[from + length] || score > *best[from + length]) {
        best[from + length] = score;
        startOf[from + length] = from;
      }
    }
  }

  // Every position is reachable through single characters, so the walk back always ends at 0.
  std::vector<LearningSegment> pieces;
  for (size_t end = n; end > 0;) {
    const size_t start = startOf[end];
    LearningSegment segment;
    for (size_t i = start; i < end; ++i) {
      segment.text += chars[i];
      segment.syllables.push_back(syllables[i]);
    }
    pieces.push_back(std::move(segment));
    end = start;
  }
  return {pieces.rbegin(), pieces.rend()};
}

}  // namespace torvik
