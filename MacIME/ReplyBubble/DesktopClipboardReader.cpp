#include "MacIME/ReplyBubble/DesktopClipboardReader.h"

#include "Events/X11ClipboardReader.h"
#include "Events/X11SelectionWatch.h"
#include "MacIME/InTextTranslation/DesktopClientKeys.h"

namespace torvik {

std::shared_ptr<DesktopClipboardReader> DesktopClipboardReader::open() {
  auto changes = DesktopClientKeys::clipboardChanges();
  if (!changes) return nullptr;
  auto reader = platform::X11ClipboardReader::open();
  if (!reader) return nullptr;
  return std::make_shared<DesktopClipboardReader>(std::move(changes), std::move(reader));
}

DesktopClipboardReader::DesktopClipboardReader(
    std::shared_ptr<const platform::X11SelectionWatch> changes,
    std::unique_ptr<platform::X11ClipboardReader> reader)
    : changes_(std::move(changes)), reader_(std::move(reader)) {}
DesktopClipboardReader::~DesktopClipboardReader() = default;

int64_t DesktopClipboardReader::changeCount() { return changes_->changeCount(); }

std::vector<std::string> DesktopClipboardReader::targets() { return reader_->targets(); }

std::optional<std::string> DesktopClipboardReader::read(std::string_view target) {
  return reader_->read(target);
}

}  // namespace torvik
