#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvik {

// What replacing text inside a client application asks of the desktop, and of the selection
// translation beside the controller. As in ControllerSeams.h, each base class answers as a
// process without the service would (no process found, no key posted, no clipboard, nothing
// swapped); the real ones install themselves with setShared() at start-up.
//
// Threads: main thread only.

// Every target (type) of the clipboard with its bytes, in the owner's order.
struct SavedClipboard {
  struct Target {
    std::string type;
    std::string data;
    friend bool operator==(const Target&, const Target&) = default;
  };
  std::vector<Target> targets;
  friend bool operator==(const SavedClipboard&, const SavedClipboard&) = default;
};

// The client's process, synthetic application shortcuts posted to it, and the clipboard the
// whole-box rewrite pastes through.
class ClientKeys {
 public:
  // The keys the replacement posts. The shortcuts are the applications' own (Ctrl on Linux),
  // whatever key the user's Command is. shiftLeft extends the selection one character to the
  // left; right drops the selection at its right end.
  enum class Key { selectAll, paste, backspace, copy, shiftLeft, right };

  virtual ~ClientKeys() = default;
  [[nodiscard]] static ClientKeys& shared();
  // Null restores the inert default.
  static void setShared(std::shared_ptr<ClientKeys> keys);

  // Whether keys can be posted at all (the counterpart of the accessibility permission).
  [[nodiscard]] virtual bool canPostKeys() const { return false; }
  // The process of the application `program` to post keys to: the process of the active window
  // when it runs `program`, else the active window's process whatever it runs; none without an
  // active window.
  [[nodiscard]] virtual std::optional<int32_t> pid(std::string_view program) {
    static_cast<void>(program);
    return std::nullopt;
  }
  // The application the user works in: the active window's process, the program it runs and its
  // WM_CLASS; none without an active window.
  struct Frontmost {
    int32_t pid = 0;
    std::string program{};
    std::string windowClass{};
  };
  [[nodiscard]] virtual std::optional<Frontmost> frontmost() { return std::nullopt; }
  // Posts one press (down and up) of `key`. False when nothing was posted: the active window
  // no longer belongs to `pid`, a shortcut would go to a terminal (where Ctrl+V or Ctrl+A mean
  // something else), or keys cannot be posted.
  virtual bool postKey(Key key, int32_t pid) {
    static_cast<void>(key);
    static_cast<void>(pid);
    return false;
  }

  // The clipboard's change count: it grows with every new owner of the clipboard, this
  // program's own writes included.
  [[nodiscard]] virtual int64_t changeCount() { return 0; }
  // Every target of the clipboard; none when they cannot all be read (an owner that does not
  // answer), and then the clipboard must not be written.
  [[nodiscard]] virtual std::optional<SavedClipboard> savePasteboard() { return std::nullopt; }
  // The clipboard's target names and its plain text (valid UTF-8), for a look at what an
  // application copied; none when the owner does not say.
  struct ClipboardText {
    std::vector<std::string> types{};
    std::optional<std::string> text{};
  };
  [[nodiscard]] virtual std::optional<ClipboardText> peekPasteboard() { return std::nullopt; }
  // The clipboard's current content is the program's doing (an application answering its
  // synthetic copy): the clipboard watch is to let it pass like the program's own writes.
  virtual void markOwnChange() {}
  // Puts `text` on the clipboard as plain text, marked as the program's own write (so the
  // clipboard watch does not take it for a copy by the user); false when it could not.
  virtual bool writeText(std::string_view text) {
    static_cast<void>(text);
    return false;
  }
  // Puts `saved` back unless `ifStill` is given and the change count has moved from it since
  // (someone else wrote meanwhile; their content stays).
  virtual void restorePasteboard(const SavedClipboard& saved, std::optional<int64_t> ifStill) {
    static_cast<void>(saved);
    static_cast<void>(ifStill);
  }
};

// The selection translation's in-place swaps, which a lone Command tap tries when it has no
// swap of its own to switch. Until the selection translation is in this program both answer
// false: nothing was pasted, nothing recorded.
class SelectionSwaps {
 public:
  virtual ~SelectionSwaps() = default;
  [[nodiscard]] static SelectionSwaps& shared();
  static void setShared(std::shared_ptr<SelectionSwaps> swaps);

  // Swaps a translation it pasted into `bundle` back to the other side; whether it acted.
  virtual bool togglePastedSwap(std::optional<std::string_view> bundle) {
    static_cast<void>(bundle);
    return false;
  }
  // Translates the selection it recorded in `bundle` and pastes it in place; whether it acted.
  virtual bool translateRecordedSelectionInPlace(std::optional<std::string_view> bundle) {
    static_cast<void>(bundle);
    return false;
  }
  // The text of the selection it recorded last, trimmed of white space and line breaks; none
  // when it holds none or has not read the text yet.
  [[nodiscard]] virtual std::optional<std::string> recordedSelectionText() { return std::nullopt; }
  // A selection in the input box was swapped for its translation: the selection bar hides and
  // forgets the selection it recorded.
  virtual void selectionReplaced() {}
};

}  // namespace torvik
