#pragma once

#include <memory>
#include <optional>

namespace torvik::platform {

// The pointer moved and the left button clicked through the XTest extension, as if by the user:
// the events travel through the X server to whichever window lies under the pointer. Positions
// are root-window pixels, origin at the top left of the screen.
//
// Threads: the thread that opened it; one connection of its own.
class X11SyntheticPointer {
 public:
  struct Position {
    int x = 0;
    int y = 0;
    friend bool operator==(const Position&, const Position&) = default;
  };

  // Null when the display cannot be opened or has no XTest.
  [[nodiscard]] static std::unique_ptr<X11SyntheticPointer> open(const char* display = nullptr);
  ~X11SyntheticPointer();
  X11SyntheticPointer(const X11SyntheticPointer&) = delete;
  X11SyntheticPointer& operator=(const X11SyntheticPointer&) = delete;

  // Each sends its event and flushes it to the server; false when the server refused it.
  bool moveTo(Position position);
  bool leftButton(bool down);

  // Where the pointer is now; none when the server does not say (another screen).
  [[nodiscard]] std::optional<Position> position() const;

 private:
  struct Connection;
  explicit X11SyntheticPointer(std::unique_ptr<Connection> connection);
  std::unique_ptr<Connection> connection_;
};

}  // namespace torvik::platform
