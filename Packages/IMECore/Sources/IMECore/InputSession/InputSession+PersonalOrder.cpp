#include <algorithm>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "IMECore/Cloud/CloudLexicon.h"
#include "IMECore/InputSession/InputSession.h"
#include "IMECore/Text/Text.h"
#include "IMECore/UserLexicon/UserLexicon.h"

namespace torvik {

namespace {

using Kind = Candidate::Kind;
using Candidates = std::vector<Candidate>;

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

bool isChinese(const Candidate& candidate) {
  return candidate.kind == Kind::sentence || candidate.kind == Kind::word;
}

int64_t characters(std::string_view text) {
  return static_cast<int64_t>(text::characterCount(text));
}

// Settings are plain integers: sums and differences saturate instead of wrapping.
int64_t saturatingAdd(int64_t a, int64_t b) {
  int64_t out = 0;
  if (!__builtin_add_overflow(a, b, &out)) return out;
  return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

int64_t saturatingSub(int64_t a, int64_t b) {
  int64_t out = 0;
  if (!__builtin_sub_overflow(a, b, &out)) return out;
  return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

void moveToFront(Candidates& list, size_t index) {
  if (index == 0 || index >= list.size()) return;
  std::rotate(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(index),
              list.begin() + static_cast<std::ptrdiff_t>(index) + 1);
}

// The first remembered choice with `text` under one memory key.
const UserLexicon::Choice* choiceOf(const std::vector<UserLexicon::Choice>* choices,
                                    std::string_view text) {
  if (!choices) return nullptr;
  const auto it = std::ranges::find(*choices, text, &UserLexicon::Choice::text);
  return it == choices->end() ? nullptr : &*it;
}

}  // namespace

// Every step reads the same facts, taken once before the first: the key's reading, the user's
// memory of it, and the top candidate the engine gave (kept as it was, whatever moved since).
class InputSession::PersonalOrder {
 public:
  PersonalOrder(const InputSession& session, std::string key, Candidates list)
      : session_(session),
        engine_(session.engine_),
        user_(session.engine_.user()),
        key_(std::move(key)),
        list_(std::move(list)),
        units_(unitCount(session.raw_)),
        nineKey_(session.layout_ == Layout::pinyin9),
        readingLetters_(session.shuangpin_ ? session.shuangpin_->convert(session.raw_).pinyin
                                           : key_),
        initialsOnly_(!session.shuangpin_ && units_ < 4 &&
                      std::ranges::all_of(text::characters(key_),
                                          [](const std::string& c) {
                                            return text::isLetter(c) &&
                                                   std::string_view("aeiouv").find(c) ==
                                                       std::string_view::npos;
                                          })),
        now_(session.now()),
        context_(session.engine_.hasLeftContext()),
        keyChoices_(user_.choices().get(key_)) {
    if (const auto it = std::ranges::find_if(
            list_, [&](const Candidate& c) { return isFull(c) && isChinese(c); });
        it != list_.end()) {
      top_ = *it;
    }
  }

  // The learned word with the best recency score leads, unless a rule below holds it back.
  void leadLearnedWord();
  // The choice remembered for this key leads, when it fits the reading and has been chosen
  // often enough against the engine's own first.
  void leadRememberedChoice();
  // The newest tentative word goes third.
  void placeTentativeWord();
  // Recently used nine-key candidates go second.
  void placeRecentNineKey();
  // Cached online suggestions go from the second place on.
  void placeCachedSuggestions();

  [[nodiscard]] Candidates take() { return std::move(list_); }
  [[nodiscard]] int64_t units() const { return units_; }

 private:
  [[nodiscard]] bool isFull(const Candidate& c) const { return c.consumed == units_; }
  [[nodiscard]] bool isTop(std::string_view text) const { return top_ && top_->text == text; }
  [[nodiscard]] int64_t uses(const Candidate& c) const {
    if (c.syllables.empty()) return 0;
    return user_.usageDetail(c.text, joined(c.syllables, " ")).count;
  }
  [[nodiscard]] bool isKnown(const Candidate& c) const {
    const std::string code = joined(c.syllables, "");
    if (engine_.builtinWeight(c.text, code)) return true;
    return engine_.cloud() && engine_.cloud()->weight(c.text, code).has_value();
  }
  // Undecidable readings count as matching.
  [[nodiscard]] bool readingFits(const Candidate& c) const {
    return engine_.readingMatches(c.syllables, readingLetters_).value_or(true);
  }
  [[nodiscard]] bool codeFits(const Candidate& c) const {
    return characters(joined(c.syllables, "")) <= units_;
  }
  [[nodiscard]] int64_t choiceCount(std::string_view text) const {
    const auto* choice = choiceOf(keyChoices_, text);
    return choice ? choice->c : 0;
  }
  [[nodiscard]] const Candidate* firstFullWithSyllables(std::string_view text) const {
    const auto it = std::ranges::find_if(list_, [&](const Candidate& c) {
      return isFull(c) && c.text == text && !c.syllables.empty();
    });
    return it == list_.end() ? nullptr : &*it;
  }
  [[nodiscard]] bool singleCharMayLead(const Candidate& c) const;
  [[nodiscard]] bool conflicts(const std::string& ch) const;
  [[nodiscard]] bool singleCharGuard(const std::string& ch) const;
  [[nodiscard]] bool prefCountOK(const std::string& ch) const;

  const InputSession& session_;
  SessionEngine& engine_;
  UserLexicon& user_;
  const std::string key_;
  Candidates list_;
  const int64_t units_;
  const bool nineKey_;
  const std::string readingLetters_;
  const bool initialsOnly_;
  const double now_;
  const bool context_;
  const std::vector<UserLexicon::Choice>* const keyChoices_;
  std::optional<Candidate> top_;
};

void InputSession::applyPersonalOrder() {
  if (raw_.empty()) return;
  std::string key = memoryKey(raw_);
  if (wubiActive()) {
    applyCustomPhrases(key, characters(raw_));
    return;
  }
  // Taken, not copied: nothing below reads the result until the reordered list goes back.
  PersonalOrder order(*this, key, std::move(result_.candidates));
  order.leadLearnedWord();
  order.leadRememberedChoice();
  order.placeTentativeWord();
  order.placeRecentNineKey();
  order.placeCachedSuggestions();
  result_.candidates = order.take();
  applyCustomPhrases(key, order.units());
}

bool InputSession::PersonalOrder::singleCharMayLead(const Candidate& c) const {
  if (characters(c.text) != 1) return true;
  if (context_) return false;
  if (!top_ || top_->text == c.text || characters(top_->text) != 1) return true;
  return uses(c) >= std::max<int64_t>(1, saturatingAdd(uses(*top_), uses(*top_)));
}

void InputSession::PersonalOrder::leadLearnedWord() {
  std::optional<size_t> best;
  double bestScore = 0;
  for (size_t i = 0; i < list_.size(); ++i) {
    const Candidate& c = list_[i];
    if (!isFull(c) || !isChinese(c) || c.syllables.empty() || isCorrection(c)) continue;
    if (!readingFits(c)) continue;
    if (nineKey_ && !codeFits(c)) continue;
    const auto* item = user_.items().get(UserLexicon::itemKey(c.text, joined(c.syllables, " ")));
    if (!item || item->c <= 0 || user_.isTentative(c.text, c.syllables)) continue;
    const int64_t a = item->c;
    if (a == 1 && !isTop(c.text) && isKnown(c)) continue;
    if (a < 3 && initialsOnly_ && isKnown(c)) continue;
    if (!singleCharMayLead(c)) continue;
    if (nineKey_ && session_.t9CarefulMemory && top_ && top_->text != c.text) {
      if (!(session_.t9UsagePromotion && a >= 3 &&
            saturatingAdd(uses(*top_), uses(*top_)) < a)) {
        continue;
      }
    }
    const double score = UserLexicon::recencyScore(a, item->t, now_);
    if (!best || score > bestScore) {
      best = i;
      bestScore = score;
    }
  }
  if (best) moveToFront(list_, *best);
}

bool InputSession::PersonalOrder::conflicts(const std::string& ch) const {
  bool anyFull = false;
  for (const Candidate& c : list_) {
    if (!isFull(c) || c.text != ch) continue;
    anyFull = true;
    if (!isCorrection(c) && readingFits(c)) return false;
  }
  if (anyFull) return true;
  if (engine_.memoryConflicts(ch, readingLetters_)) return true;
  return engine_.canRead(ch, readingLetters_) == std::optional<bool>(false);
}

bool InputSession::PersonalOrder::singleCharGuard(const std::string& ch) const {
  if (characters(ch) != 1) return true;
  if (context_) return false;
  const int64_t own = choiceCount(ch);
  bool others = false;
  int64_t highest = 0;
  if (keyChoices_) {
    for (const auto& choice : *keyChoices_) {
      if (choice.text == ch) continue;
      others = true;
      highest = std::max(highest, choice.c);
    }
  }
  return !others || own >= saturatingAdd(highest, highest);
}

bool InputSession::PersonalOrder::prefCountOK(const std::string& ch) const {
  const int64_t e = choiceCount(ch);
  if (!nineKey_) {
    const Candidate* c = firstFullWithSyllables(ch);
    if (c && !isKnown(*c)) return true;
    if (!c && !engine_.hasBuiltinWord(ch)) return true;
    return isTop(ch) || e >= 2;
  }
  if (session_.t9StrictMemory) return e >= 2;
  if (!session_.t9CarefulMemory || !top_ || top_->text == ch) return true;
  if (context_ && characters(ch) < 3) return false;
  if (!session_.t9PinFirst) {
    const Candidate* c = firstFullWithSyllables(ch);
    if (c && isKnown(*c)) return false;
    if (!c && engine_.hasBuiltinWord(ch)) return false;
  }
  const int64_t f = choiceCount(top_->text);
  int64_t rareExtra = 0;
  if (characters(ch) == 1 && session_.t9PinRareExtra > 0) {
    const auto topUnigram = engine_.corpusUnigram(top_->text, std::nullopt);
    const auto chUnigram = engine_.corpusUnigram(ch, std::nullopt);
    if (topUnigram && chUnigram &&
        saturatingSub(*topUnigram, *chUnigram) >= session_.t9PinRareGap) {
      rareExtra = session_.t9PinRareExtra;
    }
  }
  const int64_t margin = characters(ch) > 2 ? 1 : session_.t9PinMargin;
  return e >= saturatingAdd(saturatingAdd(f, margin), rareExtra);
}

void InputSession::PersonalOrder::leadRememberedChoice() {
  const auto preferred = user_.preferredChoice(key_);
  if (!preferred) return;
  const std::string& ch = *preferred;
  if (conflicts(ch) || !singleCharGuard(ch) || !prefCountOK(ch)) return;
  const auto full =
      std::ranges::find_if(list_, [&](const Candidate& c) { return isFull(c) && c.text == ch; });
  if (full != list_.end()) {
    moveToFront(list_, static_cast<size_t>(full - list_.begin()));
  } else {
    std::erase_if(list_, [&](const Candidate& c) { return c.text == ch; });
    list_.insert(list_.begin(), Candidate(ch, units_, {}, Kind::word, 0));
  }
}

void InputSession::PersonalOrder::placeTentativeWord() {
  const bool digitKey =
      nineKey_ && std::ranges::all_of(text::characters(key_),
                                      [](const std::string& c) { return text::isNumber(c); });
  std::string code;
  for (const char c : readingLetters_) {
    if (c != '\'') code += c;
  }
  std::vector<UserLexicon::Item> items = digitKey ? user_.lookupT9(key_) : user_.lookupCode(code);
  std::erase_if(items, [](const UserLexicon::Item& item) { return item.tentative != true; });
  std::ranges::stable_sort(
      items, [](const UserLexicon::Item& a, const UserLexicon::Item& b) { return a.t > b.t; });
  if (items.empty()) return;
  const UserLexicon::Item& item = items.front();
  Candidate tentative;
  const auto full = std::ranges::find_if(
      list_, [&](const Candidate& c) { return isFull(c) && c.text == item.w; });
  if (full != list_.end()) {
    tentative = std::move(*full);
    list_.erase(full);
  } else {
    std::vector<std::string> syllables;
    for (const auto piece : text::split(item.p, ' ', false)) {
      syllables.emplace_back(piece);
    }
    tentative = Candidate(item.w, units_, std::move(syllables), Kind::word, 0);
  }
  list_.insert(list_.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(list_.size(), 2)),
               std::move(tentative));
}

void InputSession::PersonalOrder::placeRecentNineKey() {
  const int64_t usedNext = session_.t9UsedNext;
  if (!nineKey_ || usedNext <= 0 || list_.size() < 3) return;
  struct Used {
    size_t index;
    double score;
  };
  std::vector<Used> used;
  const auto from = static_cast<size_t>(std::max<int64_t>(1, session_.t9UsedNextMinIndex));
  for (size_t i = from; i < list_.size(); ++i) {
    const Candidate& c = list_[i];
    if (!isFull(c) || !isChinese(c) || isCorrection(c)) continue;
    if (!c.syllables.empty() && !(codeFits(c) && readingFits(c))) continue;
    int64_t n = 0;
    double t = 0;
    if (const auto* choice = choiceOf(keyChoices_, c.text)) {
      n = choice->c;
      t = choice->t;
    }
    if (usedNext >= 2 && !c.syllables.empty() && isKnown(c)) {
      const auto detail = user_.usageDetail(c.text, joined(c.syllables, " "));
      if ((usedNext == 2 && detail.count > 0) || (usedNext >= 3 && detail.count > 1)) {
        n = std::max(n, detail.count);
        t = std::max(t, detail.lastUsed);
      }
    }
    if (n > 0) used.push_back({i, UserLexicon::recencyScore(n, t, now_)});
  }
  std::ranges::stable_sort(used, [](const Used& a, const Used& b) { return a.score > b.score; });
  used.resize(std::min(used.size(),
                       static_cast<size_t>(std::max<int64_t>(0, session_.t9UsedNextSlots))));
  Candidates moved;
  for (const Used& u : used) moved.push_back(list_[u.index]);
  std::vector<size_t> indexes;
  for (const Used& u : used) indexes.push_back(u.index);
  std::ranges::sort(indexes, std::greater<>());
  for (const size_t index : indexes) list_.erase(list_.begin() + static_cast<std::ptrdiff_t>(index));
  list_.insert(list_.begin() + 1, std::make_move_iterator(moved.begin()),
               std::make_move_iterator(moved.end()));
}

void InputSession::PersonalOrder::placeCachedSuggestions() {
  if (session_.layout_ != Layout::pinyin26 || session_.shuangpin_ || !session_.picks_.empty()) {
    return;
  }
  const auto hits = session_.suggestions_->cached(session_.raw_);
  if (!hits) return;
  for (auto hit = hits->rbegin(); hit != hits->rend(); ++hit) {
    // The cache was filled before the user or the cloud pack may have blocked a word.
    if (hit->text.empty() || engine_.isBlocked(hit->text)) continue;
    const size_t target = list_.empty() ? 0 : 1;
    const auto found = std::ranges::find_if(
        list_, [&](const Candidate& c) { return c.text == hit->text && isFull(c); });
    if (found == list_.end()) {
      Candidate suggestion(hit->text, units_, hit->syllables, Kind::word, 0);
      suggestion.comment = std::string(kSuggestionMark);
      list_.insert(list_.begin() + static_cast<std::ptrdiff_t>(target), std::move(suggestion));
    } else if (const auto at = static_cast<size_t>(found - list_.begin()); at > target) {
      std::rotate(list_.begin() + static_cast<std::ptrdiff_t>(target), found, found + 1);
    }
  }
}

void InputSession::applyCustomPhrases(std::string_view key, int64_t units) {
  const auto table = customPhrases_ ? customPhrases_() : nullptr;
  if (!table) return;
  const auto it = table->find(std::string(key));
  if (it == table->end()) return;
  auto& list = result_.candidates;
  const auto& phrases = it->second;
  for (auto phrase = phrases.rbegin(); phrase != phrases.rend(); ++phrase) {
    if (phrase->empty()) continue;
    std::erase_if(list, [&](const Candidate& c) { return c.text == *phrase; });
    list.insert(list.begin(), Candidate(*phrase, units, {}, Kind::symbol, 0));
  }
}

}  // namespace torvik
