#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Events/InputActivity.h"

namespace torvik::platform {

// The desktop's key and mouse activity from X11's raw input events (XInput 2), which report every
// device's presses whichever window has the focus. A connection and a thread of its own read the
// events; the times are kept in atomics, so any thread reads them without waiting.
//
// Key presses of modifier keys do not count as presses: a Shift or Command tap is judged by what
// else was pressed meanwhile. Wheel turns arrive as presses of buttons 4 to 7 and count as
// presses too.
class X11InputActivity final : public InputActivity {
 public:
  // Null when the display cannot be opened or has no XInput 2.
  [[nodiscard]] static std::unique_ptr<X11InputActivity> open(const char* display = nullptr);
  ~X11InputActivity() override;
  X11InputActivity(const X11InputActivity&) = delete;
  X11InputActivity& operator=(const X11InputActivity&) = delete;

  [[nodiscard]] double secondsSinceLastPress() const override;
  [[nodiscard]] bool mouseButtonsDown() const override { return buttonsDown_.load() != 0; }
  [[nodiscard]] double lastLeftMouseDown() const override { return lastLeftDown_.load(); }
  // The pointer is read with each event, when the event is read: a fast gesture may have moved
  // on by then. Modifiers are followed from the raw presses and releases of the keys bound to
  // them. The listener runs on this object's thread and must not block.
  void setEventListener(std::function<void(const DesktopEvent&)> listener) override;
  uint64_t addEventListener(std::function<void(const DesktopEvent&)> listener) override;
  void removeEventListener(uint64_t token) override;

 private:
  struct Connection;
  explicit X11InputActivity(std::unique_ptr<Connection> connection);
  void run();
  void deliver(DesktopEvent event);

  std::unique_ptr<Connection> connection_;
  std::atomic<double> lastPress_;
  std::atomic<double> lastLeftDown_;
  std::atomic<uint32_t> buttonsDown_{0};  // one bit per button 1..31
  std::atomic<bool> stopping_{false};
  std::mutex listenerMutex_;
  std::function<void(const DesktopEvent&)> listener_;  // guarded by listenerMutex_
  std::map<uint64_t, std::function<void(const DesktopEvent&)>> listeners_;  // the same
  uint64_t nextToken_ = 1;                                                  // the same
  std::thread thread_;
};

}  // namespace torvik::platform
