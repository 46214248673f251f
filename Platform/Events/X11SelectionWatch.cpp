#include "Events/X11SelectionWatch.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace torvik::platform {

struct X11SelectionWatch::State {
  Display* display = nullptr;
  int eventBase = 0;
  int wake[2] = {-1, -1};
  std::thread thread;
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  int64_t count = 0;   // guarded by mutex
  bool owned = false;  // guarded by mutex

  ~State() {
    if (wake[1] >= 0) {
      const char byte = 0;
      static_cast<void>(::write(wake[1], &byte, 1));
    }
    if (thread.joinable()) thread.join();
    if (display) XCloseDisplay(display);
    for (int fd : wake) {
      if (fd >= 0) ::close(fd);
    }
  }

  void run() {
    const int fd = ConnectionNumber(display);
    for (;;) {
      while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == eventBase + XFixesSelectionNotify) {
          const auto& notify = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
          std::lock_guard lock(mutex);
          owned = notify.subtype == XFixesSetSelectionOwnerNotify && notify.owner != None;
          ++count;
          changed.notify_all();
        }
      }
      pollfd fds[2] = {{fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
      if (fds[1].revents) return;
      if (fds[0].revents & (POLLERR | POLLHUP)) return;
    }
  }
};

std::unique_ptr<X11SelectionWatch> X11SelectionWatch::open(const char* displayName,
                                                           const char* selection) {
  auto state = std::make_unique<State>();
  state->display = XOpenDisplay(displayName);
  if (!state->display) return nullptr;
  int errorBase = 0;
  if (!XFixesQueryExtension(state->display, &state->eventBase, &errorBase)) return nullptr;
  if (::pipe2(state->wake, O_CLOEXEC) != 0) return nullptr;
  const Atom clipboard = XInternAtom(state->display, selection, False);
  XFixesSelectSelectionInput(state->display, DefaultRootWindow(state->display), clipboard,
                             XFixesSetSelectionOwnerNotifyMask |
                                 XFixesSelectionWindowDestroyNotifyMask |
                                 XFixesSelectionClientCloseNotifyMask);
  // The connection belongs to the thread from here on; the owner is known from its events.
  state->owned = XGetSelectionOwner(state->display, clipboard) != None;
  XFlush(state->display);
  state->thread = std::thread([s = state.get()] { s->run(); });
  return std::unique_ptr<X11SelectionWatch>(new X11SelectionWatch(std::move(state)));
}

X11SelectionWatch::X11SelectionWatch(std::unique_ptr<State> state) : state_(std::move(state)) {}
X11SelectionWatch::~X11SelectionWatch() = default;

int64_t X11SelectionWatch::changeCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->count;
}

bool X11SelectionWatch::owned() const {
  std::lock_guard lock(state_->mutex);
  return state_->owned;
}

void X11SelectionWatch::awaitChange(int64_t before, double seconds) const {
  std::unique_lock lock(state_->mutex);
  state_->changed.wait_for(lock, std::chrono::duration<double>(seconds),
                           [&] { return state_->count > before; });
}

}  // namespace torvik::platform
