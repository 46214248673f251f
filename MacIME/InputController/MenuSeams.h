#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace torvik {

// What the input menu and the companion app's bridge ask of the desktop and of the features
// beside them. As with ControllerSeams.h, each feature's base class answers as a process without
// that feature would (nothing shown, nothing kept) until the feature installs itself with
// setShared(); DesktopServices is the exception: its default is the real Linux desktop.
//
// Threads: main thread only.

// The desktop: files opened with their default application, confirmations, the companion app's
// launch, and the privacy permissions.
//
// The permissions have no counterpart on an X11 desktop: any program of the user may read the
// accessibility tree over AT-SPI and grab the screen, so the desktop's answers are "allowed" and
// the requests do nothing. A test installs a fake that says otherwise.
class DesktopServices {
 public:
  // A question with buttons, the first being the default.
  struct Alert {
    std::string message;
    std::string informativeText;
    std::vector<std::string> buttons;
  };
  // The index of the button that ended the alert; -1 when it was closed otherwise.
  using AlertDone = std::function<void(int button)>;

  virtual ~DesktopServices() = default;

  [[nodiscard]] static DesktopServices& shared();
  // Null restores the Linux desktop.
  static void setShared(std::shared_ptr<DesktopServices> desktop);

  // Opens `file` with the user's default application; returns at once, and does nothing for an
  // empty path. The outcome is not reported.
  virtual void openWithDefaultApplication(const std::filesystem::path& file);
  // Starts the program at `path` with `arguments`; false when it could not be started.
  virtual bool launchApplication(const std::filesystem::path& path,
                                 const std::vector<std::string>& arguments);
  // Shows `alert` in front of every other window, brought forward as the active window, and
  // returns at once; `done` runs on the main thread once a button ends it (never without a
  // graphical application: then at once with -1).
  virtual void runAlert(Alert alert, AlertDone done);

  [[nodiscard]] virtual bool accessibilityTrusted() const { return true; }
  virtual void requestAccessibility() {}
  [[nodiscard]] virtual bool screenCaptureAllowed() const { return true; }
  virtual void requestScreenCapture() {}
};

// The user's files that shape the AI replies: the reply prompt ("reply_prompt.txt"), the log of
// the messages the user sent ("my_messages.txt") and the speaking-style notes ("my_style.md").
class ReplyUserFiles {
 public:
  virtual ~ReplyUserFiles() = default;
  [[nodiscard]] static ReplyUserFiles& shared();
  static void setShared(std::shared_ptr<ReplyUserFiles> files);

  // Whether this process keeps the message log and the speaking style; the input menu shows
  // their items only then.
  [[nodiscard]] virtual bool available() const { return false; }

  // Reads the reply prompt file again when it changed.
  virtual void reloadReplyPrompt() {}
  // Whether the user's own reply style is in effect rather than the built-in default.
  [[nodiscard]] virtual bool replyPromptIsCustom() const { return false; }
  // Writes the default reply prompt file and reloads it.
  virtual void resetReplyPrompt() {}
  // The reply prompt file; empty when there is none.
  [[nodiscard]] virtual std::filesystem::path replyPromptFile() const { return {}; }

  // Reads the message log into memory.
  virtual void loadMessages() {}
  // Rewrites the message log from memory, creating it when missing.
  virtual void saveMessages() {}
  // The number of messages in memory.
  [[nodiscard]] virtual int64_t messageCount() const { return 0; }
  // Empties the messages in memory (saveMessages() then writes the empty log).
  virtual void clearMessages() {}
  // The message log file; empty when there is none.
  [[nodiscard]] virtual std::filesystem::path messagesFile() const { return {}; }

  // Starts the speaking-style analysis; `completion` gets its one-line result on the main thread
  // (at once when it refuses).
  virtual void analyzeStyle(std::function<void(std::string)> completion) {
    static_cast<void>(completion);
  }
  // Deletes the speaking-style notes and what the reply prompt took from them.
  virtual void clearStyle() {}
  // The speaking-style notes file; empty when there is none.
  [[nodiscard]] virtual std::filesystem::path styleFile() const { return {}; }
};

// Screenshot translation: the user's region capture, the floating screenshot ball and the watch
// for other tools' screenshots.
class ScreenshotFeatures {
 public:
  virtual ~ScreenshotFeatures() = default;
  [[nodiscard]] static ScreenshotFeatures& shared();
  static void setShared(std::shared_ptr<ScreenshotFeatures> features);

  // Whether this process has screenshot translation; the input menu shows its items only then.
  [[nodiscard]] virtual bool available() const { return false; }

  // Starts the capture: of a region whose recognised text is translated into the translate card,
  // or (`wholeImage`) of an image for the whole-image translation window.
  virtual void screenshotTranslate(bool wholeImage) { static_cast<void>(wholeImage); }
  // Shows or hides the screenshot ball for the settings "screenshotBall" and
  // "screenshotTranslate".
  virtual void updateBall() {}
  // Starts or stops watching for other tools' screenshots for the setting "screenshotBar".
  virtual void updateScreenshotWatch() {}
  // Escape pressed anywhere on the desktop: closes the whole-image window while it shows, unless
  // the key belongs to another screenshot tool.
  virtual void desktopEscape() {}
  // Whether an Escape pressed now belongs to another screenshot tool (its overlay is on screen,
  // or the program is closing it): then it closes none of the program's own windows.
  [[nodiscard]] virtual bool escapeBelongsToAnotherTool() const { return false; }
};

// Translation of text selected in other applications (the translate card it offers).
class SelectionFeatures {
 public:
  virtual ~SelectionFeatures() = default;
  [[nodiscard]] static SelectionFeatures& shared();
  static void setShared(std::shared_ptr<SelectionFeatures> features);

  // Whether this process has selection translation; the input menu shows its switch only then.
  [[nodiscard]] virtual bool available() const { return false; }
};

}  // namespace torvik
