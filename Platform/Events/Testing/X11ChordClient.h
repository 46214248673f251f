#pragma once

#include <cstdint>
#include <vector>

struct _XDisplay;

namespace torvik::platform {

// Another client of a test's display: it can hold a key chord on the root window, as a program
// that took it first would, and press keys through XTest. Keysyms and modifier bits are X11's
// numbers. Every call waits until the server has handled it.
class X11ChordClient {
 public:
  explicit X11ChordClient(const char* display);
  ~X11ChordClient();
  X11ChordClient(const X11ChordClient&) = delete;
  X11ChordClient& operator=(const X11ChordClient&) = delete;

  [[nodiscard]] bool connected() const { return display_ != nullptr; }
  void grab(uint32_t keysym, uint32_t modifiers);
  void ungrab(uint32_t keysym, uint32_t modifiers);
  // Presses the keys in order and releases them in the reverse order.
  void press(const std::vector<uint32_t>& keysyms);

 private:
  ::_XDisplay* display_;
};

}  // namespace torvik::platform
