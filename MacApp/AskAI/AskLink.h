#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Foundation/Geometry.h"

namespace torvik {

// The way into the Ask window from other programs: a URL of the scheme "zefra-ime" whose host is
// "ask", as the input method builds it, e.g.
// "zefra-ime://ask?q=%E4%BD%A0%E5%A5%BD&x=120&y=640&h=18&pid=4242&src=sel".
namespace AskLink {

inline constexpr std::string_view kScheme = "zefra-ime";
inline constexpr std::string_view kHost = "ask";
// The caret's height when the URL gives none that parses.
inline constexpr double kDefaultCaretHeight = 18;

// What one Ask URL asks for.
struct Request {
  std::string question{};  // "q", percent-decoded; "" when missing
  // Origin (x, y), width 1, height h, in y-up desktop points; only when x and y both parse.
  std::optional<platform::Rect> caret{};
  std::optional<int32_t> pid{};        // the program to return to on close
  std::optional<std::string> source{};  // "cmd", "sel" or "shot"; nothing for any other word

  friend bool operator==(const Request&, const Request&) = default;
};

// Whether `url` starts with the scheme followed by ':' (exactly, as the input method writes it).
[[nodiscard]] bool hasScheme(std::string_view url);

// The request of `url`, or nothing when its scheme is not kScheme or its host is not exactly
// kHost. The query is read as the platform's URL components read it: items split at '&', name and
// value at the first '=', percent escapes decoded, '+' left as it is; of several items with one
// name the first counts. A value that is not UTF-8 once decoded, or an item without '=', counts
// as missing. Numbers must fill the whole value: x, y, h as finite decimal numbers (no leading
// white space), pid as a decimal 32-bit integer with an optional sign. Pure; any thread.
[[nodiscard]] std::optional<Request> parse(std::string_view url);

}  // namespace AskLink

// Where the Ask window goes: its frame in y-up desktop points for a window of `size`.
namespace AskPlacement {

inline constexpr platform::Size kWindowSize{460, 400};

// With a caret on one of `screens` (the first whose frame holds the caret's left edge at its
// middle height): 10 points below the caret, or above it when that would come within 8 points
// of the visible frame's bottom, kept 8 points inside the visible frame sideways (and at the
// top when above). Otherwise, or without a caret: centred horizontally on `mainVisibleFrame` with
// its lower edge on that frame's middle line; (0, 0, 1440, 900) stands in for no main screen.
[[nodiscard]] platform::Rect frame(const std::optional<platform::Rect>& caret,
                                   std::span<const platform::ScreenInfo> screens,
                                   const std::optional<platform::Rect>& mainVisibleFrame);

}  // namespace AskPlacement

}  // namespace torvik
