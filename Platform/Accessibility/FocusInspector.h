#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Geometry.h"

namespace torvik::platform {

// The focused text field of the desktop as the accessibility tree describes it: enough to tell a
// password or code field from an ordinary one.
struct FocusedField {
  // "secureText" for a password field, otherwise the toolkit's role name (for example "entry").
  std::string role;
  std::string subrole;
  // Descriptive texts of the field in this order: placeholder, name (title), description, help,
  // identifiers, then the name of the element that labels it. Only texts that exist.
  std::vector<std::string> hints;
  friend bool operator==(const FocusedField&, const FocusedField&) = default;
};

// Where the focused element is: the process of its application and its frame in root-window
// pixels (y down), each when the service tells.
struct FocusPlace {
  std::optional<int64_t> pid;
  std::optional<Rect> frame;
  friend bool operator==(const FocusPlace&, const FocusPlace&) = default;
};

// The text of the focused editable field, for fields whose application tells the input method
// nothing of it. Offsets count Unicode scalars; the selection is [selectionStart, selectionEnd),
// empty at the caret.
struct FocusedText {
  std::string text;
  int64_t caret = 0;
  int64_t selectionStart = 0;
  int64_t selectionEnd = 0;
  // The process that owns the field (0 when the service does not say).
  int32_t pid = 0;
  friend bool operator==(const FocusedText&, const FocusedText&) = default;
};

// The selection in the focused element, as its text interface reports it. Rectangles are in
// root-window pixels (y down), like characterExtents().
struct FocusedSelection {
  // AT-SPI's role name of the element ("text", "entry", "terminal" …; "secureText" for a
  // password field), as FocusedField has it.
  std::string role{};
  // The selected text, valid UTF-8; none when the element has no text interface, selects
  // nothing, or selects more than the caller's limit (tooLong is then set).
  std::optional<std::string> selectedText{};
  bool tooLong = false;
  // The element takes typing (its state set holds "editable").
  bool editable = false;
  // The element's own frame and the selected range's bounds, where the application tells them.
  std::optional<Rect> frame{};
  std::optional<Rect> selectionBounds{};
  // The process that owns the element.
  std::optional<int32_t> pid{};
  friend bool operator==(const FocusedSelection&, const FocusedSelection&) = default;
};

// Asks the desktop's accessibility service which field has the focus. Each request to the
// service is bounded by a time-out; a request that runs into it reports timedOut, so the caller
// can tell "the service did not answer in time" from "no field".
//
// This base class has no service: it is never trusted and finds nothing. Every member is safe
// from any thread; a query may block for a few time-outs.
class FocusInspector {
 public:
  enum class Failure { notTrusted, noFocus, timedOut };

  virtual ~FocusInspector() = default;

  [[nodiscard]] static FocusInspector& shared();
  static void setShared(std::shared_ptr<FocusInspector> inspector);

  [[nodiscard]] virtual std::expected<FocusedField, Failure> focusedField() {
    return std::unexpected(Failure::notTrusted);
  }

  // The screen rectangle, in root-window pixels (y down), of the character at `offset` (counted
  // in Unicode scalars) of the focused field's text, where the application reports character
  // extents; none otherwise, or when the service did not answer in time.
  [[nodiscard]] virtual std::optional<Rect> characterExtents(int64_t offset) {
    static_cast<void>(offset);
    return std::nullopt;
  }

  // The focused element's process and frame; none without a focused element, or when the service
  // did not answer in time.
  [[nodiscard]] virtual std::optional<FocusPlace> focusPlace() { return std::nullopt; }

  // The focused field's text, caret and selection, when it is an editable field other than a
  // password field; none otherwise, or when the service did not answer in time.
  [[nodiscard]] virtual std::optional<FocusedText> focusedText() { return std::nullopt; }

  // Replaces the scalars [from, to) of the focused editable field's text with `text` and puts
  // the caret after it; false when nothing could be changed. Only a field focusedText() would
  // describe is changed.
  virtual bool replaceFocusedText(int64_t from, int64_t to, std::string_view text) {
    static_cast<void>(from);
    static_cast<void>(to);
    static_cast<void>(text);
    return false;
  }

  // The focused element's selection; the text is read only when the selected range holds at
  // most `maxCharacters` Unicode scalars. The failures of focusedField().
  [[nodiscard]] virtual std::expected<FocusedSelection, Failure> focusedSelection(
      int64_t maxCharacters) {
    static_cast<void>(maxCharacters);
    return std::unexpected(Failure::notTrusted);
  }

  // Writes `replacement` over the focused element's selection through its editable-text
  // interface, when the selected text (trimmed of white space and line breaks) is exactly
  // `expected`. True when the element then holds the replacement where the selection was; false
  // when the selection's text is another, or when a focused editable field holds no selection
  // but its caret (its selected text is then the empty one); none when there is nothing to
  // write to (no focus, no text interface, no answer in time) or the write had no effect.
  [[nodiscard]] virtual std::optional<bool> replaceSelectedText(std::string_view expected,
                                                                std::string_view replacement) {
    static_cast<void>(expected);
    static_cast<void>(replacement);
    return std::nullopt;
  }
};

}  // namespace torvik::platform
