#pragma once

#include <QImage>
#include <filesystem>

class QWidget;

namespace torvik {

// Renders a panel's view offscreen (no window needs to be shown, and QT_QPA_PLATFORM=offscreen
// will do) at its size hint, on a transparent background, `scale` device pixels per point. The
// view is resized to its size hint first. Main thread, with a QApplication.
[[nodiscard]] QImage renderView(QWidget& view, double scale = 1);

// renderView() written to a PNG file; false when the file cannot be written.
[[nodiscard]] bool renderViewToPng(QWidget& view, const std::filesystem::path& path,
                                   double scale = 1);

}  // namespace torvik
