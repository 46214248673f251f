#pragma once

#include <sys/types.h>

#include <string>

namespace torvik::platform {

// An Xvfb server of a test's own on a free display number, stopped with the object.
class Xvfb {
 public:
  Xvfb();
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  // Whether the server accepts connections (false when Xvfb is missing or did not start).
  [[nodiscard]] bool ready() const { return ready_; }
  // The display name, for example ":140".
  [[nodiscard]] const char* name() const { return name_.c_str(); }

 private:
  pid_t pid_ = -1;
  std::string name_;
  bool ready_ = false;
};

}  // namespace torvik::platform
