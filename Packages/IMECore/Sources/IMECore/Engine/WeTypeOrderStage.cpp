#include "IMECore/Engine/WeTypeOrderStage.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "IMECore/Engine/DecoderText.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/Lexicon/Lexicon.h"
#include "IMECore/Pinyin/Pinyin.h"
#include "IMECore/Text/Text.h"
#include "IMECore/WeType/WeTypeOrder.h"
#include "IMECore/WeType/WeTypeT9Order.h"

namespace torvik {
namespace {

constexpr size_t kMaxOrderLetters = 40;
constexpr int64_t kMaxT9OrderDepth = 10;
constexpr std::string_view kT9StageName = "wetypeT9Order";

bool keepsFirstPlace(const Candidate& candidate) {
  return candidate.kind == Candidate::Kind::sentence || candidate.kind == Candidate::Kind::word;
}

std::string joined(const std::vector<std::string>& pieces, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) out += separator;
    out += pieces[i];
  }
  return out;
}

// Takes the first candidate with `text` out of `remaining`; none when no candidate has it.
std::optional<Candidate> takeFirst(std::vector<Candidate>& remaining, std::string_view text) {
  const auto it = std::ranges::find(remaining, text, &Candidate::text);
  if (it == remaining.end()) return std::nullopt;
  Candidate taken = std::move(*it);
  remaining.erase(it);
  return taken;
}

bool holds(const std::vector<Candidate>& candidates, std::string_view text) {
  return std::ranges::find(candidates, text, &Candidate::text) != candidates.end();
}

// The nine-key preedit that the first candidate implies for the digits `raw`.
std::string t9Preedit(const Candidate& first, std::string_view raw) {
  const auto& syllables = first.syllables;
  const auto n = static_cast<int64_t>(raw.size());
  if (syllables.empty()) return std::string(raw);
  if (n == 1 && !syllables.front().empty()) return syllables.front().substr(0, 1);
  if (first.consumed < n) {
    // A candidate with a reading that claims no digit still shows its reading before the digits.
    const auto consumed = static_cast<size_t>(std::max<int64_t>(first.consumed, 0));
    return joined(syllables, "'") + "'" + std::string(raw.substr(consumed));
  }
  // Spell the reading only as far as digits were typed: the last syllable may be a prefix.
  std::vector<std::string> pieces;
  size_t left = raw.size();
  for (const auto& syllable : syllables) {
    if (left == 0) break;
    if (syllable.empty()) continue;
    const size_t take = std::min(syllable.size(), left);
    pieces.push_back(syllable.substr(0, take));
    left -= take;
  }
  return joined(pieces, "'");
}

}  // namespace

void PinyinEngine::applyWeTypeOrder(CompositionResult& result, std::string_view raw) {
  WeTypeOrderStage(*this).apply(result, raw);
}

std::optional<WeTypeT9Order::Entry> PinyinEngine::weTypeT9Entry(std::string_view raw) const {
  return WeTypeOrderStage(*this).t9Entry(raw);
}

void PinyinEngine::applyWeTypeT9Order(CompositionResult& result, std::string_view raw) {
  WeTypeOrderStage(*this).applyT9Order(result, raw);
}

std::vector<PinyinEngine::T9PinyinChoice> PinyinEngine::applyWeTypeT9Choices(
    std::vector<T9PinyinChoice> choices, std::string_view raw) const {
  return WeTypeOrderStage(*this).applyT9Choices(std::move(choices), raw);
}

Candidate PinyinEngine::makeWeTypeCandidate(std::string_view text, std::string_view raw,
                                            const std::vector<PinyinToken>& tokens,
                                            int64_t score) const {
  return WeTypeOrderStage(*this).makeCandidate(text, raw, tokens, score);
}

std::vector<std::string> PinyinEngine::verifiedSyllables(
    std::string_view word, const std::vector<std::string>& syllables) const {
  return WeTypeOrderStage(*this).verifiedSyllables(word, syllables);
}

void WeTypeOrderStage::apply(CompositionResult& result, std::string_view raw) const {
  const EngineTuning& tuning = engine_.tuning();
  const int64_t weTypeOrderMode = tuning.weTypeOrderMode;
  const WeTypeOrder* weTypeOrder = engine_.models()->weTypeOrder.get();
  if (weTypeOrderMode <= 0 || !weTypeOrder || raw.empty() || raw.size() > kMaxOrderLetters ||
      !decoder::isLowerLetters(raw)) {
    return;
  }
  if (weTypeOrderMode == 1 && !engine_.leftContext().empty()) return;
  auto found = weTypeOrder->order(raw);
  if (!found || found->empty()) return;
  std::vector<std::string> list = std::move(*found);

  auto& candidates = result.candidates;
  if (weTypeOrderMode == 3 && !engine_.leftContext().empty() && !candidates.empty() &&
      keepsFirstPlace(candidates.front())) {
    const std::string first = candidates.front().text;
    std::erase(list, first);
    list.insert(list.begin(), first);
  }

  const auto tokens = Pinyin::segment(raw);
  const int64_t base = candidates.empty() ? 0 : candidates.front().score;
  std::vector<Candidate> remaining = std::move(candidates);
  std::vector<Candidate> head;
  const auto depth = static_cast<size_t>(
      std::clamp<int64_t>(tuning.weTypeOrderDepth, 0, static_cast<int64_t>(list.size())));
  for (size_t i = 0; i < depth; ++i) {
    const std::string& text = list[i];
    // A text listed twice would otherwise be made a second time.
    if (engine_.isBlocked(text) || holds(head, text)) continue;
    if (auto taken = takeFirst(remaining, text)) {
      head.push_back(std::move(*taken));
    } else {
      head.push_back(makeCandidate(text, raw, tokens, base));
    }
  }
  head.insert(head.end(), std::make_move_iterator(remaining.begin()),
              std::make_move_iterator(remaining.end()));
  candidates = std::move(head);
}

