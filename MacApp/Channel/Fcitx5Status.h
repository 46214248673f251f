#pragma once

#include <QDBusConnection>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "MacApp/Settings/DesktopStatus.h"

namespace torvik {

// The input method's status as fcitx5 knows it, and the desktop's settings tools:
//  - listed: the user's fcitx5 profile ("$XDG_CONFIG_HOME/fcitx5/profile", else
//    "~/.config/fcitx5/profile") holds TorvikIME in an input-method group;
//  - framework: the process that owns fcitx5's name on this app's own session bus;
//  - current: fcitx5's controller (org.fcitx.Fcitx5 /controller, org.fcitx.Fcitx.Controller1
//    CurrentInputMethod), asked without waiting, with a time-out of kCallTimeoutMs;
//  - settings: the keyboard and input-method panes open fcitx5's configuration tool (nothing when
//    it is not installed), other panes the desktop's settings tool (GNOME's or KDE's), each only
//    when its program is in PATH.
//
// Threads: main thread.
class Fcitx5Status final : public DesktopStatus {
 public:
  static constexpr int kCallTimeoutMs = 2000;
  // The bus daemon answers from its own table of connections.
  static constexpr int kBusDaemonTimeoutMs = 500;

  struct Options {
    // Empty: the user's profile as above.
    std::filesystem::path profile{};
    // Empty: the PATH of the environment.
    std::string searchPath{};
  };

  Fcitx5Status(QDBusConnection connection, Options options);
  explicit Fcitx5Status(QDBusConnection connection);

  std::optional<bool> inputMethodListed() override;
  void currentInputMethod(CurrentDone done) override;
  // GetConnectionUnixProcessID of org.fcitx.Fcitx5 on the connection's bus, at most
  // kBusDaemonTimeoutMs.
  std::optional<pid_t> frameworkProcess() override;
  // Controller1 SetCurrentIM, not awaited.
  bool selectInputMethod(std::string_view inputMethod) override;
  bool openSettings(std::string_view pane) override;

  // The program and arguments that open `pane`, found in `searchPath` (a PATH value); none when
  // no tool for it is installed. Pure but for the file-system look-up.
  struct Launch {
    std::filesystem::path program;
    std::vector<std::string> arguments;
  };
  [[nodiscard]] static std::optional<Launch> settingsTool(std::string_view pane,
                                                          std::string_view searchPath);

 private:
  QDBusConnection connection_;
  Options options_;
};

}  // namespace torvik
