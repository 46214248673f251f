#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvik::platform {

class X11SelectionWatch;

// The desktop's CLIPBOARD selection: its change count, and every target of it saved, owned and
// served back byte for byte.
//
// The change count grows by one for every new owner of the selection, this program's own writes
// included (X11SelectionWatch). The contents go through Qt's clipboard, which
// owns the selection while it holds this program's data and serves each saved target (by its
// MIME name, as Qt names the X targets) with the bytes saved.
//
// Threads: main thread (Qt's clipboard is the GUI thread's).
class Clipboard {
 public:
  struct Target {
    std::string type;  // MIME name, as Qt gives the owner's target
    std::string data;
    friend bool operator==(const Target&, const Target&) = default;
  };

  // Null without a display, without XFixes, or without a Qt application.
  [[nodiscard]] static std::unique_ptr<Clipboard> open(const char* display = nullptr);
  ~Clipboard();
  Clipboard(const Clipboard&) = delete;
  Clipboard& operator=(const Clipboard&) = delete;

  [[nodiscard]] int64_t changeCount() const;
  // The owner changes changeCount() counts, safe from any thread. Every watch of the selection
  // counts from when it was opened: whatever compares its counts with this clipboard's (the
  // program's own writes, recorded by them) reads them from this one.
  [[nodiscard]] std::shared_ptr<const X11SelectionWatch> changes() const { return watch_; }

  // Every target of the clipboard and its bytes, in the owner's order, but for the selection
  // protocol's own targets (TARGETS, MULTIPLE, TIMESTAMP, SAVE_TARGETS …), which hold no content.
  // Empty when nobody owns the clipboard. None when the owner did not answer, or answered a
  // content target with nothing: a restore would then lose what it holds. Qt waits for an owner a
  // bounded time per request; after a change of owner, Qt's events (not user input) are handled for
  // up to 0.1 s first.
  [[nodiscard]] std::optional<std::vector<Target>> save();
  // What the clipboard holds, without the bytes of every target: its target names (as save()
  // names them) and its plain text, if it has one that is valid UTF-8. None when the owner did
  // not name its targets.
  struct Peek {
    std::vector<std::string> types;
    std::optional<std::string> text;
  };
  [[nodiscard]] std::optional<Peek> peek();
  // Owns the clipboard with `text` as its only content (plain UTF-8 text).
  bool writeText(std::string_view text);
  // Owns the clipboard with `targets` (an empty list: an empty clipboard).
  bool restore(const std::vector<Target>& targets);

 private:
  explicit Clipboard(std::shared_ptr<const X11SelectionWatch> watch);
  void catchUpWithOwner();
  std::shared_ptr<const X11SelectionWatch> watch_;
  // The change count Qt's clipboard is known to have caught up with.
  int64_t syncedCount_ = -1;
};

}  // namespace torvik::platform
