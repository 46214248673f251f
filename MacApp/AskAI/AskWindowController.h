#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/Geometry.h"
#include "MacApp/AskAI/AskModel.h"
#include "MacApp/AskAI/AskView.h"

namespace torvik {

class AskWindowController;

// The Ask window: a small floating window on top of other applications, without a title bar
// (the view draws its own header and close control; a drag on the header moves it). Esc closes
// it.
class AskWindow final : public QWidget {
  Q_OBJECT

 public:
  AskWindow(AskWindowController& controller, AskModel& model, AskView::Actions actions);
  [[nodiscard]] AskView* view() const { return view_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  AskWindowController& controller_;
  AskView* view_ = nullptr;
  QWidget* grip_ = nullptr;  // resizes the frameless window from its bottom-right corner
};

// The way into the Ask window: takes "zefra-ime://ask" URLs, places and shows the one window,
// and on close clears the conversation and hands the focus back to the program that asked.
//
// Threads: main thread.
class AskWindowController {
 public:
  struct Environment {
    AskModel::Environment model{};
    AskView::Actions view{};  // `close` is the controller's own
    // Activates a window of the process (focus return); default: ReturnFocus::activate.
    std::function<void(int32_t pid)> activate{};
  };

  explicit AskWindowController(Environment environment);
  ~AskWindowController();

  // The process's controller, when start-up made one.
  [[nodiscard]] static AskWindowController* shared();
  static void setShared(AskWindowController* controller);

  // Handles one Ask URL; another scheme or host changes nothing.
  void handle(std::string_view url);
  // Shows the window with the fixed sample conversation.
  void showDemo();
  // Closing: clears the conversation and returns to the program that asked.
  void windowWillClose();

  [[nodiscard]] AskModel& model() { return *model_; }
  [[nodiscard]] AskWindow* window() const { return window_.get(); }
  [[nodiscard]] const std::optional<int32_t>& returnPID() const { return returnPID_; }
  void setReturnPID(std::optional<int32_t> pid) { returnPID_ = pid; }

  // The sample turn of the demo, with `now` as its start.
  [[nodiscard]] static AskTurn demoTurn(double now);

 private:
  void show(const std::optional<platform::Rect>& caret);

  Environment environment_;
  std::unique_ptr<AskModel> model_;
  std::unique_ptr<AskWindow> window_;
  std::optional<int32_t> returnPID_;
};

}  // namespace torvik
