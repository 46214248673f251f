#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "IMECore/AI/MacAI.h"
#include "MacIME/Panels/ReplyModel.h"

// "--render-preview FOLDER": the input method's own panels rendered to PNG files from real engine
// candidates and real service answers (candidate bars, English bars, fitted bars, the reply panel
// and bubble, the translate card, the sentence-translation strip, expanded grids), with the
// layout self-checks printed on the way: how many cells fit a fixed-width bar, how the candidate
// panel measures when its grid is cleared, where the strip is placed and how large it grows.
//
// Threads: main thread, with a QApplication whose main queue runs on Qt's event loop.
namespace torvik::RenderPreview {

// Creates the folder (a failure is silent, as are pictures that cannot be written). Returns 1
// after printing "engine missing" when the engine cannot be loaded; else, after the line
// "rendered to" and the folder, 0 when every service request answered and 1 after a last line
// counting the failed ones (the pictures then show the failures).
[[nodiscard]] int run(const std::filesystem::path& folder);

// The reply panel's suggestions for `message`, asked of `ai` and waited for on the event loop
// for at most `limit` seconds. The request keeps the model alive: an answer that comes after the
// wait gave up (the request's own time-out is longer) still lands in a live model.
struct RepliesWait {
  std::shared_ptr<ReplyModel> model;
  // The request failed or had not answered within the limit; judged once, at the wait's end, so
  // a late answer is not counted again.
  bool failed = false;
};
[[nodiscard]] RepliesWait waitForReplies(MacAI& ai, std::string_view message, double limit);

}  // namespace torvik::RenderPreview
