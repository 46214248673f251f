#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "MacIME/Panels/DesktopGeometry.h"

namespace torvik {

// The caret rectangle rules of the input controller, over rectangles that the client reported
// (y-up desktop points). Pure functions; the controller asks the client and passes the answers.
namespace CaretGeometry {

inline constexpr double kMinHeight = 6;
inline constexpr double kMaxHeight = 120;
inline constexpr double kMaxWidth = 2000;

// Whether a caret rectangle can be trusted: finite origin, height from 6 to 120 points, width at
// most 2000, origin not exactly (0, 0), and its centre on one of the screens.
[[nodiscard]] bool isPlausible(const Rect& rect, std::span<const ScreenInfo> screens);

// The caret rectangle for features that must not guess. `lineHeightRect` is the client's
// line-height rectangle at index 0 (none without a client); `selectionStartRect` is asked only
// when that rectangle is not plausible, and gives the first rectangle of the empty range at the
// start of the selection (none when the client reports no selection). Either answer is used only
// when plausible; otherwise none.
[[nodiscard]] std::optional<Rect> reliableCaretRect(
    const std::optional<Rect>& lineHeightRect,
    const std::function<std::optional<Rect>()>& selectionStartRect,
    std::span<const ScreenInfo> screens);

// The caret rectangle for the candidate bar: the client's line-height rectangle unless it is
// (0, 0, 0, 0), else a 1 x 18 rectangle whose origin is 20 points under the pointer, so the bar
// shows just below the pointer.
[[nodiscard]] Rect cursorRect(const Rect& lineHeightRect, Point pointer);

// The caret rectangle at the start of the sentence being typed, after a placement at `caret`.
// `sentenceEmpty`: no sentence is kept; `rawLetters`: the session's raw letter count, none
// without a session. While a sentence is kept the first rectangle stays; otherwise a composition
// of fewer than two letters starts again at the caret, and later letters keep the start while
// the caret stays on its line (within 4 points) and not to its left.
[[nodiscard]] Rect nextSentenceStartRect(const std::optional<Rect>& current, const Rect& caret,
                                         bool sentenceEmpty, std::optional<int64_t> rawLetters);

}  // namespace CaretGeometry

}  // namespace torvik
