#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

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

// What chat context goes with a reply request: none, the recognised text of the chat window, or
// a screenshot of it.
enum class ReplyContextKind { none, text, image };

}  // namespace torvik
