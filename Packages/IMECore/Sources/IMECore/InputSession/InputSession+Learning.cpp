#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "IMECore/InputSession/InputSession.h"
#include "IMECore/InputSession/PendingJournal.h"
#include "IMECore/Text/Text.h"
#include "IMECore/UserLexicon/UserLexicon.h"

namespace torvik {

namespace {

template <typename Words>
void append(std::vector<std::string>& into, Words&& words) {
  into.insert(into.end(), std::make_move_iterator(words.begin()),
              std::make_move_iterator(words.end()));
}

}  // namespace

std::optional<double> InputSession::nextPendingLearningDelay() const {
  std::optional<double> latest;
  const auto consider = [&](double at) { latest = latest ? std::max(*latest, at) : at; };
  for (const auto& commit : pendingCommits_) consider(commit.at);
  for (const auto& follow : pendingFollows_) consider(follow.at);
  if (chain_.size() > 1 && chainChangedAt_) consider(*chainChangedAt_);
  if (!latest) return std::nullopt;
  const double delay = *latest + kLearningDelay - now();
  // A stamp ahead of the clock (the clock was set back) must not hold learning back any longer
  // than the delay itself; an unreadable stamp counts as matured.
  if (!(delay > 0)) return 0.0;
  return std::min(delay, kLearningDelay);
}

void InputSession::confirmPendingLearning(bool matureOnly) {
  const bool chainLearnable = chain_.size() >= 2 && chainChangedAt_.has_value();
  if (pendingCommits_.empty() && pendingFollows_.empty() && !chainLearnable) return;

  UserLexicon& user = engine_.user();
  // This learning already reached the lexicon (replayed from a journal that had been applied).
  if (pendingRevision_ && pendingRevision_ == user.appliedPendingRevision()) {
    pendingCommits_.clear();
    pendingFollows_.clear();
    chain_.clear();
    chainChangedAt_.reset();
    return;
  }

  if (matureOnly) {
    clampFutureStamps();
    const auto delay = nextPendingLearningDelay();
    if (delay && *delay > 0) return;
  }

  const auto learnFollow = [&](std::string_view previous, std::string_view next) {
    user.learnBigram(text::characterSuffix(previous, kFollowCharacters),
                     text::characterPrefix(next, kFollowCharacters));
  };
  for (const auto& commit : pendingCommits_) {
    if (commit.weaken) user.weakenChoice(commit.weaken->key, commit.weaken->text);
    if (commit.learnPicks) append(newWords_, engine_.learn(commit.picks));
    for (const auto& choice : commit.choices) user.recordChoice(choice.key, choice.text);
    if (commit.follow) learnFollow(commit.follow->previous, commit.follow->next);
  }
  for (const auto& follow : pendingFollows_) learnFollow(follow.previous, follow.next);
  pendingCommits_.clear();
  pendingFollows_.clear();

  // A chain of one commit waits for the next commit to make a phrase with.
  if (chain_.size() >= 2 && chainChangedAt_) {
    append(newWords_, engine_.learnChain(chain_));
    chain_.clear();
    chainChangedAt_.reset();
    clearCommittedContext();
  }

  if (pendingRevision_) {
    user.setAppliedPendingRevision(pendingRevision_);
    user.setDirty(true);
  }
  user.save(true);
  // Queued behind the save, so the journal goes only once a lexicon file holding its learning
  // has been written.
  user.clearPending(pendingRevision_.value_or(""));
  pendingRevision_.reset();
}

void InputSession::endChain(bool learn) {
  if (learn) {
    confirmPendingLearning(false);
  } else {
    pendingCommits_.clear();
    pendingFollows_.clear();
  }
  chain_.clear();
  chainChangedAt_.reset();
  clearCommittedContext();
  persistPendingJournal(true);
  scheduleLearningTimer();
}

bool InputSession::endsWithCommit(std::string_view context, std::string_view committed) const {
  if (context.ends_with(committed)) return true;
  return insertedForm_ && context.ends_with(insertedForm_(committed));
}

bool InputSession::matchesCommittedContext(std::string_view context) const {
  if (context == *committedContext_) return true;
  // Deep in a document the client answers with a fixed number of units before the caret, so
  // after the Backspace has deleted a character the window reaches one character further back.
  // A text longer than the window seen at the withdrawal cannot be that window slid back.
  return committedWindowUnits_ && context.size() > committedContext_->size() &&
         context.ends_with(*committedContext_) &&
         text::utf16Length(context) <= *committedWindowUnits_;
}

bool InputSession::backspaceCommitted(std::optional<std::string_view> contextBefore,
                                      std::optional<std::string_view> selectedText) {
  const bool nothingSelected = !selectedText || selectedText->empty();
  // After a replayed journal the client text of the commit is unknown unless it was recorded.
  bool contextMatches = !recoveredPending_;
  if (committedContext_) {
    contextMatches = contextBefore && matchesCommittedContext(*contextBefore);
  } else if (recoveredContext_) {
    contextMatches = contextBefore && recoveredContext_->matches(*contextBefore);
  }
  if (contextBefore && nothingSelected && !chain_.empty() && !chain_.back().text.empty() &&
      endsWithCommit(*contextBefore, chain_.back().text) && contextMatches) {
    const ChainItem last = std::move(chain_.back());
    chain_.pop_back();
    const auto characters = text::characters(last.text);
    ChainItem shorter{last.text.substr(0, last.text.size() - characters.back().size()),
                      last.syllables};
    if (!shorter.syllables.empty()) shorter.syllables.pop_back();
    if (!shorter.text.empty()) chain_.push_back(std::move(shorter));

    if (!pendingCommits_.empty() && pendingCommits_.back().text == last.text) {
      pendingCommits_.pop_back();
    }
    lastCommitted_ = chain_.empty() ? std::string() : chain_.back().text;
    chainChangedAt_ = chain_.empty() ? std::nullopt : std::optional<double>(now());
    const auto before = text::characters(*contextBefore);
    std::string remaining(*contextBefore);
    if (!before.empty()) remaining.resize(remaining.size() - before.back().size());
    committedContext_ = std::move(remaining);
    committedWindowUnits_ = text::utf16Length(*contextBefore);
    recoveredContext_.reset();
    persistPendingJournal(true);
    scheduleLearningTimer();
    return true;
  }

  if (contextBefore && !pendingFollows_.empty() &&
      endsWithCommit(*contextBefore, pendingFollows_.back().next)) {
    pendingFollows_.pop_back();
  }
  confirmPendingLearning(false);
  chain_.clear();
  chainChangedAt_.reset();
  clearCommittedContext();
  persistPendingJournal(true);
  scheduleLearningTimer();
  return false;
}

void InputSession::forget(int64_t index) {
  if (index < 0 || index >= static_cast<int64_t>(result_.candidates.size())) return;
  const std::string text = result_.candidates[static_cast<size_t>(index)].text;
  t9FastOffer_.reset();
  // A remembered result could still show the forgotten word where memory had put it.
  prefixResults_.clear();
  UserLexicon& user = engine_.user();
  user.forgetChoice(memoryKey(raw_), text);
  user.remove(text);
  engine_.clearCache();
  refresh();
}

void InputSession::stageFollow(std::string_view previous, std::string_view next) {
  pendingFollows_.push_back(PendingFollow{std::string(previous), std::string(next), now()});
  persistPendingJournal(false);
  scheduleLearningTimer();
}

std::vector<std::string> InputSession::takeNewlyLearnedWords() {
  std::vector<std::string> words;
  std::set<std::string, std::less<>> seen;
  for (auto& word : newWords_) {
    if (seen.insert(word).second) words.push_back(std::move(word));
  }
  newWords_.clear();
  std::ranges::stable_sort(words, std::greater<>(),
                           [](const std::string& word) { return text::characterCount(word); });
  return words;
}

void InputSession::undoLearnedWord(std::string_view word) {
  UserLexicon& user = engine_.user();
  user.remove(word);
  user.forgetChoices(word);
  engine_.clearCache();
  user.save(true);
  std::erase(newWords_, word);
}

// ---- Journal and timer -------------------------------------------------------------------------

void InputSession::clearCommittedContext() {
  committedContext_.reset();
  committedWindowUnits_.reset();
  recoveredContext_.reset();
}

void InputSession::persistPendingJournal(bool synchronously) {
  UserLexicon& user = engine_.user();
  if (user.frozen()) return;
  if (pendingCommits_.empty() && pendingFollows_.empty() && chain_.empty()) {
    if (pendingRevision_) user.clearPending(*pendingRevision_);
    pendingRevision_.reset();
    return;
  }

  PendingJournal journal;
  journal.revision = PendingJournal::makeRevision();
  journal.changedAt = now();
  for (const auto& commit : pendingCommits_) {
    StoredCommit stored{.text = commit.text,
                        .picks = commit.picks,
                        .learnPicks = commit.learnPicks,
                        .choices = {},
                        .follow = std::nullopt,
                        .weaken = std::nullopt,
                        .at = commit.at};
    for (const auto& choice : commit.choices) stored.choices.push_back({choice.key, choice.text});
    if (commit.follow) stored.follow = StoredPair{commit.follow->previous, commit.follow->next};
    if (commit.weaken) stored.weaken = StoredPair{commit.weaken->key, commit.weaken->text};
    journal.commits.push_back(std::move(stored));
  }
  for (const auto& follow : pendingFollows_) {
    journal.follows.push_back({follow.previous, follow.next});
    journal.followTimes.push_back(follow.at);
  }
  for (const auto& item : chain_) {
    std::string syllables;
    for (const auto& syllable : item.syllables) {
      if (!syllables.empty()) syllables += ' ';
      syllables += syllable;
    }
    journal.chain.push_back({item.text, std::move(syllables)});
  }
  journal.chainChangedAt = chainChangedAt_;
  if (committedContext_) {
    journal.committedContextFingerprint = ContextFingerprint::of(*committedContext_);
  } else {
    journal.committedContextFingerprint = recoveredContext_;
  }

  auto bytes = journal.encoded();
  // The revision changes only with a record that is handed over, so the revision that later
  // confirmation records as applied is never one that no journal carries.
  if (!bytes) return;
  pendingRevision_ = std::move(journal.revision);
  user.writePending(std::move(*bytes), synchronously);
}

void InputSession::restorePendingJournal() {
  UserLexicon& user = engine_.user();
  // Confirming while frozen learns nothing yet records the revision as applied, which would
  // drop the journal's learning for good; a session made after the thaw replays it instead.
  if (user.frozen() || user.pendingRecoveryClaimed()) return;
  user.setPendingRecoveryClaimed(true);

  const auto bytes = user.readPending();
  if (!bytes) return;
  auto journal = PendingJournal::decode(*bytes);
  if (!journal) return;
  if (user.appliedPendingRevision() == journal->revision) {
    user.clearPending(journal->revision);
    return;
  }

  pendingRevision_ = journal->revision;
  recoveredPending_ = true;
  for (auto& stored : journal->commits) {
    PendingCommit commit{.text = std::move(stored.text),
                         .picks = std::move(stored.picks),
                         .learnPicks = stored.learnPicks,
                         .choices = {},
                         .follow = std::nullopt,
                         .weaken = std::nullopt,
                         .at = stored.at};
    for (auto& choice : stored.choices) {
      commit.choices.push_back({std::move(choice.first), std::move(choice.second)});
    }
    if (stored.follow) {
      commit.follow = FollowPair{std::move(stored.follow->first), std::move(stored.follow->second)};
    }
    if (stored.weaken) {
      commit.weaken =
          MemoryChoice{std::move(stored.weaken->first), std::move(stored.weaken->second)};
    }
    pendingCommits_.push_back(std::move(commit));
  }
  // A follow pair without a time (or a time without a pair) is dropped.
  const size_t follows = std::min(journal->follows.size(), journal->followTimes.size());
  for (size_t i = 0; i < follows; ++i) {
    pendingFollows_.push_back({std::move(journal->follows[i].first),
                               std::move(journal->follows[i].second), journal->followTimes[i]});
  }
  for (auto& pair : journal->chain) {
    ChainItem item{std::move(pair.first), {}};
    for (auto& syllable : text::split(pair.second, ' ', false)) {
      if (!syllable.empty()) item.syllables.emplace_back(syllable);
    }
    chain_.push_back(std::move(item));
  }
  chainChangedAt_ = journal->chainChangedAt;
  committedContext_ = std::move(journal->committedContext);
  if (!committedContext_) recoveredContext_ = std::move(journal->committedContextFingerprint);

  if (!chain_.empty()) {
    lastCommitted_ = chain_.back().text;
  } else if (!pendingCommits_.empty()) {
    lastCommitted_ = pendingCommits_.back().text;
  }

  confirmPendingLearning(true);
  scheduleLearningTimer();
}

void InputSession::scheduleLearningTimer() {
  learningTimer_.cancel();
  learningTimer_ = {};
  clampFutureStamps();
  const auto delay = nextPendingLearningDelay();
  if (!delay) return;
  learningTimer_ =
      platform::mainQueue().asyncAfter(*delay, [this, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.expired()) return;
        onLearningTimer();
      });
}

void InputSession::onLearningTimer() {
  confirmPendingLearning(true);
  scheduleLearningTimer();
}

void InputSession::clampFutureStamps() {
  const double current = now();
  for (auto& commit : pendingCommits_) commit.at = std::min(commit.at, current);
  for (auto& follow : pendingFollows_) follow.at = std::min(follow.at, current);
  if (chainChangedAt_) chainChangedAt_ = std::min(*chainChangedAt_, current);
}

}  // namespace torvik
