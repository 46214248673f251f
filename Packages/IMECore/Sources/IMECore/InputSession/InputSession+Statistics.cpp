#include <algorithm>
#include <string>

#include "IMECore/InputSession/InputSession.h"
#include "IMECore/Text/Text.h"

namespace torvik {

namespace {

std::string_view kindName(const std::vector<Candidate>& picks) {
  if (picks.empty()) return "other";
  if (picks.size() > 1) return "seg";
  switch (picks.front().kind) {
    case Candidate::Kind::sentence:
      return "sentence";
    case Candidate::Kind::word:
      return "word";
    case Candidate::Kind::emoji:
      return "emoji";
    case Candidate::Kind::english:
      return "english";
    case Candidate::Kind::raw:
      return "raw";
    case Candidate::Kind::association:
      return "assoc";
    case Candidate::Kind::symbol:
      return "symbol";
  }
  return "other";
}

std::string_view lengthBucket(size_t characters) {
  if (characters < 2) return "len1";
  if (characters == 2) return "len2";
  if (characters <= 4) return "len3";
  return "len5";
}

// A pick typed as a reading: a sentence or word with one syllable per character.
bool isCoded(const Candidate& pick) {
  return (pick.kind == Candidate::Kind::sentence || pick.kind == Candidate::Kind::word) &&
         !pick.syllables.empty() && pick.syllables.size() == text::characterCount(pick.text);
}

}  // namespace

std::string InputSession::layoutName() const {
  if (wubiActive()) return "wubi";
  if (layout_ == Layout::pinyin26 && shuangpin_) return "shuangpin";
  return std::string(layoutRawValue(layout_));
}

void InputSession::noteCommitForAnalytics(std::string_view text) {
  Analytics::Counters counters;
  counters["type.commits"] = 1;
  counters["type.kind." + std::string(kindName(picks_))] = 1;
  if (std::ranges::any_of(picks_, isCorrection)) counters["type.fix"] = 1;
  counters["layout." + layoutName()] = 1;

  if (!picks_.empty() && std::ranges::all_of(picks_, isCoded)) {
    int64_t keys = 0;
    int64_t readingLetters = 0;
    for (const auto& pick : picks_) {
      keys += unitCount(pick.rawConsumed);
      for (const auto& syllable : pick.syllables) {
        readingLetters += static_cast<int64_t>(text::characterCount(syllable));
      }
    }
    counters["type.code_keys"] = keys;
    counters["type.code_chars"] = static_cast<int64_t>(text::characterCount(text));
    // Shape codes and double-pinyin keys are short by design; only full pinyin can abbreviate.
    if (!shuangpin_ && !wubiActive() && keys < readingLetters) counters["type.abbr"] = 1;
  }

  noteTop1ForAnalytics(text, counters);
  analytics_->count(counters);
}

void InputSession::noteTop1ForAnalytics(std::string_view text, Analytics::Counters& counters) {
  if (!firstOffer_ || pickIndexes_.size() != picks_.size()) return;
  const bool rankedKinds = std::ranges::all_of(picks_, [](const Candidate& pick) {
    return pick.kind == Candidate::Kind::sentence || pick.kind == Candidate::Kind::word ||
           pick.kind == Candidate::Kind::english;
  });
  if (!rankedKinds) return;

  const bool allFirst = std::ranges::all_of(pickIndexes_, [](int64_t i) { return i == 0; });
  const bool hit = allFirst || (firstOffer_->full && firstOffer_->top == text);
  const std::string layout = layoutName();
  const std::string bucket(lengthBucket(text::characterCount(text)));
  const auto mark = [&](const std::string& name) {
    counters[name] = 1;
    counters[name + "." + layout] = 1;
    counters[name + "." + bucket] = 1;
  };
  mark("top1.total");
  if (hit) mark("top1.hit");
  if (hit) return;

  const auto firstMiss = std::ranges::find_if(pickIndexes_, [](int64_t i) { return i != 0; });
  analytics_->noteMiss(Analytics::MissSample{
      .code = firstOffer_->code,
      .top = firstOffer_->top,
      .topFull = firstOffer_->full,
      .want = std::string(text),
      .layout = layout,
      .pick = firstMiss != pickIndexes_.end() ? *firstMiss + 1 : 1,
      .segmented = picks_.size() >= 2,
      .hadContext = firstOffer_->ctx,
  });
}

}  // namespace torvik
