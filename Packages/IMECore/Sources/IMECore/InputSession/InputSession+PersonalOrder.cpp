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

void InputSession::applyPersonalOrder() {
  if (raw_.empty()) return;
  const std::string key = memoryKey(raw_);
  if (wubiActive()) {
    applyCustomPhrases(key, characters(raw_));
    return;
  }

  UserLexicon& user = engine_.user();
  // Taken, not copied: nothing below reads the result until the reordered list goes back.
  Candidates list = std::move(result_.candidates);
  const int64_t units = unitCount(raw_);
  const bool nineKey = layout_ == Layout::pinyin9;
  const std::string readingLetters = shuangpin_ ? shuangpin_->convert(raw_).pinyin : key;
  const bool initialsOnly = [&] {
    if (shuangpin_ || units >= 4) return false;
    return std::ranges::all_of(text::characters(key), [](const std::string& c) {
      return text::isLetter(c) && std::string_view("aeiouv").find(c) == std::string_view::npos;
    });
  }();
  const double now = this->now();
  const bool context = engine_.hasLeftContext();
  const auto* keyChoices = user.choices().get(key);

  const auto isFull = [&](const Candidate& c) { return c.consumed == units; };
  std::optional<Candidate> top;
  if (const auto it =
          std::ranges::find_if(list, [&](const Candidate& c) { return isFull(c) && isChinese(c); });
      it != list.end()) {
    top = *it;
  }
  const auto isTop = [&](std::string_view text) { return top && top->text == text; };

  const auto uses = [&](const Candidate& c) -> int64_t {
    if (c.syllables.empty()) return 0;
    return user.usageDetail(c.text, joined(c.syllables, " ")).count;
  };
  const auto isKnown = [&](const Candidate& c) {
    const std::string code = joined(c.syllables, "");
    if (engine_.builtinWeight(c.text, code)) return true;
    return engine_.cloud() && engine_.cloud()->weight(c.text, code).has_value();
  };
  // Undecidable readings count as matching.
  const auto readingFits = [&](const Candidate& c) {
    return engine_.readingMatches(c.syllables, readingLetters).value_or(true);
  };
  const auto codeFits = [&](const Candidate& c) {
    return characters(joined(c.syllables, "")) <= units;
  };

  // ---- Phase 1: the best learned word leads ----

  const auto singleCharMayLead = [&](const Candidate& c) {
    if (characters(c.text) != 1) return true;
    if (context) return false;
    if (!top || top->text == c.text || characters(top->text) != 1) return true;
    return uses(c) >= std::max<int64_t>(1, saturatingAdd(uses(*top), uses(*top)));
  };

  std::optional<size_t> best;
  double bestScore = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    const Candidate& c = list[i];
    if (!isFull(c) || !isChinese(c) || c.syllables.empty() || isCorrection(c)) continue;
    if (!readingFits(c)) continue;
    if (nineKey && !codeFits(c)) continue;
    const auto* item = user.items().get(UserLexicon::itemKey(c.text, joined(c.syllables, " ")));
    if (!item || item->c <= 0 || user.isTentative(c.text, c.syllables)) continue;
    const int64_t a = item->c;
    if (a == 1 && !isTop(c.text) && isKnown(c)) continue;
    if (a < 3 && initialsOnly && isKnown(c)) continue;
    if (!singleCharMayLead(c)) continue;
    if (nineKey && t9CarefulMemory && top && top->text != c.text) {
      if (!(t9UsagePromotion && a >= 3 && saturatingAdd(uses(*top), uses(*top)) < a)) continue;
    }
    const double score = UserLexicon::recencyScore(a, item->t, now);
    if (!best || score > bestScore) {
      best = i;
      bestScore = score;
    }
  }
  if (best) moveToFront(list, *best);

  // ---- Phase 2: the remembered choice leads ----

  const auto firstFullWithSyllables = [&](std::string_view text) -> const Candidate* {
    const auto it = std::ranges::find_if(list, [&](const Candidate& c) {
      return isFull(c) && c.text == text && !c.syllables.empty();
    });
    return it == list.end() ? nullptr : &*it;
  };
  const auto choiceCount = [&](std::string_view text) -> int64_t {
    const auto* choice = choiceOf(keyChoices, text);
    return choice ? choice->c : 0;
  };

  const auto conflicts = [&](const std::string& ch) {
    bool anyFull = false;
    for (const Candidate& c : list) {
      if (!isFull(c) || c.text != ch) continue;
      anyFull = true;
      if (!isCorrection(c) && readingFits(c)) return false;
    }
    if (anyFull) return true;
    if (engine_.memoryConflicts(ch, readingLetters)) return true;
    return engine_.canRead(ch, readingLetters) == std::optional<bool>(false);
  };

  const auto singleCharGuard = [&](const std::string& ch) {
    if (characters(ch) != 1) return true;
    if (context) return false;
    const int64_t own = choiceCount(ch);
    bool others = false;
    int64_t highest = 0;
    if (keyChoices) {
      for (const auto& choice : *keyChoices) {
        if (choice.text == ch) continue;
        others = true;
        highest = std::max(highest, choice.c);
      }
    }
    return !others || own >= saturatingAdd(highest, highest);
  };

  const auto prefCountOK = [&](const std::string& ch) {
    const int64_t e = choiceCount(ch);
    if (!nineKey) {
      const Candidate* c = firstFullWithSyllables(ch);
      if (c && !isKnown(*c)) return true;
      if (!c && !engine_.hasBuiltinWord(ch)) return true;
      return isTop(ch) || e >= 2;
    }
    if (t9StrictMemory) return e >= 2;
    if (!t9CarefulMemory || !top || top->text == ch) return true;
    if (context && characters(ch) < 3) return false;
    if (!t9PinFirst) {
      const Candidate* c = firstFullWithSyllables(ch);
      if (c && isKnown(*c)) return false;
      if (!c && engine_.hasBuiltinWord(ch)) return false;
    }
    const int64_t f = choiceCount(top->text);
    int64_t rareExtra = 0;
    if (characters(ch) == 1 && t9PinRareExtra > 0) {
      const auto topUnigram = engine_.corpusUnigram(top->text, std::nullopt);
      const auto chUnigram = engine_.corpusUnigram(ch, std::nullopt);
      if (topUnigram && chUnigram && saturatingSub(*topUnigram, *chUnigram) >= t9PinRareGap) {
        rareExtra = t9PinRareExtra;
      }
    }
    const int64_t margin = characters(ch) > 2 ? 1 : t9PinMargin;
    return e >= saturatingAdd(saturatingAdd(f, margin), rareExtra);
  };

  if (const auto preferred = user.preferredChoice(key)) {
    const std::string& ch = *preferred;
    if (!conflicts(ch) && singleCharGuard(ch) && prefCountOK(ch)) {
      const auto full =
          std::ranges::find_if(list, [&](const Candidate& c) { return isFull(c) && c.text == ch; });
      if (full != list.end()) {
        moveToFront(list, static_cast<size_t>(full - list.begin()));
      } else {
        std::erase_if(list, [&](const Candidate& c) { return c.text == ch; });
        list.insert(list.begin(), Candidate(ch, units, {}, Kind::word, 0));
      }
    }
  }

  // ---- Phase 3: the newest tentative word goes third ----

  {
    const bool digitKey =
        nineKey && std::ranges::all_of(text::characters(key),
                                       [](const std::string& c) { return text::isNumber(c); });
    std::string code;
    for (const char c : readingLetters) {
      if (c != '\'') code += c;
    }
    std::vector<UserLexicon::Item> items = digitKey ? user.lookupT9(key) : user.lookupCode(code);
    std::erase_if(items, [](const UserLexicon::Item& item) { return item.tentative != true; });
    std::ranges::stable_sort(
        items, [](const UserLexicon::Item& a, const UserLexicon::Item& b) { return a.t > b.t; });
    if (!items.empty()) {
      const UserLexicon::Item& item = items.front();
      Candidate tentative;
      const auto full = std::ranges::find_if(
          list, [&](const Candidate& c) { return isFull(c) && c.text == item.w; });
      if (full != list.end()) {
        tentative = std::move(*full);
        list.erase(full);
      } else {
        std::vector<std::string> syllables;
        for (const auto piece : text::split(item.p, ' ', false)) {
          syllables.emplace_back(piece);
        }
        tentative = Candidate(item.w, units, std::move(syllables), Kind::word, 0);
      }
      list.insert(list.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(list.size(), 2)),
                  std::move(tentative));
    }
  }

  // ---- Phase 4: recently used nine-key candidates go second ----

  if (nineKey && t9UsedNext > 0 && list.size() >= 3) {
    struct Used {
      size_t index;
      double score;
    };
    std::vector<Used> used;
    const auto from = static_cast<size_t>(std::max<int64_t>(1, t9UsedNextMinIndex));
    for (size_t i = from; i < list.size(); ++i) {
      const Candidate& c = list[i];
      if (!isFull(c) || !isChinese(c) || isCorrection(c)) continue;
      if (!c.syllables.empty() && !(codeFits(c) && readingFits(c))) continue;
      int64_t n = 0;
      double t = 0;
      if (const auto* choice = choiceOf(keyChoices, c.text)) {
        n = choice->c;
        t = choice->t;
      }
      if (t9UsedNext >= 2 && !c.syllables.empty() && isKnown(c)) {
        const auto detail = user.usageDetail(c.text, joined(c.syllables, " "));
        if ((t9UsedNext == 2 && detail.count > 0) || (t9UsedNext >= 3 && detail.count > 1)) {
          n = std::max(n, detail.count);
          t = std::max(t, detail.lastUsed);
        }
      }
      if (n > 0) used.push_back({i, UserLexicon::recencyScore(n, t, now)});
    }
    std::ranges::stable_sort(used, [](const Used& a, const Used& b) { return a.score > b.score; });
    used.resize(std::min(used.size(), static_cast<size_t>(std::max<int64_t>(0, t9UsedNextSlots))));
    Candidates moved;
    for (const Used& u : used) moved.push_back(list[u.index]);
    std::vector<size_t> indexes;
    for (const Used& u : used) indexes.push_back(u.index);
    std::ranges::sort(indexes, std::greater<>());
    for (const size_t index : indexes)
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
    list.insert(list.begin() + 1, std::make_move_iterator(moved.begin()),
                std::make_move_iterator(moved.end()));
  }

  // ---- Phase 5: cached online suggestions from the second place on ----

  if (layout_ == Layout::pinyin26 && !shuangpin_ && picks_.empty()) {
    if (const auto hits = suggestions_->cached(raw_)) {
      for (auto hit = hits->rbegin(); hit != hits->rend(); ++hit) {
        // The cache was filled before the user or the cloud pack may have blocked a word.
        if (hit->text.empty() || engine_.isBlocked(hit->text)) continue;
        const size_t target = list.empty() ? 0 : 1;
        const auto found = std::ranges::find_if(
            list, [&](const Candidate& c) { return c.text == hit->text && isFull(c); });
        if (found == list.end()) {
          Candidate suggestion(hit->text, units, hit->syllables, Kind::word, 0);
          suggestion.comment = std::string(kSuggestionMark);
          list.insert(list.begin() + static_cast<std::ptrdiff_t>(target), std::move(suggestion));
        } else if (const auto at = static_cast<size_t>(found - list.begin()); at > target) {
          std::rotate(list.begin() + static_cast<std::ptrdiff_t>(target), found, found + 1);
        }
      }
    }
  }

  result_.candidates = std::move(list);
  applyCustomPhrases(key, units);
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
