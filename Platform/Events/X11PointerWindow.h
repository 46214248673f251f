#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace torvik::platform {

// An input-only, override-redirect window of its own X connection: it takes the pointer (moves,
// the left button, the cursor's shape) over a part of the screen without hiding anything under
// it. Root-window pixels throughout. Main thread (the caller's loop watches connectionFd()).
class X11PointerWindow {
 public:
  enum class Cursor { arrow, iBeam };
  struct PointerEvent {
    enum class Kind { moved, pressed, released };
    Kind kind = Kind::moved;
    int rootX = 0;
    int rootY = 0;
    bool leftHeld = false;  // moves only: with the left button down
  };

  // Null when the display cannot be opened.
  [[nodiscard]] static std::unique_ptr<X11PointerWindow> open(const char* name);
  ~X11PointerWindow();
  X11PointerWindow(const X11PointerWindow&) = delete;
  X11PointerWindow& operator=(const X11PointerWindow&) = delete;

  // Whether a compositing manager runs on the default screen (_NET_WM_CM_Sn has an owner).
  [[nodiscard]] bool composited() const { return composited_; }
  [[nodiscard]] int connectionFd() const;

  void show(int x, int y, unsigned width, unsigned height);
  void hide();
  void setCursor(Cursor cursor);
  // Hands the pending events over in order; of a run of moves only the newest.
  void readEvents(const std::function<void(const PointerEvent&)>& handle);

 private:
  struct State;
  explicit X11PointerWindow(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
  bool composited_ = false;
  Cursor cursor_ = Cursor::arrow;
};

}  // namespace torvik::platform
