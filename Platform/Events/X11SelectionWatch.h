#pragma once

#include <cstdint>
#include <memory>

namespace torvik::platform {

// The owner changes of one of the desktop's selections (CLIPBOARD unless told otherwise; PRIMARY
// for the text the user selects, XdndSelection for what is dragged), from the XFixes extension's
// selection-owner events, read by a thread of its own on a connection of its own.
//
// Threads: every member is safe from any thread.
class X11SelectionWatch {
 public:
  // Null when the display cannot be opened or has no XFixes.
  [[nodiscard]] static std::unique_ptr<X11SelectionWatch> open(const char* display = nullptr,
                                                               const char* selection = "CLIPBOARD");
  ~X11SelectionWatch();
  X11SelectionWatch(const X11SelectionWatch&) = delete;
  X11SelectionWatch& operator=(const X11SelectionWatch&) = delete;

  // Grows by one with every new owner (or loss of the owner) of the selection.
  [[nodiscard]] int64_t changeCount() const;
  // Whether some client owns the selection, as of the last event.
  [[nodiscard]] bool owned() const;
  // Waits until the change count passes `before`, at most `seconds`.
  void awaitChange(int64_t before, double seconds) const;

 private:
  struct State;
  explicit X11SelectionWatch(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace torvik::platform
