#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/InputSession/InputSession.h"
#include "IMECore/Pinyin/Pinyin.h"
#include "IMECore/Text/Text.h"
#include "IMECore/UserLexicon/UserLexicon.h"

namespace torvik {

namespace {

// Picks at positions 0 to 4 are counted one by one, later ones together.
constexpr int64_t kCountedPickPositions = 5;

}  // namespace

std::optional<std::string> InputSession::select(int64_t index) {
  const auto& offered = result_.candidates;
  if (index < 0 || index >= static_cast<int64_t>(offered.size())) return std::nullopt;
  const auto at = static_cast<size_t>(index);

  // Passing over the candidate that memory had put first weakens that memory.
  if (index > 0 && picks_.empty() && !shuangpin_ && !wubiActive()) {
    const std::string& top = offered.front().text;
    if (offered[at].text != top) {
      std::string key = memoryKey(raw_);
      const auto preferred = engine_.user().preferredChoice(key);
      if (preferred && *preferred == top) weakenOnCommit_ = MemoryChoice{std::move(key), top};
    }
  }

  count(index < kCountedPickPositions ? "type.pick." + std::to_string(index + 1)
                                      : std::string("type.pick.6p"));

  if (picks_.empty()) {
    const Candidate& top = offered.front();
    firstOffer_ =
        FirstOffer{raw_, top.text, top.consumed >= unitCount(raw_), engine_.hasLeftContext()};
    pickIndexes_.clear();
  }
  pickIndexes_.push_back(index);

  // A copy: the re-query below replaces the list it came from.
  Candidate chosen = offered[at];
  chosen.rawConsumed = prefixUnits(raw_, chosen.consumed);
  setRaw(PinyinEngine::dropUnits(raw_, chosen.consumed));
  picks_.push_back(std::move(chosen));

  if (!raw_.empty()) {
    refresh();
    return std::nullopt;
  }

  // ---- The composition is complete ----

  std::string text = joinedTexts(picks_);

  // A sentence accepted exactly as offered first teaches nothing word by word.
  bool learnPicks = true;
  if (index == 0 && picks_.size() == 1 && picks_.front().kind == Candidate::Kind::sentence) {
    learnPicks = learnAcceptedSentence;
  }

  std::string consumed;
  for (const auto& pick : picks_) consumed += pick.rawConsumed;
  const std::string fullKey = memoryKey(consumed);

  // A correction of letters that are whole syllables as typed is no evidence that the letters
  // mean this text.
  bool skipWhole = false;
  if (std::ranges::any_of(picks_, isCorrection)) {
    const auto letters = text::characters(fullKey);
    const auto tokens = Pinyin::segment(std::span<const std::string>(letters));
    skipWhole = std::ranges::all_of(tokens, &PinyinToken::isFullSyllable);
  }

  const bool shortT9 = layout_ == Layout::pinyin9 && t9CarefulMemory &&
                       text::characterCount(text) <= 2 && engine_.hasLeftContext();

  const auto codeOf = [&](const std::string& key) {
    return shuangpin_ ? shuangpin_->convert(key).pinyin : key;
  };

  std::vector<MemoryChoice> choices;
  if (!wubiActive() && !skipWhole && !shortT9 && !engine_.memoryConflicts(text, codeOf(fullKey))) {
    choices.push_back({fullKey, text});
  }
  if (picks_.size() > 1 && !wubiActive()) {
    for (const auto& pick : picks_) {
      if (pick.kind == Candidate::Kind::emoji || pick.kind == Candidate::Kind::raw) continue;
      if (isCorrection(pick)) continue;
      std::string key = memoryKey(pick.rawConsumed);
      if (!engine_.memoryConflicts(pick.text, codeOf(key))) {
        choices.push_back({std::move(key), pick.text});
      }
    }
  }

  // A sentence is also remembered under the initials of its syllables.
  const auto characters = static_cast<int64_t>(text::characterCount(text));
  if (layout_ == Layout::pinyin26 && !shuangpin_ && !wubiActive() &&
      std::ranges::all_of(picks_, &Candidate::learnable) && characters >= sentenceMemoryMinChars &&
      characters <= kInitialsMemoryMaxChars) {
    std::string initials;
    int64_t syllables = 0;
    for (const auto& pick : picks_) {
      for (const auto& syllable : pick.syllables) {
        initials += text::characterPrefix(syllable, 1);
        ++syllables;
      }
    }
    if (syllables == characters && initials != fullKey) choices.push_back({initials, text});
  }

  std::optional<FollowPair> follow;
  if (!lastCommitted_.empty() && picks_.front().learnable()) {
    follow = FollowPair{lastCommitted_, picks_.front().text};
  }

  pendingCommits_.push_back(PendingCommit{
      .text = text,
      .picks = picks_,
      .learnPicks = learnPicks,
      .choices = std::move(choices),
      .follow = std::move(follow),
      .weaken = weakenOnCommit_,
      .at = now(),
  });

  if (!std::ranges::all_of(picks_, &Candidate::learnable)) {
    // English, emoji or symbols break the run of words: what is pending is applied at once.
    confirmPendingLearning(false);
    chain_.clear();
    chainChangedAt_.reset();
    clearCommittedContext();
    persistPendingJournal(true);
  } else {
    ChainItem item{text, {}};
    for (const auto& pick : picks_) {
      item.syllables.insert(item.syllables.end(), pick.syllables.begin(), pick.syllables.end());
    }
    chain_.push_back(std::move(item));
    if (chain_.size() > kMaxChainItems) chain_.erase(chain_.begin());
    chainChangedAt_ = now();
    clearCommittedContext();
  }

  lastCommitted_ = text;
  noteCommitForAnalytics(text);
  reset();
  persistPendingJournal(false);
  scheduleLearningTimer();
  return text;
}

std::optional<std::string> InputSession::commitFirst() {
  if (!result_.candidates.empty()) return select(0);
  if (picks_.empty()) return std::nullopt;
  std::string text = joinedTexts(picks_);
  reset();
  return text;
}

void InputSession::noteCommittedContext(std::optional<std::string> context) {
  if (chain_.empty()) return;
  committedContext_ = std::move(context);
  committedWindowUnits_.reset();
  recoveredContext_.reset();
  persistPendingJournal(false);
}

std::vector<Candidate> InputSession::associations() const {
  return engine_.associations(lastCommitted_, kAssociationLimit);
}

}  // namespace torvik
