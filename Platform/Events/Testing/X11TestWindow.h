#pragma once

#include <string>
#include <vector>

namespace torvik::platform {

// A mapped and focused top-level window of the calling process on a test's display, with the
// WM_CLASS given and this process's _NET_WM_PID, and the key presses it has received.
class X11TestWindow {
 public:
  X11TestWindow(const char* display, const char* instance, const char* className);
  ~X11TestWindow();
  X11TestWindow(const X11TestWindow&) = delete;
  X11TestWindow& operator=(const X11TestWindow&) = delete;

  // The keysym names of the presses received so far, "ctrl+" before those made with Control
  // held; Control itself is left out. Waits a tenth of a second for presses on their way.
  [[nodiscard]] std::vector<std::string> presses();

 private:
  struct Connection;
  Connection* connection_;
};

}  // namespace torvik::platform
