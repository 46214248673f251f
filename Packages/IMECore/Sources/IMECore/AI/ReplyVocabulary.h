#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvik {

// The tone the user picks for reply suggestions, in the order of allReplyTones (the order the
// Tab key cycles through).
enum class ReplyTone { eq, comfort, funny, decline, formal };

inline constexpr std::array<ReplyTone, 5> allReplyTones = {
    ReplyTone::eq, ReplyTone::comfort, ReplyTone::funny, ReplyTone::decline, ReplyTone::formal};

[[nodiscard]] std::string_view rawValue(ReplyTone tone);
// The tone whose raw value is exactly `raw`, or nothing.
[[nodiscard]] std::optional<ReplyTone> replyToneFromRaw(std::string_view raw);
// The tone's title in the interface language.
[[nodiscard]] std::string title(ReplyTone tone);
// The following tone, from formal back to eq.
[[nodiscard]] ReplyTone next(ReplyTone tone);

// The language replies are written in; its raw value is what the setting "replyLanguage"
// stores. `automatic` (raw value "auto") lets the prompt follow the other side's language.
enum class ReplyLanguage { automatic, zh, en, ja, ko, fr, es, de };

inline constexpr std::array<ReplyLanguage, 8> allReplyLanguages = {
    ReplyLanguage::automatic, ReplyLanguage::zh, ReplyLanguage::en, ReplyLanguage::ja,
    ReplyLanguage::ko,        ReplyLanguage::fr, ReplyLanguage::es, ReplyLanguage::de};

[[nodiscard]] std::string_view rawValue(ReplyLanguage language);
// The language whose raw value is exactly `raw`, or nothing.
[[nodiscard]] std::optional<ReplyLanguage> replyLanguageFromRaw(std::string_view raw);
// The menu title: "自动" in the interface language for `automatic`, else the language's autonym.
[[nodiscard]] std::string title(ReplyLanguage language);
// The language's name inside prompts ("英语"); empty for `automatic`.
[[nodiscard]] std::string_view promptName(ReplyLanguage language);
// The following language in menu order, from de back to automatic.
[[nodiscard]] ReplyLanguage next(ReplyLanguage language);

// One suggested reply: a short label of its angle (may be empty), the reply itself, and its
// English rendering (empty unless asked for).
struct ReplySuggestion {
  std::string tag{};
  std::string text{};
  std::string english{};

  friend bool operator==(const ReplySuggestion&, const ReplySuggestion&) = default;
};

// One line of text recognised in a capture of a chat window. Positions are fractions of the
// capture: x from 0 (left edge) to 1 (right edge), `top` measured down from the top edge; a
// `height` of 0 or less counts as missing.
struct ScreenLine {
  std::string text{};
  double minX = 0;
  double maxX = 0;
  double top = 0;
  double height = 0;

  friend bool operator==(const ScreenLine&, const ScreenLine&) = default;
};

// The lines with text, trimmed of white space and line breaks, sorted stably into reading order:
// a line comes first when its top is more than 0.004 above the other's, and between lines whose
// tops lie within 0.004 of each other, when it starts further left. The rule is not transitive
// (tolerances chain), so the sort is a merge sort that only compares lines of two runs and never
// leaves the vector whatever the values.
[[nodiscard]] std::vector<ScreenLine> inReadingOrder(std::vector<ScreenLine> lines);

// The last lines of `lines` (top to bottom) that fit in `maxLines` lines and `maxChars`
// characters, counting one line break between lines, joined top to bottom with "\n". The walk
// from the bottom stops at the first line that does not fit.
[[nodiscard]] std::string bottomLinesWithin(const std::vector<std::string>& lines, int64_t maxLines,
                                            int64_t maxChars);

// "[x <minX>-<maxX>]" with two decimals each: the horizontal place of a line or bubble as the
// reply prompt explains it to the model.
[[nodiscard]] std::string horizontalPosition(double minX, double maxX);

// What chat context goes with a reply request: none, the recognised text of the chat window, or
// a screenshot of it.
enum class ReplyContextKind { none, text, image };

}  // namespace torvik
