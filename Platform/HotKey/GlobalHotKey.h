#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace torvik::platform {

// One system-wide key chord with its action, grabbed on the X server's root window so that it
// reaches this program whichever application has the focus. The chord is grabbed once for every
// combination of the lock modifiers (Caps Lock, Num Lock), so that it works with either on.
//
// The action runs on the main thread, on a later turn of the main queue than the press that
// caused it. Threads: main thread only (with a Qt application object: the X connection is
// watched from Qt's event loop).
class GlobalHotKey {
 public:
  using Action = std::function<void()>;

  // X11 modifier bits.
  static constexpr uint32_t kShift = 1u << 0;
  static constexpr uint32_t kControl = 1u << 2;
  static constexpr uint32_t kAlt = 1u << 3;    // Mod1
  static constexpr uint32_t kSuper = 1u << 6;  // Mod4

  // Grabs the key with the keysym `keysym` (X11 numbering, such as XK_t) under exactly the
  // modifiers `modifiers`. Null when there is no display, the key has no key code, or another
  // client holds the chord (the X server's BadAccess). Every call takes a fresh id, successful or
  // not; ids start at 1 and are never reused.
  [[nodiscard]] static std::unique_ptr<GlobalHotKey> make(uint32_t keysym, uint32_t modifiers,
                                                          Action action);
  // Releases the grab and forgets the action.
  ~GlobalHotKey();
  GlobalHotKey(const GlobalHotKey&) = delete;
  GlobalHotKey& operator=(const GlobalHotKey&) = delete;

  [[nodiscard]] uint32_t id() const { return id_; }

 private:
  GlobalHotKey(uint32_t id, int keycode, uint32_t modifiers)
      : id_(id), keycode_(keycode), modifiers_(modifiers) {}

  uint32_t id_;
  int keycode_;
  uint32_t modifiers_;
};

}  // namespace torvik::platform
