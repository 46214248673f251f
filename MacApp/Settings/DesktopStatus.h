#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace torvik {

// What the desktop says of the input method: whether the user's input-method framework (fcitx5)
// lists it and whether it is the input method in use now; and the desktop's settings tools.
//
// Threads: main thread; answers are delivered on the main thread.
class DesktopStatus {
 public:
  // fcitx5's name of the input method.
  static constexpr std::string_view kInputMethodName = "TorvikIME";

  using CurrentDone = std::function<void(std::optional<std::string> inputMethod)>;

  virtual ~DesktopStatus() = default;

  // The process's source; until start-up installs fcitx5's, one that knows nothing (never
  // listed, no current input method, no settings tool).
  [[nodiscard]] static const std::shared_ptr<DesktopStatus>& shared();
  // Null restores the source that knows nothing.
  static void setShared(std::shared_ptr<DesktopStatus> status);

  // Whether one of the input-method groups of the user's fcitx5 profile holds the input method;
  // none when the profile cannot be read. Blocking only for one small file read.
  [[nodiscard]] virtual std::optional<bool> inputMethodListed() { return std::nullopt; }

  // Asks the running fcitx5 for the input method in use; `done` is called once, later, with its
  // name, or with none when fcitx5 is not running or did not answer in time. Never blocks.
  virtual void currentInputMethod(CurrentDone done) { done(std::nullopt); }

  // The process of the fcitx5 that serves this app's session: the owner of fcitx5's name on the
  // app's session bus, as the bus daemon says. None when the name has no owner or the bus could
  // not be asked. Blocking for one call to the bus daemon, which answers at once.
  [[nodiscard]] virtual std::optional<pid_t> frameworkProcess() { return std::nullopt; }

  // Asks the running fcitx5 to make `inputMethod` the one in use. Returns at once: false when
  // the request could not be sent; whether fcitx5 switched shows in currentInputMethod().
  virtual bool selectInputMethod(std::string_view inputMethod) {
    static_cast<void>(inputMethod);
    return false;
  }

  // Opens the desktop's settings at the place `pane` names (the app's pane texts, such as
  // "keyboard" or a privacy pane): fcitx5's configuration tool for the keyboard and input
  // method, else the desktop's own settings tool where one is installed. False when nothing
  // could be started, so that the caller never reports a success that did not happen.
  virtual bool openSettings(std::string_view pane) {
    static_cast<void>(pane);
    return false;
  }
};

}  // namespace torvik
