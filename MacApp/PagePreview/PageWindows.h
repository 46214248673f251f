#pragma once

#include <QPointer>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace torvik {

// The enlarged page windows and the copies of pages the browser opens.
//
// Threads: main thread.
namespace PageWindows {

// Opens the page live in a window of its own (960 × 720, above other windows); every call opens
// a new one. Windows closed since the last call are let go. Returns the window.
QWidget* open(const std::string& code);

// The enlarged windows still held.
[[nodiscard]] std::vector<QPointer<QWidget>>& windows();

// Writes the page into the private page folder (see PageCopies) and hands the file to the
// opener. False when the page could not be written or the opener refused it.
bool openInBrowser(const std::string& code);

// Where page copies go to the browser; default: the desktop's application for the file.
[[nodiscard]] std::function<bool(const std::filesystem::path&)>& fileOpener();

}  // namespace PageWindows

}  // namespace torvik
