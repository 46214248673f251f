#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "ScreenCaptureKit/WindowCapture.h"

namespace torvik {

// Which window a chat-window capture takes. Pure functions; any thread.
namespace WindowChoice {

// A window smaller than this (in either direction, edges included) is no chat window.
inline constexpr double kMinimumWidth = 240;
inline constexpr double kMinimumHeight = 200;

// Whether the window can be captured at all: it has an owning process other than `ownPid` (our
// own panels stay out), sits in the ordinary layer and is wider than 240 and taller than 200.
[[nodiscard]] bool qualifies(const platform::ListedWindow& window, int64_t ownPid);

// The index in `windows` (front to back) of the window to capture: among the qualifying windows
// of the front process (of all qualifying windows when it has none), the first whose frame holds
// the mouse, else the largest by area, the earlier one on a tie. None when nothing qualifies.
[[nodiscard]] std::optional<size_t> choose(std::span<const platform::ListedWindow> windows,
                                           int64_t ownPid, std::optional<int64_t> frontPid,
                                           std::optional<platform::Point> mouse);

}  // namespace WindowChoice
}  // namespace torvik
