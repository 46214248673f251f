#include "IMECore/Languages/LangDetect.h"

#include <unicode/uchar.h>

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "IMECore/Languages/TextFolding.h"
#include "IMECore/Text/Text.h"

namespace torvik::LangDetect {
namespace {

using WordSet = std::set<std::string, std::less<>>;

const WordSet& enWords() {
  static const WordSet words{"the", "and", "is",   "you",  "to",   "of",  "it",  "that",
                             "in",  "for", "this", "what", "have", "are", "with"};
  return words;
}

const WordSet& esWords() {
  static const WordSet words{"el", "la",  "que",  "de",  "y",   "en", "los", "las",
                             "es", "por", "para", "una", "con", "no", "muy"};
  return words;
}

const WordSet& frWords() {
  static const WordSet words{"le",  "la",  "les",  "et", "est",  "de",   "des", "une",
                             "que", "pas", "vous", "je", "pour", "avec", "très"};
  return words;
}

bool inRange(char32_t c, char32_t low, char32_t high) { return c >= low && c <= high; }

bool isHangul(char32_t c) {
  return inRange(c, 0x1100, 0x11FF) || inRange(c, 0x3130, 0x318F) || inRange(c, 0xAC00, 0xD7A3);
}

bool isKana(char32_t c) { return inRange(c, 0x3040, 0x30FF); }

bool isHan(char32_t c) {
  return inRange(c, 0x3400, 0x4DBF) || inRange(c, 0x4E00, 0x9FFF) || inRange(c, 0xF900, 0xFAFF) ||
         inRange(c, 0x20000, 0x2FA1F);
}

bool isLatin(char32_t c) {
  return inRange(c, 'A', 'Z') || inRange(c, 'a', 'z') || inRange(c, 0x00C0, 0x024F);
}

// The scripts that name one language each, in the order a tie between them is settled.
struct ScriptLanguage {
  LangCode code;
  bool (*contains)(char32_t);
};
constexpr std::array<ScriptLanguage, 6> kScriptLanguages{{
    {LangCode::ru, [](char32_t c) { return inRange(c, 0x0400, 0x04FF); }},
    {LangCode::ar,
     [](char32_t c) { return inRange(c, 0x0600, 0x06FF) || inRange(c, 0x0750, 0x077F); }},
    {LangCode::hi, [](char32_t c) { return inRange(c, 0x0900, 0x097F); }},
    {LangCode::th, [](char32_t c) { return inRange(c, 0x0E00, 0x0E7F); }},
    {LangCode::el, [](char32_t c) { return inRange(c, 0x0370, 0x03FF); }},
    {LangCode::he, [](char32_t c) { return inRange(c, 0x0590, 0x05FF); }},
}};

// en, es or fr for Latin-script text.
LangCode latinLanguage(std::string_view text) {
  std::string lower = text::lowercased(text);
  std::string normalized;
  for (size_t i = 0; i < lower.size();) {
    // U+2019 RIGHT SINGLE QUOTATION MARK is how most keyboards and editors write an apostrophe.
    if (lower.compare(i, 3, "\u2019") == 0) {
      normalized += '\'';
      i += 3;
    } else {
      normalized += lower[i++];
    }
  }
  // Compared character by character in form C, so an accent typed as a combining mark counts.
  const std::vector<std::string> characters = text::characters(languages::nfc(normalized));

  const auto containsAny = [&characters](std::initializer_list<std::string_view> wanted) {
    for (const std::string& ch : characters) {
      for (const std::string_view w : wanted) {
        if (ch == w) return true;
      }
    }
    return false;
  };
  if (containsAny({"ñ", "¿", "¡"})) return LangCode::es;
  if (containsAny({"ç", "œ", "«", "»"})) return LangCode::fr;

  std::vector<std::string> words;
  std::string word;
  for (const std::string& ch : characters) {
    if (ch == "'" || text::isLetter(ch)) {
      word += ch;
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(std::move(word));

  int64_t en = 0, es = 0, fr = 0;
  for (const std::string& w : words) {
    if (w.starts_with("qu'") || w.starts_with("l'") || w.starts_with("d'") || w == "c'est") {
      return LangCode::fr;
    }
    en += enWords().contains(w) ? 1 : 0;
    es += esWords().contains(w) ? 1 : 0;
    fr += frWords().contains(w) ? 1 : 0;
  }
  if (en >= es && en >= fr) return LangCode::en;
  return fr > es ? LangCode::fr : LangCode::es;
}

}  // namespace

std::optional<LangCode> dominant(std::string_view text) {
  int64_t total = 0, hangul = 0, kana = 0, han = 0, latin = 0;
  std::array<int64_t, kScriptLanguages.size()> scriptCounts{};
  for (const char32_t c : text::scalars(text)) {
    if (u_isUWhiteSpace(static_cast<UChar32>(c))) continue;
    ++total;
    if (isHangul(c)) {
      ++hangul;
    } else if (isKana(c)) {
      ++kana;
    } else if (isHan(c)) {
      ++han;
    } else if (isLatin(c)) {
      ++latin;
    } else {
      for (size_t i = 0; i < kScriptLanguages.size(); ++i) {
        if (kScriptLanguages[i].contains(c)) {
          ++scriptCounts[i];
          break;
        }
      }
    }
  }

  if (total == 0) return std::nullopt;
  if (hangul > 0 && hangul >= han && hangul >= latin) return LangCode::ko;
  if (kana > 0 && kana * 10 >= total) return LangCode::ja;
  size_t best = 0;
  for (size_t i = 1; i < scriptCounts.size(); ++i) {
    if (scriptCounts[i] > scriptCounts[best]) best = i;
  }
  if (scriptCounts[best] > 0 && scriptCounts[best] * 2 >= total) return kScriptLanguages[best].code;
  if (han > 0 && han >= latin) return LangCode::zh;
  if (latin > 0) return latinLanguage(text);
  return std::nullopt;
}

}  // namespace torvik::LangDetect
