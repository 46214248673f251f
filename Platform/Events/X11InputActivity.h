#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "Events/InputActivity.h"

namespace torvik::platform {

// One button press or release as the X server's RECORD extension copies it.
struct RecordedButton {
  bool press = false;
  unsigned button = 0;
  uint32_t time = 0;  // the server's milliseconds
  Point point;        // the pointer at that moment, root-window pixels
  friend bool operator==(const RecordedButton&, const RecordedButton&) = default;
};

// The button press or release in `bytes`, an X protocol event (32 bytes, the host's byte order)
// as RECORD hands it over; none for any other event or fewer bytes.
[[nodiscard]] std::optional<RecordedButton> parseRecordedButton(std::span<const uint8_t> bytes);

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
  // A left press or release carries where the pointer was at that moment, from the RECORD
  // extension's copy of the event (the raw event waits at most 50 ms for it). Without RECORD or
  // that copy, and for every other event, the pointer is read when the event is read, and a fast
  // gesture may have moved on by then. The window under the pointer is always read then. Click
  // counts go by the server's times of the presses. Modifiers are followed from the raw presses and
  // releases of the keys bound to them. The listener runs on this object's thread and must not
  // block.
  void setEventListener(std::function<void(const DesktopEvent&)> listener) override;
  uint64_t addEventListener(std::function<void(const DesktopEvent&)> listener) override;
  void removeEventListener(uint64_t token) override;

 private:
  struct Connection;
  X11InputActivity(std::unique_ptr<Connection> connection, const char* displayName);
  void startRecording(const char* displayName);
  void run();
  // `at`: where the pointer was when the event happened, when known.
  void deliver(DesktopEvent event, std::optional<Point> at = std::nullopt);
  // RECORD's place of the pointer for the left press (or release) of server time `time`; none
  // without RECORD or when its copy does not come in time.
  [[nodiscard]] std::optional<Point> recordedPoint(bool press, unsigned button, uint32_t time);
  // `time` (the server's milliseconds) as seconds that keep counting over its wrap.
  [[nodiscard]] double serverSeconds(uint32_t time);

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
