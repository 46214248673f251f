#pragma once

#include <filesystem>

// The developer modes that render the candidate bar and the update toast with fixed sample data
// into PNG files (each view on 10 points of padding), over the program's own models and views:
// "--candidate-preview FOLDER" (29 files: gloss positions, English sizes, translate language,
// page fitting, the expanded grid, anchoring) and "--update-toast-preview FOLDER" (the ordinary
// and the mandatory toast). The folder must exist; a file that cannot be written is skipped.
//
// Threads: main thread, with a QApplication.
namespace torvik::BarAndToastPreviews {

// Both end with status 0; the candidate preview prints the fitting height of each anchor image.
[[nodiscard]] int runCandidatePreview(const std::filesystem::path& folder);
[[nodiscard]] int runUpdateToastPreview(const std::filesystem::path& folder);

}  // namespace torvik::BarAndToastPreviews
