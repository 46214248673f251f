#pragma once

#include <QSize>
#include <filesystem>

class QWidget;

namespace torvik {

// Draws `view` off screen at `size` over its window background into the PNG file `file`: the
// view is laid out (nested layouts settle through posted events), rendered and hidden again.
// False when the file cannot be written. Main thread, with a QApplication.
bool renderToPng(QWidget& view, QSize size, const std::filesystem::path& file);

}  // namespace torvik
