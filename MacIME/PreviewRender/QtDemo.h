#pragma once

#include <filesystem>

// "--qt-demo FOLDER": the quick-translate chain on built-in samples, each step run for real and
// its result printed before its surface is rendered: text recognition of a drawn picture, two
// translations, the offline and the online word look-up, the reply suggestions and the summary
// of a mail; the translate card in its states, the screenshot ball and the selection bar as PNG
// files in the folder (created when missing; a picture that cannot be written is skipped).
//
// Threads: main thread, with a QApplication whose main queue runs on Qt's event loop.
namespace torvik::QtDemo {

// 0 when every service request answered; 1 after a last line counting the failed ones (the
// pictures and lines are all made either way).
[[nodiscard]] int run(const std::filesystem::path& folder);

}  // namespace torvik::QtDemo
