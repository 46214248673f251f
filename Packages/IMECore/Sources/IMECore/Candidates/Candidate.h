#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace torvik {

// One thing the user can pick from the candidate bar. A plain value with no identity: copy it,
// compare it with == (every field, strings byte for byte) and hash it with std::hash.
//
// Made from its first five fields: Candidate{"你好", 5, {"ni", "hao"}, Candidate::Kind::word, 120}
// leaves `comment` absent and `rawConsumed` empty (the two are then set as members). The
// constructor, rather than brace elision, keeps -Wmissing-field-initializers quiet at every caller.
struct Candidate {
  // What sort of candidate it is. Stored in one byte; the raw value of each case is its name.
  enum class Kind : uint8_t { sentence, word, emoji, english, raw, association, symbol };

  std::string text;  // inserted when the candidate is chosen
  // Units of the raw input covered, counted from its start; apostrophes are not units (letters,
  // typed keys or digits, by layout).
  int64_t consumed = 0;
  // The reading, one syllable per character when known; empty for English, emoji, raw letters and
  // symbols.
  std::vector<std::string> syllables;
  Kind kind = Kind::word;
  int64_t score = 0;                   // ranking score of the stage that made the candidate
  std::optional<std::string> comment;  // a short note; "纠错" marks a typo correction
  // The raw input, apostrophes included, that the pick used up; empty until the session picks it.
  std::string rawConsumed;

  // True when the candidate is a sentence or a word whose reading covers it exactly one syllable
  // per character (extended grapheme cluster). Only such candidates are learned.
  Candidate() = default;
  Candidate(std::string text, int64_t consumed, std::vector<std::string> syllables, Kind kind,
            int64_t score)
      : text(std::move(text)),
        consumed(consumed),
        syllables(std::move(syllables)),
        kind(kind),
        score(score) {}

  [[nodiscard]] bool learnable() const;

  // "sentence", "word", … for the seven kinds.
  [[nodiscard]] static std::string_view kindRawValue(Kind kind);
  // The kind whose raw value is exactly `rawValue` (case-sensitive); absent for any other text.
  [[nodiscard]] static std::optional<Kind> kindFromRawValue(std::string_view rawValue);

  friend bool operator==(const Candidate&, const Candidate&) = default;
};

// Hash over all seven fields in declaration order; equal candidates hash alike. Values are not
// stable across builds and must not be stored.
[[nodiscard]] size_t hashValue(const Candidate& candidate);

}  // namespace torvik

template <>
struct std::hash<torvik::Candidate> {
  size_t operator()(const torvik::Candidate& candidate) const noexcept {
    return torvik::hashValue(candidate);
  }
};
