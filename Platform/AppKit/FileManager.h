#pragma once

#include <filesystem>
#include <functional>

namespace torvik::platform::FileManager {

// Asks the desktop's file manager, through org.freedesktop.FileManager1 on the session bus, to
// show `item` selected in a window of its folder; when `item` does not exist, its folder is
// shown instead. Returns at once; `done` (may be null) is called once on the main thread with
// whether the file manager accepted the request: false when `item` is not an absolute path,
// neither it nor its folder exists, no file manager serves the interface, or it did not answer
// within 10 s. Nothing is started in any other way.
//
// Threads: main thread, with a Qt application object.
void showItem(const std::filesystem::path& item, std::function<void(bool shown)> done);

// Asks the file manager in the same way to open a window on `folder` itself; false (through
// `done`) when it is not an existing folder given by an absolute path, or as above.
void showFolder(const std::filesystem::path& folder, std::function<void(bool shown)> done);

}  // namespace torvik::platform::FileManager
