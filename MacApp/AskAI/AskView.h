#pragma once

#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "Foundation/Clock.h"
#include "MacApp/AskAI/AskModel.h"

class QLabel;
class QPlainTextEdit;
class QScrollArea;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace torvik {

class AskTurnView;

// The whole content of the Ask window: a header with its close control, the scrolling
// conversation and the input row. It draws the model and writes only the draft, the copied turn
// and new questions into it. Model changes are drawn at most every 50 ms, and never sooner after
// a drawing than that drawing took, so a fast stream of a huge answer leaves the event loop at
// least half its time for the user's keys and clicks; the newest text is kept in sight while it
// streams, and a finished answer that holds a page is scrolled to that page's preview.
//
// Threads: main thread. `model` must outlive the view.
class AskView final : public QWidget {
  Q_OBJECT

 public:
  struct Actions {
    std::function<void()> close{};
    // Counts usage ("ask.link", "ask.copy").
    std::function<void(std::string_view name)> count{};
    // The service's base address, for sources whose address does not parse.
    std::function<std::string()> serviceBaseURL{};
    // Opens a source's address; default: QDesktopServices.
    std::function<void(const std::string& url)> openURL{};
    // Times the drawings for the pacing; null: the system clock.
    std::shared_ptr<const platform::Clock> clock{};
  };

  static constexpr int kPacingMilliseconds = 50;
  // However long a drawing takes, the next one comes within this wait.
  static constexpr double kLongestPacingMilliseconds = 2000;

  AskView(AskModel& model, Actions actions, QWidget* parent = nullptr);
  ~AskView() override;

  // Draws the model's current state at once (the paced drawing calls it too).
  void refresh();
  // Runs send: asks the draft unless it is blank or a question is running.
  void send();
  // The header, where a drag moves the window.
  [[nodiscard]] QWidget* header() const { return header_; }
  [[nodiscard]] QPlainTextEdit* field() const { return field_; }
  [[nodiscard]] QScrollArea* conversation() const { return scroll_; }
  // Whether every answer view has its shell loaded and shows its latest content (for renders).
  [[nodiscard]] bool settled() const;
  // The top of a turn's first page preview in the conversation's content, in pixels; nothing
  // when the turn shows no page.
  [[nodiscard]] std::optional<int> pageTop(const std::string& turnID) const;
  // How many times the model has been drawn (the pacing's measure, for tests).
  [[nodiscard]] int drawings() const { return drawings_; }
  // The wait, in milliseconds, between a model change and the drawing it causes.
  [[nodiscard]] int pacingInterval() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void retranslate();
  void scrollToBottom();
  void updateSendButton();

  AskModel& model_;
  Actions actions_;
  uint64_t observer_ = 0;
  uint64_t languageObserver_ = 0;
  QTimer* pacing_ = nullptr;
  QWidget* header_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* escHint_ = nullptr;
  QToolButton* closeButton_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QVBoxLayout* turnsLayout_ = nullptr;
  QLabel* emptyHint_ = nullptr;
  QPlainTextEdit* field_ = nullptr;
  QToolButton* sendButton_ = nullptr;
  std::map<std::string, AskTurnView*> turnViews_;
  // What the last drawing saw of the newest turn, to decide on scrolling.
  size_t drawnTurns_ = 0;
  std::string drawnAnswer_;
  bool drawnDone_ = false;
  bool following_ = true;
  // The turn whose page the view holds at its top, also while the answer's height settles.
  std::optional<std::string> pageAnchor_;
  int drawings_ = 0;
};

}  // namespace torvik
