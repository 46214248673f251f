#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "IMECore/Text/Text.h"
#include "IMECore/UserLexicon/UserLexicon+Internal.h"
#include "IMECore/UserLexicon/UserLexicon.h"

namespace torvik {
namespace {

using userlexicon::hasAtMostCharacters;
using userlexicon::joinedReading;
using userlexicon::saturatingAdd;
using userlexicon::timeOrder;

constexpr double kSecondsPerDay = 86400;
constexpr double kRecencyScale = 3;
constexpr double kRecencyDays = 7;

// The latest time among a key's choices, 0 for none; NaN times are passed over.
double latestChoiceTime(const std::vector<UserLexicon::Choice>& list) {
  double latest = 0;
  bool found = false;
  for (const auto& choice : list) {
    if (std::isnan(choice.t)) continue;
    if (!found || choice.t > latest) latest = choice.t;
    found = true;
  }
  return latest;
}

}  // namespace

// ---- Words -------------------------------------------------------------------------------------

void UserLexicon::learn(std::string_view word, std::span<const std::string> syllables) {
  learnReading(word, syllables, /*homophone=*/false);
}

void UserLexicon::learnHomophone(std::string_view word, std::span<const std::string> syllables) {
  learnReading(word, syllables, /*homophone=*/true);
}

void UserLexicon::learnReading(std::string_view word, std::span<const std::string> syllables,
                               bool homophone) {
  if (frozen_ || word.empty()) return;
  if (static_cast<int64_t>(syllables.size()) > kMaxLearnedSyllables) return;
  if (!text::isValidUtf8(word)) return;
  for (const auto& syllable : syllables) {
    if (!text::isValidUtf8(syllable)) return;
  }
  if (text::characterCount(word) != syllables.size()) return;

  std::string reading = joinedReading(syllables);
  const Item* stored = items_.get(itemKey(word, reading));
  const int64_t count = saturatingAdd(stored ? stored->c : 0, 1);
  const bool tentative = homophone && count == 1;
  insert(Item{std::string(word), std::move(reading), count, now(), tentative});
  dirty_ = true;
  if (this->count() > maxItems_) evict();
}

// ---- Follow-ups --------------------------------------------------------------------------------

void UserLexicon::learnBigram(std::string_view first, std::string_view next) {
  if (frozen_ || first.empty() || next.empty()) return;
  if (!text::isValidUtf8(first) || !text::isValidUtf8(next)) return;
  if (!hasAtMostCharacters(first, kMaxPairWordCharacters) ||
      !hasAtMostCharacters(next, kMaxPairWordCharacters)) {
    return;
  }
  FollowerTable& followers = bigrams_[first];
  int64_t& seen = followers[next];
  seen = saturatingAdd(seen, 1);
  dirty_ = true;

  if (static_cast<int64_t>(followers.size()) > kMaxFollowers) {
    // The word just counted always stays; among the others the first of the least counted goes.
    auto weakest = followers.end();
    for (auto it = followers.begin(); it != followers.end(); ++it) {
      if (it->first == next) continue;
      if (weakest == followers.end() || it->second < weakest->second) weakest = it;
    }
    if (weakest != followers.end()) followers.erase(weakest);
  }
  if (static_cast<int64_t>(bigrams_.size()) > kMaxBigramFirstWords) pruneBigrams(first);
}

void UserLexicon::pruneBigrams(std::string_view keeping) {
  const auto size = static_cast<int64_t>(bigrams_.size());
  if (size <= kBigramFirstWordsKept) return;
  const int64_t excess = size - kBigramFirstWordsKept;

  struct Total {
    const std::string* word;
    int64_t total;
  };
  std::vector<Total> totals;
  totals.reserve(bigrams_.size());
  for (const auto& [word, followers] : bigrams_) {
    if (word == keeping) continue;
    int64_t total = 0;
    for (const auto& [nextWord, seen] : followers) total = saturatingAdd(total, seen);
    totals.push_back({&word, total});
  }
  std::stable_sort(totals.begin(), totals.end(),
                   [](const Total& a, const Total& b) { return a.total < b.total; });
  const auto removing = std::min<size_t>(static_cast<size_t>(excess), totals.size());
  // Copies first: erasing a first word frees the string its entry points at.
  std::vector<std::string> doomed;
  doomed.reserve(removing);
  for (size_t i = 0; i < removing; ++i) doomed.push_back(*totals[i].word);
  for (const auto& word : doomed) bigrams_.erase(word);
}

// ---- Remembered choices ------------------------------------------------------------------------

void UserLexicon::recordChoice(std::string_view key, std::string_view text) {
  if (frozen_ || key.empty() || text.empty()) return;
  if (!text::isValidUtf8(key) || !text::isValidUtf8(text)) return;
  if (!hasAtMostCharacters(key, kMaxMemoryKeyCharacters)) return;

  const double stamp = now();
  std::vector<Choice>& list = choices_[key];
  const auto match =
      std::find_if(list.begin(), list.end(), [&](const Choice& c) { return c.text == text; });
  if (match != list.end()) {
    match->c = saturatingAdd(match->c, 1);
    match->t = stamp;
  } else {
    list.push_back(Choice{std::string(text), 1, stamp});
  }
  dirty_ = true;

  if (static_cast<int64_t>(choices_.size()) > kMaxChoiceKeys) {
    struct Age {
      const std::string* key;
      double latest;
    };
    std::vector<Age> ages;
    ages.reserve(choices_.size());
    for (const auto& [memoryKey, choices] : choices_) {
      ages.push_back({&memoryKey, timeOrder(latestChoiceTime(choices))});
    }
    std::stable_sort(ages.begin(), ages.end(),
                     [](const Age& a, const Age& b) { return a.latest < b.latest; });
    std::vector<std::string> doomed;
    doomed.reserve(kChoiceKeysDroppedPerTrim);
    for (size_t i = 0; i < ages.size() && static_cast<int64_t>(i) < kChoiceKeysDroppedPerTrim;
         ++i) {
      doomed.push_back(*ages[i].key);
    }
    for (const auto& memoryKey : doomed) choices_.erase(memoryKey);
  }
}

void UserLexicon::weakenChoice(std::string_view key, std::string_view text) {
  if (frozen_) return;
  std::vector<Choice>* list = choices_.get(key);
  if (list == nullptr) return;
  const auto match =
      std::find_if(list->begin(), list->end(), [&](const Choice& c) { return c.text == text; });
  if (match == list->end()) return;
  if (match->c <= 1) {
    list->erase(match);
    if (list->empty()) choices_.erase(key);
  } else {
    match->c /= 2;
  }
  dirty_ = true;
}

void UserLexicon::forgetChoice(std::string_view key, std::string_view text) {
  std::vector<Choice>* list = choices_.get(key);
  if (list == nullptr) return;
  std::erase_if(*list, [&](const Choice& c) { return c.text == text; });
  if (list->empty()) choices_.erase(key);
  dirty_ = true;
}

void UserLexicon::forgetChoices(std::string_view text) {
  if (frozen_ || choices_.empty()) return;
  for (auto it = choices_.begin(); it != choices_.end();) {
    std::erase_if(it->second, [&](const Choice& c) { return c.text == text; });
    it = it->second.empty() ? choices_.erase(it) : std::next(it);
  }
  dirty_ = true;
}

std::optional<std::string> UserLexicon::preferredChoice(std::string_view key) const {
  const std::vector<Choice>* list = choices_.get(key);
  if (list == nullptr || list->empty()) return std::nullopt;
  const double current = now();
  const Choice* best = nullptr;
  double bestScore = 0;
  for (const auto& choice : *list) {
    const double score = recencyScore(choice.c, choice.t, current);
    if (best == nullptr || score > bestScore) {
      best = &choice;
      bestScore = score;
    }
  }
  // A future time counts as fresh; an unknown (NaN) one does not.
  const bool fresh = current - best->t < kSingleChoiceFreshSeconds;
  if ((best->c > 1 || fresh) && !blocked_.contains(best->text)) return best->text;
  return std::nullopt;
}

double UserLexicon::recencyScore(int64_t count, double lastUsed, double now) {
  double age = (now - lastUsed) / kSecondsPerDay;
  // A clock set back, or a time from elsewhere, would otherwise raise the score without bound.
  if (age < 0) age = 0;
  const double recency = std::isnan(age) ? 0 : kRecencyScale * std::exp(-age / kRecencyDays);
  return static_cast<double>(std::min(count, kChoiceCountCap)) + recency;
}

// ---- Removal and blocking ----------------------------------------------------------------------

void UserLexicon::remove(std::string_view word) {
  std::string prefix(word);
  prefix += '|';
  for (auto it = items_.begin(); it != items_.end();) {
    it = it->first.starts_with(prefix) ? items_.erase(it) : std::next(it);
  }
  rebuildIndex();
  dirty_ = true;
}

void UserLexicon::block(std::string_view word) {
  remove(word);
  blocked_.insert(std::string(word));
  dirty_ = true;
}

void UserLexicon::unblock(std::string_view word) {
  blocked_.erase(word);
  dirty_ = true;
}

void UserLexicon::removeAll() {
  items_.clear();
  byCode_.clear();
  byAbbr_.clear();
  byT9_.clear();
  bigrams_.clear();
  choices_.clear();
  blocked_.clear();
  sortedCodes_.reset();
  sortedKeys_.reset();
  sortedT9_.reset();
  dirty_ = true;
}

}  // namespace torvik
