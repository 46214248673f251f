#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace torvik {

// The sentence the user is writing, as the sentence translation, its card and the swaps of a
// sentence for its translation see it. A "character" is an extended grapheme cluster; a Han
// character is one that holds a scalar from U+3400 to U+9FFF.
//
// Pure functions over UTF-8 text (a malformed byte is a character of its own, never a Han one);
// any thread.
namespace SentenceText {

// The characters that end a sentence. The ASCII full stop is not one of them ("3.5", "e.g."),
// nor the semicolons.
inline constexpr std::array<std::string_view, 7> kTerminators = {"。", "！", "？", "!",
                                                                 "?",  "\n", "…"};

[[nodiscard]] bool isTerminator(std::string_view character);

// The last sentence of `text`: trailing terminators and white space dropped, then the stretch
// after the last terminator, trimmed; its last 100 characters. None when that stretch is empty or
// holds no Han character.
[[nodiscard]] std::optional<std::string> last(std::string_view text);

// The length of a sentence in the units the translation limit counts: one per run of ASCII
// letters and digits, one per other letter or number (each Chinese character), none for
// punctuation, spaces and symbols. "我有2个apple" is 5.
[[nodiscard]] int64_t length(std::string_view text);

// What a swap of the last sentence replaces: `source` is last() of the text; `target` is the
// text from where that sentence starts to the end, verbatim (terminators and spaces included).
struct Stretch {
  std::string source;
  std::string target;
  friend bool operator==(const Stretch&, const Stretch&) = default;
};
[[nodiscard]] std::optional<Stretch> tail(std::string_view text);

// The Chinese stretch at the end of an input box: from the start of the sentence holding the
// first Han character of the last line (of the whole text with `wholeBox`) to the end. A ";",
// "；" or a "." followed by white space ends a sentence here too. Over 800 characters (1000 with
// `wholeBox`) it is tail() of the whole text.
[[nodiscard]] std::optional<Stretch> span(std::string_view text, bool wholeBox);

}  // namespace SentenceText

}  // namespace torvik
