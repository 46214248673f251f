#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace torvik::imk {

// A session bus of the test's own: a dbus-daemon started with a configuration that has no
// service folders (so no program is started on demand), made the process's session bus through
// DBUS_SESSION_BUS_ADDRESS, and stopped with the object. Make it before anything connects to
// the session bus.
class PrivateBus {
 public:
  // Starts the daemon with `config`; address() is empty when that failed.
  explicit PrivateBus(const std::filesystem::path& config);
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  [[nodiscard]] const std::string& address() const { return address_; }

  // The configuration file of the tests' buses (Testing/bus.conf in the source tree).
  [[nodiscard]] static std::filesystem::path defaultConfig();

 private:
  pid_t pid_ = -1;
  std::string address_;
};

}  // namespace torvik::imk
