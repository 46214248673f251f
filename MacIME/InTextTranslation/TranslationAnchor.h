#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>

#include "Foundation/Geometry.h"
#include "InputMethodKit/TextClient.h"

namespace torvik {

// Where the sentence-translation card goes: the rectangle that covers the sentence being typed
// from the caret's line up to the top of its first line, with its left edge at the sentence's
// first character, so the card's text can start exactly above that character.
//
// All rectangles are y-up desktop points. Pure functions; main thread for the callbacks.
namespace TranslationAnchor {

// What the card knows when it looks for the sentence.
struct Inputs {
  // The sentence and, when the client gave it, its range in the client's text (UTF-16 units).
  std::string text;
  std::optional<imk::TextRange> range;
  // The caret's location in the client's text; none without a client or a known caret.
  std::optional<int64_t> caretLocation;
  // The client's first rectangle of a range (a character, or the caret for an empty range);
  // null without a client.
  std::function<std::optional<platform::Rect>(imk::TextRange)> firstRect;
  // The controller's plausible caret rectangle, asked only when the client gave none.
  std::function<std::optional<platform::Rect>()> reliableCaret;
  // Where the candidate bar stood when the user began this sentence, whether that record is of
  // this sentence (last() of the controller's sentence equals `text`), and the latest placement
  // of the bar with its age in seconds.
  std::optional<platform::Rect> sentenceStartRect;
  bool sentenceStartMatches = false;
  std::optional<platform::Rect> lastCandidateRect;
  double sinceLastCandidate = 1e300;
  // The controller's caret line, the answer when nothing else is known.
  platform::Rect cursorRect;
  std::span<const platform::ScreenInfo> screens;
};

// The anchor and how it was found.
struct Anchor {
  platform::Rect rect;
  // Which source gave the sentence's start: "输入框报的位置", "开始打这句时候选窗的位置",
  // "最近一次候选窗的位置" or "按字数从光标往左估"; none when the anchor is cursorRect as it is.
  std::optional<std::string> label;
  std::optional<platform::Rect> start;
  std::optional<platform::Rect> caret;
};

// A caret or character rectangle worth trusting: finite origin, height 6 to 120, not at (0, 0),
// and the point (minX + 1, midY) on a screen.
[[nodiscard]] bool isUsable(const platform::Rect& rect, std::span<const platform::ScreenInfo> screens);

// The same place 1 point wide, its height clamped to 14…26.
[[nodiscard]] platform::Rect normalised(const platform::Rect& rect);

// The anchor of the sentence: the first character's rectangle when the client reports characters
// that line up with the caret; else the candidate bar's place when this sentence began; else an
// estimate leftwards from the caret by the sentence's characters (ASCII half as wide, at most 600
// points); else the latest bar placement of the last 120 s; else cursorRect unchanged.
[[nodiscard]] Anchor compute(const Inputs& inputs);

// The log line of a computed anchor (none for cursorRect as it is).
[[nodiscard]] std::optional<std::string> logLine(const Anchor& anchor, std::string_view bundle);

}  // namespace TranslationAnchor

}  // namespace torvik
