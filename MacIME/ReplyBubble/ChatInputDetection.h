#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Geometry.h"
#include "InputMethodKit/TextClient.h"

namespace torvik {

struct ChatSharedState;

// Whether a chat application's input box is empty and where its caret is, for the reply bubble:
// from what the client reports through the input-method connection, from what each chat
// application is known to report, and from a probe of the application (its focused element on
// the accessibility bus and its windows), which runs off the main thread and is cached.
//
// Every rectangle is in y-up desktop points (origin at the bottom left of the first screen).
// Pure functions over values, any thread; the shared record is the main thread's.
namespace ChatInputDetection {

// The focused element of an application: its accessibility role ("text", "entry" …; "secureText"
// for a password field; empty when unknown), a subrole ("search" for a field that names itself a
// search field, else empty) and its frame when readable.
struct FocusInfo {
  std::string role;
  std::string subrole;
  std::optional<platform::Rect> frame;
  friend bool operator==(const FocusInfo&, const FocusInfo&) = default;
};

// One probe of an application: when it finished (monotonic seconds), the application's ordinary
// windows (front to back) and its focused element.
struct AXProbe {
  int32_t pid = 0;
  double at = 0;
  std::vector<platform::Rect> windows;
  std::optional<FocusInfo> focus;
};

// A probe is asked for again at most this often, and trusted this long.
inline constexpr double kProbeRefresh = 0.25;
inline constexpr double kProbeTrusted = 1.5;
// Windows smaller than this are not chat windows.
inline constexpr double kMinWindowWidth = 200;
inline constexpr double kMinWindowHeight = 160;
// A box may hold this many units more than the last filled reply before it is read.
inline constexpr int64_t kReplySlack = 32;
inline constexpr int64_t kReadLimit = 2000;
// A typed draft keeps a box that reports nothing "not empty" this long.
inline constexpr double kDraftLife = 300;

// The roles of editable text, and the roles that are certainly not an input box.
[[nodiscard]] bool isTextRole(std::string_view role);
[[nodiscard]] bool isNonInputRole(std::string_view role);

// The subrole for a focused text element with these descriptive texts (placeholder, name …):
// "search" when one of them names a search field, else empty.
[[nodiscard]] std::string subroleFromHints(const std::vector<std::string>& hints);

// Whether the input box of `client` (the field of the chat application `bundle`) holds nothing but
// white space or the last reply filled in. `composing`: the session holds typed letters or picks.
// `now` is monotonic seconds; the per-application record in `shared` learns what the client
// reports.
[[nodiscard]] bool inputLooksEmpty(imk::TextClient& client, bool composing, std::string_view bundle,
                                   ChatSharedState& shared, double now);

// The last-reply test: `text` trimmed is empty, or equals the trimmed last reply.
[[nodiscard]] bool passesLastReplyTest(std::string_view text,
                                       const std::optional<std::string>& lastReply);

struct Spot {
  std::optional<platform::Rect> rect;
  std::string note;
};

// Where to put the bubble for the probe of the front application (none: no probe of it yet, or
// too old at `now`) and the field's plausible caret; the note says why, for the log.
[[nodiscard]] Spot chatInputSpot(const std::optional<AXProbe>& probe, int32_t pid,
                                 const std::optional<platform::Rect>& caret, double now);

// Whether a probe of `pid` should start now (none fresh of it and none running).
[[nodiscard]] bool probeDue(const std::optional<AXProbe>& probe, int32_t pid, bool inFlight,
                            double now);

// The windows of a window list (root pixels, y down) that count for `pid`: its ordinary windows
// of at least the minimum size, front to back, converted with the first screen's height.
struct ListedFrame {
  std::optional<int64_t> pid;
  platform::Rect frame;
  int64_t layer = 0;
};
[[nodiscard]] std::vector<platform::Rect> appWindows(const std::vector<ListedFrame>& list,
                                                     int32_t pid, double screenHeight);

}  // namespace ChatInputDetection

}  // namespace torvik
