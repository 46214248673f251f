#pragma once

#include <memory>

#include "MacIME/ReplyBubble/ClipboardWatch.h"

namespace torvik {

namespace platform {
class X11ClipboardReader;
class X11SelectionWatch;
}  // namespace platform

// The desktop's CLIPBOARD as the clipboard watch's read queue sees it: the change count of the
// clipboard the input method writes through (DesktopClientKeys), so that an own write is known by
// the count it was recorded with, and the targets read on a connection of its own.
//
// Threads: the read queue (one thread at a time).
class DesktopClipboardReader final : public ClipboardWatch::Reader {
 public:
  // Null before DesktopClientKeys::start() has opened the clipboard, or when the display cannot
  // be read.
  [[nodiscard]] static std::shared_ptr<DesktopClipboardReader> open();
  DesktopClipboardReader(std::shared_ptr<const platform::X11SelectionWatch> changes,
                         std::unique_ptr<platform::X11ClipboardReader> reader);
  ~DesktopClipboardReader() override;

  [[nodiscard]] int64_t changeCount() override;
  [[nodiscard]] std::vector<std::string> targets() override;
  [[nodiscard]] std::optional<std::string> read(std::string_view target) override;

 private:
  std::shared_ptr<const platform::X11SelectionWatch> changes_;
  std::unique_ptr<platform::X11ClipboardReader> reader_;
};

}  // namespace torvik
