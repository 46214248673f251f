#pragma once

#include <filesystem>

namespace torvik::SnapshotRender {

// Sizes of the page pictures, in points (device-independent pixels).
inline constexpr int kPageWidth = 760;
inline constexpr int kPageHeight = 900;
inline constexpr int kHomeHeight = 1500;

// Draws the home page's feature demos, each as a strip of its frames at
// FeatureDemos::kSnapshotTimes, into "<folder>/demo_<key>.png"; then every page of the sidebar,
// in sidebar order, off screen into "<folder>/<raw value>.png" (the home page 760×1500, every
// other page 760×900), each with its own settings model made as the app makes it, in the
// interface language in force, over the window background; then the word import section over
// two sample stores after an answer, as on the typing page ("import_section.png", 760×400) and
// in the guide ("import_guide.png", 640×520). The folder is made with its parents. Nothing is
// reported: a folder that cannot be made or a file that cannot be written leaves that file
// missing and the others are still drawn. Needs a QApplication. Returns the number of files
// written.
int run(const std::filesystem::path& folder);

}  // namespace torvik::SnapshotRender
