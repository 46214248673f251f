#include <algorithm>
#include <string>
#include <string_view>

#include "IMECore/Auxiliary/GlossTable.h"
#include "IMECore/Auxiliary/PhraseGloss.h"
#include "IMECore/Cloud/CloudLexicon.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/English/EnglishLexicon.h"
#include "IMECore/Lexicon/Lexicon.h"
#include "IMECore/Text/Text.h"

namespace torvik {
namespace {

std::string joined(const std::vector<std::string>& syllables) {
  std::string out;
  for (const auto& s : syllables) out += s;
  return out;
}

bool isGlossSeparator(char32_t c) { return c == U';' || c == U'/' || c == U'；'; }
bool isOpeningBracket(char32_t c) { return c == U'(' || c == U'（'; }
bool isClosingBracket(char32_t c) { return c == U')' || c == U'）'; }

bool isTrimmedFromEnglish(char32_t c) {
  return text::isWhitespaceScalar(c) || text::isNewlineScalar(c) ||
         std::u32string_view(U",.，。…").find(c) != std::u32string_view::npos;
}

// Deletes bracketed notes one at a time from the left. An opening bracket without a closing one
// after it ends the work, so "thanks (a lot" keeps its tail.
void removeBracketedNotes(std::u32string& text) {
  for (;;) {
    const auto open = std::ranges::find_if(text, isOpeningBracket);
    if (open == text.end()) return;
    const auto close = std::find_if(open, text.end(), isClosingBracket);
    if (close == text.end()) return;
    text.erase(open, close + 1);
  }
}

}  // namespace

std::optional<std::string> PinyinEngine::gloss(const Candidate& candidate) const {
  using Kind = Candidate::Kind;
  if (candidate.kind != Kind::word && candidate.kind != Kind::association &&
      candidate.kind != Kind::symbol) {
    return std::nullopt;
  }
  // The gloss table doubles as the feature switch: without it no source is consulted at all.
  if (!models_->glossary) return std::nullopt;
  const std::string& text = candidate.text;

  if (models_->cloud) {
    if (const auto found = models_->cloud->glosses().find(text);
        found != models_->cloud->glosses().end() && !found->second.empty()) {
      return found->second;
    }
  }

  // The lexicon is only asked for candidates without a reading, since this runs for every
  // visible candidate on every refresh.
  std::optional<std::string> reading;
  if (!candidate.syllables.empty()) {
    reading = joined(candidate.syllables);
  } else if (const IndexRange range = models_->lexicon->wordRange(text, false); !range.empty()) {
    reading = joined(models_->lexicon->entry(models_->lexicon->wordRecord(range.lower)).syllables);
  }
  if (auto found = models_->glossary->gloss(text, reading)) return found;

  if (text::characterCount(text) >= 3) return PhraseGloss::lookup(text);
  return std::nullopt;
}

std::optional<std::string> PinyinEngine::chineseMeaning(const Candidate& candidate) const {
  if (candidate.kind != Candidate::Kind::english) return std::nullopt;
  const std::string_view word = text::trimSpacesAndTabs(candidate.text);
  if (word.empty()) return std::nullopt;
  const bool plainWord = std::ranges::all_of(
      word, [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; });
  if (!plainWord) return std::nullopt;
  return english_->meaning(word);
}

std::optional<std::string> PinyinEngine::primaryEnglish(std::string_view gloss) {
  std::u32string text = text::scalars(gloss);
  // The first piece even when it is empty: a gloss that opens with a separator has nothing to
  // commit.
  text.erase(std::ranges::find_if(text, isGlossSeparator), text.end());
  removeBracketedNotes(text);

  const auto first = std::ranges::find_if_not(text, isTrimmedFromEnglish);
  const auto last = std::find_if_not(text.rbegin(), text.rend(), isTrimmedFromEnglish).base();
  if (first >= last) return std::nullopt;
  std::u32string_view kept(first, last);

  std::u32string collapsed;
  for (size_t at = 0; at < kept.size();) {
    const size_t space = std::min(kept.find(U' ', at), kept.size());
    if (space > at) {
      if (!collapsed.empty()) collapsed += U' ';
      collapsed.append(kept.substr(at, space - at));
    }
    at = space + 1;
  }
  if (collapsed.empty()) return std::nullopt;
  return text::utf8(collapsed);
}

}  // namespace torvik
