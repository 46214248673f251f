#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace torvik::platform {

// A desktop program (window manager, compositor) started on a test's X server, stopped with the
// object.
class DesktopProgram {
 public:
  DesktopProgram(const std::string& display, std::vector<std::string> argv);
  ~DesktopProgram();
  DesktopProgram(const DesktopProgram&) = delete;
  DesktopProgram& operator=(const DesktopProgram&) = delete;

  [[nodiscard]] bool started() const { return pid_ > 0; }

  // A window manager that reparents and keeps the stacking list (openbox), once it says it runs;
  // null when it is missing or does not come up within 20 s.
  [[nodiscard]] static std::unique_ptr<DesktopProgram> windowManager(const std::string& display);
  // A compositor (xcompmgr), once it owns the compositing selection; null as above.
  [[nodiscard]] static std::unique_ptr<DesktopProgram> compositor(const std::string& display);

 private:
  pid_t pid_ = -1;
};

}  // namespace torvik::platform
