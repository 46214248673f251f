#include "Events/X11ClipboardReader.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <cstring>

namespace torvik::platform {

struct X11ClipboardReader::Connection {
  Display* display = nullptr;
  Window window = 0;
  Atom clipboard = 0, targets = 0, property = 0, incr = 0;
  Options options;
  ~Connection() {
    if (display) {
      if (window) XDestroyWindow(display, window);
      XCloseDisplay(display);
    }
  }
};

std::unique_ptr<X11ClipboardReader> X11ClipboardReader::open(const char* display, Options options) {
  auto connection = std::make_unique<Connection>();
  connection->display = XOpenDisplay(display);
  if (connection->display == nullptr) return nullptr;
  Display* d = connection->display;
  connection->window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  connection->clipboard = XInternAtom(d, "CLIPBOARD", False);
  connection->targets = XInternAtom(d, "TARGETS", False);
  connection->property = XInternAtom(d, "TORVIK_CLIPBOARD_READ", False);
  connection->incr = XInternAtom(d, "INCR", False);
  connection->options = options;
  return std::unique_ptr<X11ClipboardReader>(new X11ClipboardReader(std::move(connection)));
}

X11ClipboardReader::X11ClipboardReader(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection)) {}

X11ClipboardReader::~X11ClipboardReader() = default;

std::optional<std::string> X11ClipboardReader::convert(std::string_view target, bool atoms) {
  Connection& c = *connection_;
  Display* d = c.display;
  if (XGetSelectionOwner(d, c.clipboard) == None) return std::nullopt;
  const Atom wanted = XInternAtom(d, std::string(target).c_str(), False);
  XDeleteProperty(d, c.window, c.property);
  XConvertSelection(d, c.clipboard, wanted, c.property, c.window, CurrentTime);
  XFlush(d);
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(c.options.timeout));
  for (;;) {
    while (XPending(d) > 0) {
      XEvent event;
      XNextEvent(d, &event);
      if (event.type != SelectionNotify || event.xselection.requestor != c.window) continue;
      // An answer to an earlier request that ran out of time is not this one's.
      if (event.xselection.target != wanted) continue;
      if (event.xselection.property == None) return std::nullopt;
      Atom type = None;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* data = nullptr;
      const long longs = static_cast<long>(c.options.maxBytes / 4 + 1);
      const int status = XGetWindowProperty(d, c.window, c.property, 0, longs, True,
                                            AnyPropertyType, &type, &format, &items, &after, &data);
      std::optional<std::string> result;
      if (status == Success && type != c.incr && after == 0 && data != nullptr) {
        if (atoms) {
          if (format == 32) {
            // Format 32 properties come back as an array of longs.
            const auto* list = reinterpret_cast<const Atom*>(data);
            std::string names;
            for (unsigned long i = 0; i < items; ++i) {
              if (list[i] == None) continue;
              char* name = XGetAtomName(d, list[i]);
              if (name) {
                // Atom names are C strings: a NUL cannot stand inside one.
                names.append(name).push_back('\0');
                XFree(name);
              }
            }
            result = std::move(names);
          }
        } else if (format == 8 && items <= c.options.maxBytes) {
          result = std::string(reinterpret_cast<const char*>(data), items);
        }
      }
      if (data) XFree(data);
      return result;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd fds{ConnectionNumber(d), POLLIN, 0};
    ::poll(&fds, 1, static_cast<int>(left.count()));
  }
}

std::vector<std::string> X11ClipboardReader::targets() {
  std::vector<std::string> names;
  const auto list = convert("TARGETS", true);
  if (!list) return names;
  size_t start = 0;
  while (start < list->size()) {
    const size_t end = list->find('\0', start);
    names.push_back(list->substr(start, end - start));
    start = end + 1;
  }
  return names;
}

std::optional<std::string> X11ClipboardReader::read(std::string_view target) {
  return convert(target, false);
}

}  // namespace torvik::platform
