#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Geometry.h"

namespace torvik::SelectionRules {

// The rules by which the selection bar judges what the user selected. Pure functions; any
// thread.

// The longest selection, in user-perceived characters, the bar and the synthetic copy take.
inline constexpr size_t kMaxCharacters = 6000;
// Bytes read of a selection at most: more cannot be 6000 characters of ordinary text.
inline constexpr size_t kMaxBytes = 64 * 1024;

// The text the bar is shown for: `text` trimmed of white space and line breaks, when it holds 2
// to 6000 characters and at least one letter of any script; none otherwise.
[[nodiscard]] std::optional<std::string> barText(std::string_view text);

// A copied text taken for a pending selection: trimmed, 1 to 6000 characters (no letter
// needed); none otherwise.
[[nodiscard]] std::optional<std::string> copiedText(std::string_view text);

// Whether two texts are the same selection: typographic quotes count as straight ones, and runs
// of white space (no-break and zero-width spaces included) as one space, none at either end.
[[nodiscard]] bool sameText(std::string_view a, std::string_view b);

// Whether the program is a file manager, whose selections are files rather than text (the
// desktop's counterparts of the platform's file browser).
[[nodiscard]] bool isFileManager(std::string_view program);

// How sure the watcher is that the selection lies in a field the user can type in.
enum class Editability { yes, maybe, no };
// The log word of each.
[[nodiscard]] std::string_view logWord(Editability answer);

// The judgement for an element of accessibility role `role` whose state says `editable`, with
// the selected text read from it (none when unreadable), and whether the element is kept for a
// later replacement: editable → yes, kept; a text-entry role → maybe, kept; otherwise not kept,
// and no when a non-blank text was read, maybe when none.
struct EditabilityJudgement {
  Editability answer = Editability::maybe;
  bool keepElement = false;
  friend bool operator==(const EditabilityJudgement&, const EditabilityJudgement&) = default;
};
[[nodiscard]] EditabilityJudgement judgeEditability(std::string_view role, bool editable,
                                                    const std::optional<std::string>& selected);

// Roles of elements that hold no text a keyboard selection could be copied from.
[[nodiscard]] bool isNonTextRole(std::string_view role);
// Roles that take typing (a text field, a combo box, a terminal …).
[[nodiscard]] bool isTextEntryRole(std::string_view role);

// Whether the pointer's cursor, by its X cursor name, is clearly not a text cursor (a hand, a
// cross, a resize or drag arrow, "not allowed"); the text cursors and the plain arrow are not,
// and neither is an unnamed cursor.
[[nodiscard]] bool cursorIsClearlyNotText(std::string_view cursorName);

// Where the bar sits above for a keyboard selection (y-up desktop points): a 1-point-wide
// rectangle at the top-left of the selection's bounds (clipped to the element's frame), of the
// bounds' height up to 20; else at the element frame's top-left, 8 points in, up to 22 high;
// else the caret. A candidate counts only when the point one in from its left edge at its
// vertical middle lies on a screen.
[[nodiscard]] std::optional<platform::Rect> keyboardSelectionSpot(
    const std::optional<platform::Rect>& frame, const std::optional<platform::Rect>& bounds,
    const std::optional<platform::Rect>& caret, std::span<const platform::ScreenInfo> screens);

// What a synthetic copy left on the clipboard: taken as the application's answer when it holds
// plain text, no file list, after fewer than four writes.
struct CopyVerdict {
  bool taken = false;
  // Why it was not taken ("不是文字", "写了 4 次"); empty when taken.
  std::string reason;
  friend bool operator==(const CopyVerdict&, const CopyVerdict&) = default;
};
[[nodiscard]] CopyVerdict judgeCopy(const std::vector<std::string>& types, int64_t writes);
// The plain-text types of the clipboard, in the order they are preferred.
[[nodiscard]] bool isPlainTextType(std::string_view type);
[[nodiscard]] bool isFileListType(std::string_view type);

}  // namespace torvik::SelectionRules
