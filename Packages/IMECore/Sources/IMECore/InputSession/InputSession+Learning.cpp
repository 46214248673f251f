#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "IMECore/InputSession/InputSession.h"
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
    committedContext_.reset();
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
  committedContext_.reset();
  persistPendingJournal(true);
  scheduleLearningTimer();
}

bool InputSession::backspaceCommitted(std::optional<std::string_view> contextBefore,
                                      std::optional<std::string_view> selectedText) {
  const bool nothingSelected = !selectedText || selectedText->empty();
  // After a replayed journal the client text of the commit is unknown unless it was recorded.
  const bool contextMatches =
      committedContext_ ? contextBefore == committedContext_ : !recoveredPending_;
  if (contextBefore && nothingSelected && !chain_.empty() && !chain_.back().text.empty() &&
      contextBefore->ends_with(chain_.back().text) && contextMatches) {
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
    persistPendingJournal(true);
    scheduleLearningTimer();
    return true;
  }

  if (contextBefore && !pendingFollows_.empty() &&
      contextBefore->ends_with(pendingFollows_.back().next)) {
    pendingFollows_.pop_back();
  }
  confirmPendingLearning(false);
  chain_.clear();
  chainChangedAt_.reset();
  committedContext_.reset();
  persistPendingJournal(true);
  scheduleLearningTimer();
  return false;
}

void InputSession::forget(int64_t index) {
  if (index < 0 || index >= static_cast<int64_t>(result_.candidates.size())) return;
  const std::string text = result_.candidates[static_cast<size_t>(index)].text;
  t9FastOffer_.reset();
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

void InputSession::persistPendingJournal(bool synchronously) { static_cast<void>(synchronously); }

void InputSession::restorePendingJournal() {}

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
