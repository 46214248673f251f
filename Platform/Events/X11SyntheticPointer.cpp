#include "Events/X11SyntheticPointer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace torvik::platform {

struct X11SyntheticPointer::Connection {
  Display* display = nullptr;
  ~Connection() {
    if (display) XCloseDisplay(display);
  }
};

std::unique_ptr<X11SyntheticPointer> X11SyntheticPointer::open(const char* displayName) {
  auto connection = std::make_unique<Connection>();
  connection->display = XOpenDisplay(displayName);
  if (!connection->display) return nullptr;
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(connection->display, &event, &error, &major, &minor)) return nullptr;
  return std::unique_ptr<X11SyntheticPointer>(new X11SyntheticPointer(std::move(connection)));
}

X11SyntheticPointer::X11SyntheticPointer(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection)) {}
X11SyntheticPointer::~X11SyntheticPointer() = default;

bool X11SyntheticPointer::moveTo(Position position) {
  // Screen -1: the screen the pointer is on, which is the only one of the displays we serve.
  const bool sent =
      XTestFakeMotionEvent(connection_->display, -1, position.x, position.y, CurrentTime) != 0;
  XFlush(connection_->display);
  return sent;
}

bool X11SyntheticPointer::leftButton(bool down) {
  const bool sent =
      XTestFakeButtonEvent(connection_->display, Button1, down ? True : False, CurrentTime) != 0;
  XFlush(connection_->display);
  return sent;
}

std::optional<X11SyntheticPointer::Position> X11SyntheticPointer::position() const {
  Display* display = connection_->display;
  Window root = None, child = None;
  int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
  unsigned int mask = 0;
  if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &windowX,
                     &windowY, &mask)) {
    return std::nullopt;
  }
  return Position{rootX, rootY};
}

}  // namespace torvik::platform
