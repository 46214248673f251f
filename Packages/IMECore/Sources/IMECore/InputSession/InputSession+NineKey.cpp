#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "IMECore/InputSession/InputSession.h"
#include "IMECore/Pinyin/Pinyin.h"
#include "IMECore/Text/Text.h"

namespace torvik {

namespace {

using Kind = Candidate::Kind;

bool isChinese(const Candidate& candidate) {
  return candidate.kind == Kind::sentence || candidate.kind == Kind::word;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

void moveToFront(std::vector<Candidate>& list, size_t index) {
  if (index == 0 || index >= list.size()) return;
  std::rotate(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(index),
              list.begin() + static_cast<std::ptrdiff_t>(index) + 1);
}

}  // namespace

// ---- Nine-key engine calls
// -----------------------------------------------------------------------

void InputSession::applyNineKeyWeTypeOrders() {
  engine_.applyWeTypeT9Order(result_, raw_);
  t9Choices_ = engine_.applyWeTypeT9Choices(std::move(t9Choices_), raw_);
}

bool InputSession::hasWeTypeT9Entry() const { return engine_.weTypeT9Entry(raw_).has_value(); }

// ---- Typing-fix hold
// -------------------------------------------------------------------------------

void InputSession::holdTypingFix() {
  auto& list = result_.candidates;
  if (engine_.tuning().typingFixHold < 1 || !deferNeuralRerank || layout_ == Layout::pinyin9) {
    return;
  }
  if (list.empty() || !isCorrection(list.front())) return;

  // Segmented lower-cased, as the pinyin tables spell syllables.
  const auto letters = text::characters(memoryKey(raw_));
  const auto tokens = Pinyin::segment(std::span<const std::string>(letters));
  if (engine_.tuning().typingFixHold == 1) {
    // A correction is held back only while the last syllable is still being typed.
    if (tokens.empty() || tokens.back().isFullSyllable) return;
  } else if (engine_.tuning().typingFixHold == 3) {
    if (!std::ranges::all_of(tokens, &PinyinToken::isFullSyllable)) return;
  }
  const auto plain = std::ranges::find_if(
      list, [](const Candidate& c) { return !isCorrection(c) && isChinese(c); });
  if (plain != list.end()) moveToFront(list, static_cast<size_t>(plain - list.begin()));
}

// ---- Fast offer
// ------------------------------------------------------------------------------------

void InputSession::stabilizeT9First() {
  if (layout_ != Layout::pinyin9 || !t9StableFirst || raw_.empty()) {
    t9FastOffer_.reset();
    return;
  }
  const std::string context = compositionContext();
  auto& list = result_.candidates;

  if (deferNeuralRerank) {
    if (!list.empty() && isChinese(list.front())) {
      t9FastOffer_ = T9FastOffer{raw_, context, list.front(), result_.preedit};
    } else {
      t9FastOffer_.reset();
    }
    return;
  }

  // The full pass keeps what the fast pass showed only for the very same input and context, and
  // never over a custom phrase or a word blocked meanwhile.
  if (!t9FastOffer_ || t9FastOffer_->raw != raw_ || t9FastOffer_->context != context ||
      (!list.empty() && list.front().kind == Kind::symbol) ||
      engine_.isBlocked(t9FastOffer_->candidate.text)) {
    t9FastOffer_.reset();
    return;
  }
  const Candidate& offered = t9FastOffer_->candidate;
  const int64_t units = unitCount(raw_);
  const auto found = std::ranges::find_if(list, [&](const Candidate& c) {
    return c.text == offered.text && c.consumed == offered.consumed &&
           c.syllables == offered.syllables;
  });
  if (found != list.end()) {
    const auto index = static_cast<size_t>(found - list.begin());
    // A partial offer that the full pass ranks far down was a fast-pass accident.
    if (index >= 5 && offered.consumed != units) {
      t9FastOffer_.reset();
      return;
    }
    moveToFront(list, index);
  } else {
    if (offered.consumed != units) {
      t9FastOffer_.reset();
      return;
    }
    std::erase_if(list, [&](const Candidate& c) {
      return c.text == offered.text && c.consumed == offered.consumed;
    });
    list.insert(list.begin(), offered);
  }
  result_.preedit = t9FastOffer_->preedit;
}

// ---- Locks, preedit and strip
// --------------------------------------------------------------------

void InputSession::polishT9() {
  if (layout_ != Layout::pinyin9) return;
  std::erase_if(t9Locks_,
                [&](const T9Lock& lock) { return raw_.find(lock.letters) == std::string::npos; });

  const int64_t units = unitCount(raw_);
  if (units == 0) return;
  const auto& list = result_.candidates;
  const auto first = std::ranges::find_if(
      list, [](const Candidate& c) { return c.kind != Kind::emoji && !c.syllables.empty(); });
  if (first == list.end()) return;
  const Candidate& lead = *first;

  if (lead.consumed == units &&
      static_cast<int64_t>(text::characterCount(joined(lead.syllables, ""))) == units) {
    result_.preedit = joined(lead.syllables, "'");
  }
  if (hasWeTypeT9Entry() || t9Choices_.empty()) return;

  // The strip offers first the syllable where the leading candidate's reading resumes.
  const int64_t p = t9Choices_.front().at;
  int64_t position = 0;
  for (const auto& syllable : lead.syllables) {
    const auto length = static_cast<int64_t>(text::characterCount(syllable));
    if (position == p) {
      const auto entry = std::ranges::find_if(t9Choices_, [&](const T9Choice& choice) {
        return choice.text == syllable && choice.length == length;
      });
      if (entry != t9Choices_.begin() && entry != t9Choices_.end()) {
        std::rotate(t9Choices_.begin(), entry, entry + 1);
      }
      return;
    }
    if (position > p) return;
    position += length;
  }
}

// ---- WeType nine-key settings
// ----------------------------------------------------------------------

void InputSession::syncWeTypeT9Configuration() {
  const WeTypeT9Configuration now{engine_.tuning().weTypeT9OrderMode,
                                  engine_.tuning().weTypeT9OrderDepth,
                                  engine_.tuning().disabledStages.contains("wetypeT9Order")};
  if (prefixWeTypeT9Configuration_ && *prefixWeTypeT9Configuration_ != now) {
    prefixResults_.clear();
    t9FastOffer_.reset();
  }
  prefixWeTypeT9Configuration_ = now;
}

// ---- Picking a syllable from the strip
// -------------------------------------------------------------

void InputSession::selectT9Choice(int64_t index) {
  if (layout_ != Layout::pinyin9 || index < 0 || index >= static_cast<int64_t>(t9Choices_.size())) {
    return;
  }
  const T9Choice choice = t9Choices_[static_cast<size_t>(index)];
  const int64_t units = unitCount(raw_);
  // An entry that starts outside the typed units or covers none would only insert letters.
  if (choice.at < 0 || choice.at >= units || choice.length < 1 || choice.text.empty()) return;

  // Byte offsets of the replaced span: from the at-th unit through `length` units (apostrophes
  // between them go with the span), or to the end of the input.
  const auto characters = text::characters(raw_);
  size_t start = 0;
  size_t end = raw_.size();
  size_t offset = 0;
  int64_t unit = 0;
  bool started = false;
  int64_t covered = 0;
  for (const auto& character : characters) {
    const bool apostrophe = character == "'";
    if (!started && !apostrophe && unit == choice.at) {
      started = true;
      start = offset;
    }
    offset += character.size();
    if (!apostrophe) {
      ++unit;
      if (started && ++covered == choice.length) {
        end = offset;
        break;
      }
    }
  }

  std::string letters = choice.text;
  // A whole syllable followed by more input keeps its own boundary.
  if (Pinyin::segmentSyllables().contains(choice.text) && end < raw_.size() && raw_[end] != '\'') {
    letters += '\'';
  }
  std::string replaced = raw_.substr(start, end - start);
  setRaw(raw_.substr(0, start) + letters + raw_.substr(end));
  t9Locks_.push_back(T9Lock{std::move(letters), std::move(replaced)});
  refresh();
}

}  // namespace torvik
