#pragma once

#include <QPointF>
#include <QRectF>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "MacIME/ImageTranslate/ImageWordModel.h"
#include "MacIME/ScreenshotTranslate/ImageTranslateView.h"

class QWidget;

// "--image-ui-test image folder": opens the real whole-image window on a picture, waits for its
// translation, then presses Space, clicks one word and drags over two runs of words the way a
// user would, printing what the window and its word popup show and writing PNG snapshots of the
// live windows into the folder after each step.
//
// Threads: main thread, with a QApplication whose main queue runs on Qt's event loop.
namespace torvik::ImageUITest {

using PickWord = ImageTranslateModel::PickWord;
using Picked = std::function<void(const std::vector<PickWord>&, QRectF)>;

// A word's centre in the window's coordinates: the image area lies below the window's bar.
[[nodiscard]] QPointF center(const PickWord& word);

// A click (the same point twice) or a drag between two window points: the points are moved up
// by `offset` into the image area, the words the model selects there become the highlight
// (`highlight`, empty when none), and when there are any, `picked` gets them with the union of
// their boxes.
void pick(const ImageTranslateModel& model, QPointF from, QPointF to, double offset,
          const std::function<void(std::vector<QRectF>)>& highlight, const Picked& picked);

// The first index i where the word at i + k - 1 exists and shares the block of the word at i,
// whose text has at least 3 characters; none when the words run out.
[[nodiscard]] std::optional<size_t> runStart(std::span<const PickWord> words, size_t k);

// The two report lines of a step: the popup's content after `label`, then the number of
// highlighted words and whether the popup is on screen.
[[nodiscard]] std::vector<std::string> report(const std::string& label,
                                              const ImageWordModel::Content& content,
                                              size_t highlighted, bool popupVisible);

// The widget's live pixels written to `folder`/`name`; skipped silently when anything fails (a
// missing folder included).
void snap(QWidget* widget, const std::filesystem::path& folder, const std::string& name);

// A Space key press posted to the window, then 0.3 s of events.
void space(QWidget& window);

// 0 after the script; 1 after "读不了图" when the picture cannot be read.
[[nodiscard]] int run(const std::string& image, const std::filesystem::path& folder);

}  // namespace torvik::ImageUITest
