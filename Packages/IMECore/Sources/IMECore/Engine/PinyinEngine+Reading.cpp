#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "IMECore/Cloud/CloudLexicon.h"
#include "IMECore/Engine/DecoderText.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/Lexicon/Lexicon.h"
#include "IMECore/Text/Text.h"
#include "IMECore/UserLexicon/UserLexicon.h"

namespace torvik {
namespace {

// The typed text as the checks read it: lower-cased first, so that the cleaner's own ü rules see
// what the user meant whatever the case.
PinyinEngine::CleanInput cleanedLowercase(std::string_view raw) {
  return PinyinEngine::clean(text::lowercased(raw));
}

}  // namespace

std::optional<bool> PinyinEngine::readingMatches(std::span<const std::string> syllables,
                                                 std::string_view input) const {
  const CleanInput cleaned = cleanedLowercase(input);
  const auto tokens = Pinyin::segment(cleaned.letters, cleaned.forced);
  if (syllables.empty() || tokens.size() != syllables.size()) return std::nullopt;

  for (size_t i = 0; i < tokens.size(); ++i) {
    const PinyinToken& token = tokens[i];
    const std::string& syllable = syllables[i];
    // The variants begin with the token itself, so the plain spelling is always tried.
    const auto variants = Pinyin::fuzzyVariants(token.text, fuzzy_);
    const bool fits = std::ranges::any_of(variants, [&](const std::string& variant) {
      return token.isFullSyllable ? syllable == variant : syllable.starts_with(variant);
    });
    if (!fits) return false;
  }
  return true;
}

std::optional<bool> PinyinEngine::canRead(std::string_view word, std::string_view reading) const {
  // An empty word has no characters to read: the question has no answer rather than a yes.
  if (word.empty()) return std::nullopt;
  const CleanInput cleaned = cleanedLowercase(reading);
  const auto tokens = Pinyin::segment(cleaned.letters, cleaned.forced);
  const std::vector<std::string> chars = text::characters(word);
  if (tokens.size() != chars.size()) return std::nullopt;
  std::vector<std::string> syllables;
  for (const auto& token : tokens) {
    if (!token.isFullSyllable) return std::nullopt;
    syllables.push_back(token.text);
  }

  if (isSystemWord(word, syllables)) return true;
  if (user_->usage(word, decoder::joined(syllables, " ")) >= 1) return true;

  for (size_t i = 0; i < chars.size(); ++i) {
    const auto variants = Pinyin::fuzzyVariants(syllables[i], fuzzy_);
    const bool readable = std::ranges::any_of(variants, [&](const std::string& variant) {
      return builtinWeight(chars[i], variant).has_value() ||
             (models_->cloud && models_->cloud->weight(chars[i], variant).has_value());
    });
    if (!readable) return false;
  }
  return true;
}

std::optional<bool> PinyinEngine::codeCanType(std::string_view word, std::string_view code) const {
  const std::vector<std::string> letters = cleanedLowercase(code).letters;
  if (word.empty() || letters.empty()) return std::nullopt;
  // Invalid bytes decode to U+FFFD, which lies outside the range, so they end here too.
  for (const char32_t scalar : text::scalars(word)) {
    if (scalar < 0x3400 || scalar > 0x9FFF) return std::nullopt;
  }

  const std::vector<std::string> chars = text::characters(word);
  std::vector<std::vector<std::string>> readings(chars.size());
  for (size_t k = 0; k < chars.size(); ++k) {
    auto& set = readings[k];
    const auto addReading = [&set](std::string reading) {
      if (std::ranges::find(set, reading) == set.end()) set.push_back(std::move(reading));
    };
    for (const int64_t position : models_->lexicon->wordRange(chars[k], false)) {
      const LexRecordView record =
          models_->lexicon->recordView(models_->lexicon->wordRecord(position));
      if (record.word != chars[k] || record.syllableLengths.empty()) continue;
      const size_t first = std::min<size_t>(record.syllableLengths.front(), record.code.size());
      if (first == 0) continue;
      const std::string syllable(record.code.substr(0, first));
      for (auto& variant : Pinyin::fuzzyVariants(syllable, fuzzy_)) addReading(std::move(variant));
    }
    if (set.empty()) return std::nullopt;
  }

  // Each character takes at least one letter, so fewer letters than characters cannot work.
  const size_t total = letters.size();
  if (total < chars.size()) return false;

  // The search over (character, letter position) states, run forward one character at a time:
  // `reached[p]` says that the characters so far can use up exactly the first p letters. Each
  // state is expanded once, as the memoised search would, and the rows take O(letters) memory
  // whatever the word's length.
  std::vector<bool> reached(total + 1, false);
  reached[0] = true;
  for (size_t k = 0; k < chars.size(); ++k) {
    std::vector<bool> next(total + 1, false);
    bool any = false;
    for (size_t p = 0; p < total; ++p) {
      if (!reached[p]) continue;
      for (const std::string& reading : readings[k]) {
        for (size_t n = 1; n <= reading.size() && p + n <= total; ++n) {
          if (letters[p + n - 1] != std::string_view(reading).substr(n - 1, 1)) break;
          next[p + n] = true;
          any = true;
        }
      }
    }
    if (!any) return false;
    reached = std::move(next);
  }
  return static_cast<bool>(reached[total]);
}

bool PinyinEngine::hasTypableSystemWord(std::string_view code) {
  const int64_t n = std::ssize(cleanedLowercase(code).letters);

  // A check must not change what the user's last decode recorded.
  DecodeContext ctx;
  ctx.recordsDecode = false;
  const CompositionResult result = queryExact(ctx, code);
  for (const Candidate& candidate : result.candidates) {
    if (candidate.consumed != n || candidate.kind != Candidate::Kind::word) continue;
    if (candidate.syllables.empty() || candidate.comment == "纠错") continue;
    if (!isSystemWord(candidate.text, candidate.syllables)) continue;
    if (codeCanType(candidate.text, code) == true) return true;
  }
  return false;
}

bool PinyinEngine::memoryConflicts(std::string_view word, std::string_view code) {
  const bool plainLetters = std::ranges::all_of(
      code, [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '\''; });
  if (!plainLetters) return false;
  if (codeCanType(word, code) != false) return false;

  const std::vector<std::string> letters = cleanedLowercase(code).letters;
  if (letters.size() >= 3) {
    // A code that types the word once two neighbouring letters change places is a slip of the
    // fingers, not a sign that the word was remembered under the wrong code.
    for (size_t i = 1; i < letters.size(); ++i) {
      if (letters[i - 1] == letters[i]) continue;
      std::string swapped;
      for (size_t j = 0; j < letters.size(); ++j) {
        swapped += j == i - 1 ? letters[i] : j == i ? letters[i - 1] : letters[j];
      }
      if (codeCanType(word, swapped) == true) return false;
    }
  }
  return hasTypableSystemWord(code);
}

}  // namespace torvik
