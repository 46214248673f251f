#include "Events/X11PointerWindow.h"

#include <X11/Xlib.h>
#include <X11/cursorfont.h>

#include <string>

namespace torvik::platform {

struct X11PointerWindow::State {
  Display* display = nullptr;
  Window window = 0;
  ::Cursor arrow = 0;
  ::Cursor beam = 0;
};

std::unique_ptr<X11PointerWindow> X11PointerWindow::open(const char* name) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return nullptr;
  auto state = std::make_unique<State>();
  state->display = display;
  const int screen = DefaultScreen(display);
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.event_mask = PointerMotionMask | ButtonPressMask | ButtonReleaseMask;
  state->window = XCreateWindow(display, RootWindow(display, screen), 0, 0, 1, 1, 0, 0, InputOnly,
                                CopyFromParent, CWOverrideRedirect | CWEventMask, &attributes);
  XStoreName(display, state->window, name);
  state->arrow = XCreateFontCursor(display, XC_left_ptr);
  state->beam = XCreateFontCursor(display, XC_xterm);
  XDefineCursor(display, state->window, state->arrow);
  std::unique_ptr<X11PointerWindow> window(new X11PointerWindow(std::move(state)));
  const Atom cm = XInternAtom(display, ("_NET_WM_CM_S" + std::to_string(screen)).c_str(), False);
  window->composited_ = XGetSelectionOwner(display, cm) != None;
  XFlush(display);
  return window;
}

X11PointerWindow::X11PointerWindow(std::unique_ptr<State> state) : state_(std::move(state)) {}

X11PointerWindow::~X11PointerWindow() {
  XFreeCursor(state_->display, state_->arrow);
  XFreeCursor(state_->display, state_->beam);
  XDestroyWindow(state_->display, state_->window);
  XCloseDisplay(state_->display);
}

int X11PointerWindow::connectionFd() const { return ConnectionNumber(state_->display); }

void X11PointerWindow::show(int x, int y, unsigned width, unsigned height) {
  XMoveResizeWindow(state_->display, state_->window, x, y, width, height);
  XMapRaised(state_->display, state_->window);
  XFlush(state_->display);
}

void X11PointerWindow::hide() {
  XUnmapWindow(state_->display, state_->window);
  XFlush(state_->display);
}

void X11PointerWindow::setCursor(Cursor cursor) {
  if (cursor == cursor_) return;
  cursor_ = cursor;
  XDefineCursor(state_->display, state_->window,
                cursor == Cursor::iBeam ? state_->beam : state_->arrow);
  XFlush(state_->display);
}

void X11PointerWindow::readEvents(const std::function<void(const PointerEvent&)>& handle) {
  Display* display = state_->display;
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    switch (event.type) {
      case MotionNotify: {
        while (XCheckTypedWindowEvent(display, state_->window, MotionNotify, &event)) {
        }
        handle({.kind = PointerEvent::Kind::moved,
                .rootX = event.xmotion.x_root,
                .rootY = event.xmotion.y_root,
                .leftHeld = (event.xmotion.state & Button1Mask) != 0});
        break;
      }
      case ButtonPress:
      case ButtonRelease:
        if (event.xbutton.button == Button1) {
          handle({.kind = event.type == ButtonPress ? PointerEvent::Kind::pressed
                                                    : PointerEvent::Kind::released,
                  .rootX = event.xbutton.x_root,
                  .rootY = event.xbutton.y_root});
        }
        break;
      default:
        break;
    }
  }
}

}  // namespace torvik::platform
