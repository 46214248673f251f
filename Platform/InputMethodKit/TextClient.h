#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/Geometry.h"

namespace torvik::imk {

// "No location": the caret or selection is unknown, or an insertion replaces the marked text at
// the caret rather than a given range.
inline constexpr int64_t kNotFound = std::numeric_limits<int64_t>::max();

// A range of the client's text in UTF-16 code units, the unit every range here is counted in.
struct TextRange {
  int64_t location = kNotFound;
  int64_t length = 0;

  [[nodiscard]] bool isNotFound() const { return location == kNotFound; }
  friend bool operator==(const TextRange&, const TextRange&) = default;
};

// The text field of a client application, as the input controller talks to it: the committed
// text goes in, the composition is shown as marked text, and the controller may ask where the
// caret is and what text lies before it. A frontend implements it over its own protocol; a
// client that cannot answer a question says so with the sentinel values documented here, never
// by failing.
//
// Threads: main thread only. A client may outlive its application: calls then do nothing.
class TextClient {
 public:
  virtual ~TextClient() = default;

  // Inserts text at the caret, replacing the marked text (replacement range kNotFound) or the
  // given range.
  virtual void insertText(std::string_view text, TextRange replacementRange) = 0;

  // Shows `text` as the uncommitted composition. The selection range (relative to the marked
  // text) places the caret inside it; the replacement range is kNotFound to replace the current
  // marked text. An empty text removes the marked text.
  virtual void setMarkedText(std::string_view text, TextRange selectionRange,
                             TextRange replacementRange) = 0;

  // The selection or caret (length 0) in the field's text; location kNotFound when unknown.
  [[nodiscard]] virtual TextRange selectedRange() = 0;

  // The field's text in `range`; nothing when the client cannot tell.
  [[nodiscard]] virtual std::optional<std::string> substring(TextRange range) = 0;

  // The rectangle of the line that holds the character at `index` (y-up desktop points); nothing
  // when unknown.
  [[nodiscard]] virtual std::optional<platform::Rect> lineRect(int64_t index) = 0;

  // The rectangle of the first line of `range` (y-up desktop points); for an empty range, the
  // caret. Nothing when unknown.
  [[nodiscard]] virtual std::optional<platform::Rect> firstRect(TextRange range) = 0;

  // The client program's identity (its program name on Linux); empty when unknown.
  [[nodiscard]] virtual std::string bundleIdentifier() = 0;

  // What the client declares about the focused field, when its frontend passes it on: a
  // password field, or one whose text is sensitive (codes, card numbers).
  struct ContentPurpose {
    bool password = false;
    bool sensitive = false;
    friend bool operator==(const ContentPurpose&, const ContentPurpose&) = default;
  };
  // Nothing when the frontend does not say.
  [[nodiscard]] virtual std::optional<ContentPurpose> contentPurpose() { return std::nullopt; }
};

}  // namespace torvik::imk
