#include "Events/X11SelectionReader.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <cmath>

#include "Foundation/Utf8.h"

namespace torvik::platform {
namespace {

bool hasControlCharacters(std::string_view text) {
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) return true;
  }
  return false;
}

bool isUtf8TextType(std::string_view type) {
  return type == "UTF8_STRING" || type == "text/plain;charset=utf-8" ||
         type == "text/plain;charset=UTF-8";
}

}  // namespace

std::optional<std::string> selectionText(std::string_view typeName, std::string_view bytes) {
  std::string text;
  if (isUtf8TextType(typeName)) {
    if (!utf8::isValid(bytes)) return std::nullopt;
    text.assign(bytes);
  } else if (typeName == "STRING") {
    text.reserve(bytes.size());
    for (const char ch : bytes) {
      const auto c = static_cast<unsigned char>(ch);
      if (c < 0x80) {
        text.push_back(ch);
      } else {
        text.push_back(static_cast<char>(0xC0 | (c >> 6)));
        text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
      }
    }
  } else {
    return std::nullopt;
  }
  if (hasControlCharacters(text)) return std::nullopt;
  return text;
}

struct X11SelectionReader::Connection {
  Display* display = nullptr;
  Window window = 0;
  ~Connection() {
    if (display) {
      if (window) XDestroyWindow(display, window);
      XCloseDisplay(display);
    }
  }
};

std::unique_ptr<X11SelectionReader> X11SelectionReader::open(const char* displayName) {
  auto connection = std::make_unique<Connection>();
  connection->display = XOpenDisplay(displayName);
  if (!connection->display) return nullptr;
  Display* display = connection->display;
  connection->window =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  XFlush(display);
  return std::unique_ptr<X11SelectionReader>(new X11SelectionReader(std::move(connection)));
}

X11SelectionReader::X11SelectionReader(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection)) {}
X11SelectionReader::~X11SelectionReader() = default;

std::expected<std::string, X11SelectionReader::Failure> X11SelectionReader::readText(
    std::string_view selection, double timeout, size_t maxBytes) {
  std::lock_guard lock(mutex_);
  Display* display = connection_->display;
  const Window window = connection_->window;
  const std::string selectionName(selection);
  const Atom selectionAtom = XInternAtom(display, selectionName.c_str(), False);
  if (XGetSelectionOwner(display, selectionAtom) == None) return std::unexpected(Failure::noOwner);
  const Atom property = XInternAtom(display, "TORVIK_SELECTION", False);
  const Atom incr = XInternAtom(display, "INCR", False);
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(static_cast<int64_t>(
                            std::isfinite(timeout) && timeout > 0 ? timeout * 1000 : 0));

  for (const char* target : {"UTF8_STRING", "STRING"}) {
    const Atom targetAtom = XInternAtom(display, target, False);
    XDeleteProperty(display, window, property);
    XConvertSelection(display, selectionAtom, targetAtom, property, window, CurrentTime);
    XFlush(display);
    std::optional<XSelectionEvent> answer;
    while (!answer) {
      XEvent event;
      while (!answer && XCheckTypedWindowEvent(display, window, SelectionNotify, &event)) {
        if (event.xselection.selection == selectionAtom) answer = event.xselection;
      }
      if (answer) break;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::unexpected(Failure::timedOut);
      pollfd fd{ConnectionNumber(display), POLLIN, 0};
      ::poll(&fd, 1, static_cast<int>(left.count()));
    }
    if (answer->property == None) continue;  // the owner has no such form: try the next

    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const long words = static_cast<long>(maxBytes / 4 + 1);
    const int status = XGetWindowProperty(display, window, property, 0, words, True,
                                          AnyPropertyType, &type, &format, &items, &after, &data);
    std::optional<std::string> bytes;
    if (status == Success && format == 8 && data) {
      bytes.emplace(reinterpret_cast<const char*>(data), items);
    }
    if (data) XFree(data);
    XDeleteProperty(display, window, property);
    XFlush(display);
    if (status != Success) continue;
    if (type == incr || after > 0 || (bytes && bytes->size() > maxBytes)) {
      return std::unexpected(Failure::tooLarge);
    }
    if (!bytes) continue;
    char* typeName = XGetAtomName(display, type);
    const std::string name = typeName ? typeName : "";
    if (typeName) XFree(typeName);
    if (auto text = selectionText(name, *bytes)) return std::move(*text);
  }
  return std::unexpected(Failure::notText);
}

}  // namespace torvik::platform
