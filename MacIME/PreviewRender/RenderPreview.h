#pragma once

#include <filesystem>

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

}  // namespace torvik::RenderPreview
