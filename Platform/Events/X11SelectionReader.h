#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace torvik::platform {

// Reads the text of one of the desktop's selections (PRIMARY: what the user last selected in
// any X11 application) from its owner, on a connection and a hidden window of its own.
//
// Threads: readText() blocks until the owner answers or the time-out passes, so it is called off
// the main thread; calls from several threads take turns.
class X11SelectionReader {
 public:
  enum class Failure { noOwner, timedOut, notText, tooLarge };

  // Null when the display cannot be opened.
  [[nodiscard]] static std::unique_ptr<X11SelectionReader> open(const char* display = nullptr);
  ~X11SelectionReader();
  X11SelectionReader(const X11SelectionReader&) = delete;
  X11SelectionReader& operator=(const X11SelectionReader&) = delete;

  // The selection's text as UTF-8 (asked for as UTF8_STRING, else as Latin-1 STRING), at most
  // `maxBytes` bytes of it; an owner that sends more, or sends it in pieces (INCR), is tooLarge.
  // Waits at most `timeout` seconds for the owner.
  [[nodiscard]] std::expected<std::string, Failure> readText(std::string_view selection,
                                                             double timeout, size_t maxBytes);

 private:
  struct Connection;
  explicit X11SelectionReader(std::unique_ptr<Connection> connection);
  std::mutex mutex_;
  std::unique_ptr<Connection> connection_;
};

// The text of a selection owner's answer of type `typeName` in 8-bit format: UTF8_STRING and
// the text/plain MIME types with a UTF-8 charset must be valid UTF-8; STRING is Latin-1 and is
// converted. Text with a NUL or another control character than tab, line feed and carriage
// return is not text. None for anything else. Pure; any thread.
[[nodiscard]] std::optional<std::string> selectionText(std::string_view typeName,
                                                       std::string_view bytes);

}  // namespace torvik::platform
