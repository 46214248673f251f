#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MacApp/Setup/SetupState.h"

class QTimer;
class QVBoxLayout;

namespace torvik {

class Prefs;

// The home page's card of setup problems: a bordered card that either says everything is set up
// or lists the current problems (SetupState::issues()), each with its explanation and repair
// buttons, plus a "使用引导" button that runs `openGuide`. Every tick of its timer reloads the
// input method's status; the list is computed again whenever the model announces a change or a
// tick finds the machine changed. The timer is the owner's (the home page ticks every 3 s while
// it is shown); without one the card runs its own every kTickMs.
//
// Threads: main thread. `prefs` must outlive the card.
class IssuesCard final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kTickMs = 3000;

  // `timer` (may be null) must outlive the card.
  IssuesCard(Prefs& prefs, std::unique_ptr<SetupState> setup, std::function<void()> openGuide,
             QTimer* timer = nullptr, QWidget* parent = nullptr);
  ~IssuesCard() override;

  // One timer tick.
  void tick();
  // The ids of the problems shown now, in order.
  [[nodiscard]] const std::vector<std::string>& shownIds() const { return shown_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void rebuild();

  Prefs& prefs_;
  std::unique_ptr<SetupState> setup_;
  std::function<void()> openGuide_;
  QVBoxLayout* column_ = nullptr;
  QWidget* body_ = nullptr;
  std::vector<std::string> shown_;
  std::string shownKey_;
  uint64_t observer_ = 0;
};

}  // namespace torvik
