#pragma once

#include <memory>

#include "MacIME/InputController/ReplaceSeams.h"

namespace torvik {

namespace platform {
class Clipboard;
class X11SelectionWatch;
class X11SyntheticKeys;
}  // namespace platform

// The replacement's keys and clipboard on an X11 desktop: keys typed through XTest into the
// focused window only while that window is the client's process (its _NET_WM_PID runs the
// program the input method serves, by /proc), application shortcuts never into a terminal (by
// WM_CLASS or the accessibility role "terminal"), and the CLIPBOARD selection saved and served
// back whole, its writes marked as the input method's own for the clipboard watch.
//
// Threads: main thread only.
class DesktopClientKeys final : public ClientKeys {
 public:
  // Either part may be null: no keys, or no clipboard.
  DesktopClientKeys(std::unique_ptr<platform::X11SyntheticKeys> keys,
                    std::unique_ptr<platform::Clipboard> clipboard);
  ~DesktopClientKeys() override;

  // Installs one over the program's display as the controller's ClientKeys (nothing without a
  // display).
  static void start();
  // The owner changes by which the one start() installed counts the clipboard and records the
  // input method's own writes; null before start(), without a clipboard, or once another
  // ClientKeys replaced it. The clipboard watch counts by these: a watch of its own would count
  // from when it was opened, and the own writes would then look like the user's copies. Main
  // thread; the watch itself is safe from any thread.
  [[nodiscard]] static std::shared_ptr<const platform::X11SelectionWatch> clipboardChanges();

  [[nodiscard]] bool canPostKeys() const override { return keys_ != nullptr; }
  [[nodiscard]] std::optional<int32_t> pid(std::string_view program) override;
  [[nodiscard]] std::optional<Frontmost> frontmost() override;
  bool postKey(Key key, int32_t pid) override;
  void markOwnChange() override { noteOwnWrite(); }
  [[nodiscard]] std::optional<ClipboardText> peekPasteboard() override;
  [[nodiscard]] int64_t changeCount() override;
  [[nodiscard]] std::optional<SavedClipboard> savePasteboard() override;
  bool writeText(std::string_view text) override;
  void restorePasteboard(const SavedClipboard& saved, std::optional<int64_t> ifStill) override;

 private:
  void noteOwnWrite();

  std::unique_ptr<platform::X11SyntheticKeys> keys_;
  std::unique_ptr<platform::Clipboard> clipboard_;
};

}  // namespace torvik
