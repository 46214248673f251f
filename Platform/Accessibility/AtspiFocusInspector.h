#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "Accessibility/FocusInspector.h"

namespace torvik::platform {

// The focused field as the desktop's AT-SPI accessibility service (libatspi) describes it.
//
// libatspi keeps process-wide state, is not thread-safe and delivers its events through a GLib
// main loop, so every libatspi call runs on one thread of this object's, which runs a main
// context of its own. That thread follows the focus through the service's "focused" state
// events; focusedField() posts the question to it and waits a bounded time for the answer, so
// callers on any thread are safe.
//
// The field's role is "secureText" for a password field (AT-SPI's password-text role),
// otherwise AT-SPI's role name ("text", "entry" …); the subrole is always empty. The hints, in
// this order and only where present: the "placeholder-text" attribute, the name, the
// description, the accessible id and the "id" attribute, then the names of the elements the
// field is labelled by.
//
// Failures: notTrusted while the service is not connected; noFocus when no element has the
// focus as far as the service knows (the focus is learnt from its events: a field focused before
// the inspector opened is found only after the next focus change); timedOut when a request to
// the service, or the whole answer, ran out of time.
//
// At most one inspector exists in a process at a time.
class AtspiFocusInspector final : public FocusInspector {
 public:
  struct Options {
    // Seconds each request to the accessibility service may take.
    double requestTimeout = 0.1;
    // Seconds focusedField() waits for the whole answer.
    double answerTimeout = 0.5;
    // Seconds each write to a field (a deletion, an insertion, a new text) may take. A field's
    // program may first ask the input method to end its composition, which waits for this
    // process: a write ends only once that question has been answered or given up.
    double writeTimeout = 1.0;
    // Seconds open() waits for the connection to the service; a connection made later is used
    // from then on.
    double connectTimeout = 2.0;
  };

  // Null when the accessibility bus is not there (or another inspector is open).
  [[nodiscard]] static std::unique_ptr<AtspiFocusInspector> open(Options options);
  [[nodiscard]] static std::unique_ptr<AtspiFocusInspector> open() { return open(Options{}); }
  ~AtspiFocusInspector() override;
  AtspiFocusInspector(const AtspiFocusInspector&) = delete;
  AtspiFocusInspector& operator=(const AtspiFocusInspector&) = delete;

  [[nodiscard]] std::expected<FocusedField, Failure> focusedField() override;
  // Through the focused element's text interface, in screen coordinates.
  [[nodiscard]] std::optional<Rect> characterExtents(int64_t offset) override;
  // Through the focused element's application and component interface, in screen coordinates.
  [[nodiscard]] std::optional<FocusPlace> focusPlace() override;
  // Through the focused element's text and editable-text interfaces; only for an element that
  // is focused, editable and not a password field.
  [[nodiscard]] std::optional<FocusedText> focusedText() override;
  bool replaceFocusedText(int64_t from, int64_t to, std::string_view text) override;
  // Through the focused element's text, component and state interfaces, in screen coordinates.
  [[nodiscard]] std::expected<FocusedSelection, Failure> focusedSelection(
      int64_t maxCharacters) override;
  [[nodiscard]] std::optional<bool> replaceSelectedText(std::string_view expected,
                                                        std::string_view replacement) override;

 private:
  struct Loop;
  enum class State { connecting, connected, failed };

  explicit AtspiFocusInspector(Options options);
  void run();
  void setState(State state);
  // Runs `work` (taking the Loop) on the inspector's thread and gives its result; none when the
  // service is not connected or the answer did not come in time, and then `work` is not started
  // any more if it had not been.
  template <typename T, typename Work>
  std::optional<T> onLoop(Work work, double waitSeconds);
  template <typename T, typename Work>
  std::optional<T> onLoop(Work work) {
    return onLoop<T>(std::move(work), options_.answerTimeout);
  }
  // The same for work that writes to a field, waiting as long as its (at most three) writes may
  // take.
  template <typename T, typename Work>
  std::optional<T> onLoopWriting(Work work) {
    return onLoop<T>(std::move(work), options_.answerTimeout + 3 * options_.writeTimeout);
  }

  Options options_;
  std::unique_ptr<Loop> loop_;
  std::mutex mutex_;
  std::condition_variable changed_;
  State state_ = State::connecting;  // guarded by mutex_
  std::thread thread_;
};

}  // namespace torvik::platform