Candidate WeTypeOrderStage::makeCandidate(std::string_view text, std::string_view raw,
                                          const std::vector<PinyinToken>& tokens,
                                          int64_t score) const {
  const auto rawCount = static_cast<int64_t>(text::characterCount(raw));
  const std::u32string scalars = text::scalars(text);
  if (std::ranges::all_of(scalars, [](char32_t c) { return c < 0x80; })) {
    return {std::string(text), rawCount, {}, Candidate::Kind::english, score};
  }
  const auto han = static_cast<size_t>(std::ranges::count_if(scalars, text::isHanScalar));
  const size_t characters = text::characterCount(text);
  const auto lengthKind = characters < 5 ? Candidate::Kind::word : Candidate::Kind::sentence;
  const auto tokenTexts = [&tokens](size_t count) {
    std::vector<std::string> out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) out.push_back(tokens[i].text);
    return out;
  };
  if (han > 0 && han < tokens.size() && characters == han) {
    return {std::string(text), tokens[han - 1].end, verifiedSyllables(text, tokenTexts(han)),
            Candidate::Kind::word, score};
  }
  if (han == tokens.size()) {
    return {std::string(text), rawCount, verifiedSyllables(text, tokenTexts(han)), lengthKind,
            score};
  }
  return {std::string(text), rawCount, {}, lengthKind, score};
}

std::vector<std::string> WeTypeOrderStage::verifiedSyllables(
    std::string_view word, const std::vector<std::string>& syllables) const {
  const Lexicon& lexicon = engine_.lexicon();
  const IndexRange range = lexicon.wordRange(word, false);
  if (range.lower >= range.upper) return {};
  const std::string spelled = joined(syllables, "");
  for (int64_t position = range.lower; position < range.upper; ++position) {
    const int64_t record = lexicon.wordRecord(position);
    if (record < 0) continue;
    LexEntry entry = lexicon.entry(record);
    if (entry.word == word && joined(entry.syllables, "") == spelled) {
      return std::move(entry.syllables);
    }
  }
  return {};
}

std::optional<WeTypeT9Order::Entry> WeTypeOrderStage::t9Entry(std::string_view raw) const {
  const EngineTuning& tuning = engine_.tuning();
  if (tuning.weTypeT9OrderMode <= 0) return std::nullopt;
  if (tuning.disabledStages.contains(std::string(kT9StageName))) return std::nullopt;
  if (tuning.weTypeT9OrderMode == 1 && !engine_.leftContext().empty()) return std::nullopt;
  const WeTypeT9Order* weTypeT9Order = engine_.models()->weTypeT9Order.get();
  if (!WeTypeT9Order::key(raw) || !weTypeT9Order) return std::nullopt;
  return weTypeT9Order->entry(raw);
}

void WeTypeOrderStage::applyT9Order(CompositionResult& result, std::string_view raw) const {
  auto& candidates = result.candidates;
  if (candidates.empty()) return;
  auto entry = t9Entry(raw);
  if (!entry) return;

  const EngineTuning& tuning = engine_.tuning();
  std::vector<WeTypeT9Order::Item> items = std::move(entry->items);
  if (tuning.weTypeT9OrderMode == 3 && !engine_.leftContext().empty() &&
      keepsFirstPlace(candidates.front())) {
    const Candidate& first = candidates.front();
    std::erase_if(items,
                  [&first](const WeTypeT9Order::Item& item) { return item.text == first.text; });
    items.insert(items.begin(), WeTypeT9Order::Item{first.text, first});
  }

  const int64_t base = candidates.front().score;
  std::vector<Candidate> remaining = std::move(candidates);
  std::vector<Candidate> head;
  const auto depth = static_cast<size_t>(
      std::min<int64_t>(std::clamp<int64_t>(tuning.weTypeT9OrderDepth, 0, kMaxT9OrderDepth),
                        static_cast<int64_t>(items.size())));
  for (size_t i = 0; i < depth; ++i) {
    const auto& item = items[i];
    if (engine_.isBlocked(item.text)) continue;
    if (auto taken = takeFirst(remaining, item.text)) {
      head.push_back(std::move(*taken));
    } else if (item.candidate) {
      Candidate made = *item.candidate;
      made.score = base;
      head.push_back(std::move(made));
    }
  }
  head.insert(head.end(), std::make_move_iterator(remaining.begin()),
              std::make_move_iterator(remaining.end()));
  candidates = std::move(head);
  result.preedit = t9Preedit(candidates.front(), raw);
}

std::vector<decoder::T9PinyinChoice> WeTypeOrderStage::applyT9Choices(
    std::vector<decoder::T9PinyinChoice> choices, std::string_view raw) const {
  using T9PinyinChoice = decoder::T9PinyinChoice;
  const auto entry = t9Entry(raw);
  if (!entry) return choices;
  std::vector<T9PinyinChoice> out;
  out.reserve(entry->left.size() + choices.size());
  const auto listed = [&out](std::string_view text) {
    return std::ranges::find(out, text, &T9PinyinChoice::text) != out.end();
  };
  for (const auto& reading : entry->left) {
    if (listed(reading)) continue;
    out.push_back({reading, static_cast<int64_t>(text::characterCount(reading)), 0});
  }
  const size_t readings = out.size();
  for (auto& choice : choices) {
    const bool isReading = std::ranges::find(out.begin(), out.begin() + readings, choice.text,
                                             &T9PinyinChoice::text) != out.begin() + readings;
    if (!isReading) out.push_back(std::move(choice));
  }
  return out;
}

}  // namespace torvik
