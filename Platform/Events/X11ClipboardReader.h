#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvik::platform {

// Reads the desktop's CLIPBOARD selection on a connection of its own, so a thread other than the
// GUI thread may read it; every request waits for the owner at most the time-out.
//
// Threads: one thread at a time (a serial queue).
class X11ClipboardReader {
 public:
  struct Options {
    double timeout = 0.3;  // seconds per request
    size_t maxBytes = 256 * 1024;
  };

  // Null when the display cannot be opened.
  [[nodiscard]] static std::unique_ptr<X11ClipboardReader> open(const char* display,
                                                                Options options);
  [[nodiscard]] static std::unique_ptr<X11ClipboardReader> open(const char* display = nullptr) {
    return open(display, Options{});
  }
  ~X11ClipboardReader();
  X11ClipboardReader(const X11ClipboardReader&) = delete;
  X11ClipboardReader& operator=(const X11ClipboardReader&) = delete;

  // The owner's targets by their atom names; empty when nobody owns the clipboard or the owner
  // did not answer in time.
  [[nodiscard]] std::vector<std::string> targets();
  // The bytes of one target; none when the owner refused it, did not answer in time, sent it in
  // pieces (INCR) or sent more than maxBytes.
  [[nodiscard]] std::optional<std::string> read(std::string_view target);

 private:
  struct Connection;
  explicit X11ClipboardReader(std::unique_ptr<Connection> connection);
  [[nodiscard]] std::optional<std::string> convert(std::string_view target, bool atoms);
  std::unique_ptr<Connection> connection_;
};

}  // namespace torvik::platform
