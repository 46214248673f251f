#include "IMECore/Engine/EnglishStage.h"

#include <algorithm>

#include "IMECore/Candidates/CompositionResult.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/English/EnglishLexicon.h"
#include "IMECore/Text/Text.h"

namespace torvik {
namespace {

using Candidates = std::vector<Candidate>;

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

Candidate englishCandidate(std::string text, int64_t consumed) {
  return Candidate(std::move(text), consumed, {}, Candidate::Kind::english, 0);
}

void removeText(Candidates& candidates, std::string_view text) {
  std::erase_if(candidates, [text](const Candidate& c) { return c.text == text; });
}

// Moves the first candidate that `matches` to the front; false when none does.
template <typename Predicate>
bool moveToFront(Candidates& candidates, Predicate matches) {
  const auto found = std::ranges::find_if(candidates, matches);
  if (found == candidates.end()) return false;
  std::rotate(candidates.begin(), found, found + 1);
  return true;
}

}  // namespace

const std::map<std::string, std::string, std::less<>>& PinyinEngine::commonAcronyms() {
  return EnglishStage::commonAcronyms();
}

void PinyinEngine::promoteExactEnglish(CompositionResult& result, std::string_view raw) {
  EnglishStage(*this).promote(result, raw);
}

const std::map<std::string, std::string, std::less<>>& EnglishStage::commonAcronyms() {
  static const std::map<std::string, std::string, std::less<>> acronyms = {
      {"ok", "OK"},   {"pk", "PK"},   {"app", "app"}, {"ppt", "PPT"}, {"pdf", "PDF"},
      {"vip", "VIP"}, {"ceo", "CEO"}, {"cto", "CTO"}, {"cfo", "CFO"}, {"gps", "GPS"},
      {"cpu", "CPU"}, {"ktv", "KTV"}, {"ipo", "IPO"}, {"okr", "OKR"}, {"kpi", "KPI"},
      {"atm", "ATM"}, {"diy", "DIY"}, {"sos", "SOS"}, {"nba", "NBA"}, {"dna", "DNA"},
      {"mvp", "MVP"}, {"gpu", "GPU"}};
  return acronyms;
}

void EnglishStage::promote(CompositionResult& result, std::string_view raw) const {
  if (!engine_.tuning().englishMixEnabled || !std::ranges::all_of(raw, isAsciiLetter)) return;
  auto& candidates = result.candidates;
  const std::string lower = text::asciiLowercased(raw);
  const bool lowerCase = lower == raw;
  const auto consumed = static_cast<int64_t>(raw.size());

  if (lowerCase) {
    if (const auto acronym = commonAcronyms().find(lower); acronym != commonAcronyms().end()) {
      const std::string& display = acronym->second;
      if (engine_.isBlocked(display)) return;
      removeText(candidates, display);
      candidates.insert(candidates.begin(), englishCandidate(display, consumed));
      return;
    }
  }
  if (raw.size() < 3) return;

  // How the letters read as pinyin.
  const auto tokens = Pinyin::segment(lower);
  const bool notAllFull =
      std::ranges::any_of(tokens, [](const PinyinToken& t) { return !t.isFullSyllable; });
  bool bareVowel = false;
  for (size_t i = raw.size() < 5 ? 1 : 0; i < tokens.size(); ++i) {
    const auto& t = tokens[i].text;
    if (t == "a" || t == "e" || t == "o") bareVowel = true;
  }
  bool topIsCorrection = false;
  if (!candidates.empty()) {
    const auto& top = candidates.front();
    std::string spelled;
    for (const auto& syllable : top.syllables) spelled += syllable;
    topIsCorrection =
        top.comment == "纠错" ||
        (!spelled.empty() && text::scalars(spelled).size() == lower.size() && spelled != lower);
  }
  const bool looksEnglish = bareVowel || topIsCorrection || notAllFull;

  bool isWord = false;
  engine_.english().withWords([&](const std::vector<std::string>& words) {
    const int64_t at = EnglishLexicon::lowerBound(words, lower);
    isWord = at >= 0 && at < static_cast<int64_t>(words.size()) &&
             text::asciiLowercased(words[static_cast<size_t>(at)]) == lower;
  });

  if (isWord) {
    if (raw.size() == 3) {
      const auto& prefixes = Pinyin::prefixes();
      const bool odd = std::ranges::any_of(tokens, [&](const PinyinToken& t) {
        return !t.isFullSyllable && !prefixes.contains(t.text);
      });
      if (!odd) return;
    }
    if (!looksEnglish) return;
    result.preedit = std::string(raw);
    const auto sameWord = [&](const Candidate& c) {
      return c.kind == Candidate::Kind::english && text::asciiLowercased(c.text) == lower;
    };
    // Typed in lower case, the lexicon's own capitalisation (a name, an acronym) is preferred.
    if (lowerCase &&
        moveToFront(candidates, [&](const Candidate& c) { return sameWord(c) && c.text != raw; })) {
      return;
    }
    if (moveToFront(candidates, sameWord)) return;
    if (engine_.isBlocked(raw)) return;
    removeText(candidates, raw);
    candidates.insert(candidates.begin(), englishCandidate(std::string(raw), consumed));
    return;
  }

  if (!looksEnglish) return;
  std::vector<std::string> words;
  if (const auto phrase = EnglishLexicon::phraseCompletion(lower)) {
    for (const auto piece : text::split(*phrase, ' ', false)) words.emplace_back(piece);
  } else if (auto split = engine_.english().phraseSplit(lower)) {
    words = std::move(*split);
  }
  if (words.empty()) return;
  const std::string phrase = EnglishLexicon::phraseText(words, raw);
  if (phrase.empty() || engine_.isBlocked(phrase)) return;
  removeText(candidates, phrase);
  removeText(candidates, raw);
  candidates.insert(candidates.begin(), englishCandidate(phrase, consumed));
  if (phrase != raw && !engine_.isBlocked(raw)) {
    const auto at = std::min<size_t>(2, candidates.size());
    candidates.insert(candidates.begin() + static_cast<ptrdiff_t>(at),
                      englishCandidate(std::string(raw), consumed));
  }
  result.preedit = std::string(raw);
}

}  // namespace torvik
