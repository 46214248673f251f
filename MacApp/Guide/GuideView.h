#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "MacApp/Setup/SetupState.h"

class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTimer;
class QVBoxLayout;

namespace torvik {

class Prefs;

// The first-run setup guide, 640 × 520: a strip of the seven steps, the current step's content
// in a scroll area, and a bar with "以后再说", "上一步" and "下一步"/"开始使用" (also Return, outside
// the trial field). Without a start
// step it reads the status every 1.5 s (GuideSteps::pollsOnTick) and shows the completed view in
// place of the steps while the setup is complete. With a start step it is a still image: that
// step, no polling, never the completed view.
//
// Leaving is the caller's `onFinish`, from "以后再说", "开始使用" and "返回首页".
//
// Threads: main thread. `prefs` must outlive the view.
class GuideView final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 640;
  static constexpr int kHeight = 520;
  static constexpr int kTickMs = 1500;

  // What the import step shows: made by the word-import pages when they are built in.
  using ImportSectionFactory = std::function<QWidget*(Prefs& prefs, QWidget* parent)>;
  // Installs the import step's content for guides made from now on; null shows a placeholder.
  static void setImportSectionFactory(ImportSectionFactory factory);

  // `setup` says where the machine's setup is read (or which facts a still image shows).
  GuideView(Prefs& prefs, std::unique_ptr<SetupState> setup, std::optional<int> startStep,
            std::function<void()> onFinish, QWidget* parent = nullptr);
  ~GuideView() override;

  [[nodiscard]] int step() const { return step_; }
  [[nodiscard]] bool showsCompleted() const;
  // One status tick, as the timer runs it.
  void tick();
  // The trial step's editor (kept while the guide exists).
  [[nodiscard]] QPlainTextEdit* trialEditor() const { return trial_; }

 private:
  // Read afresh from the machine and the model.
  [[nodiscard]] bool setupComplete() const;
  void goTo(int step);
  void refresh();
  void rebuildContent();
  QWidget* makeCompleted();
  QWidget* makeStep(QWidget* parent);
  void addWelcome(QVBoxLayout* column);
  void addEnable(QVBoxLayout* column);
  // "切换到 Zefra" into `buttons`, and under them what it says when fcitx5 could not be asked.
  void addSwitchButton(QHBoxLayout* buttons, QVBoxLayout* under, QWidget* owner);
  void addPermission(QVBoxLayout* column, const std::string& title, const std::string& why);
  void addTrial(QVBoxLayout* column);
  void addImport(QVBoxLayout* column);
  void addDone(QVBoxLayout* column);
  std::string contentKey() const;

  Prefs& prefs_;
  std::unique_ptr<SetupState> setup_;
  std::function<void()> onFinish_;
  int step_ = 0;
  bool stillImage_ = false;
  QStackedWidget* stack_ = nullptr;
  QWidget* steps_ = nullptr;
  QWidget* completed_ = nullptr;
  QWidget* strip_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QPushButton* back_ = nullptr;
  QPushButton* forward_ = nullptr;
  QPlainTextEdit* trial_ = nullptr;
  QLabel* trialSuccess_ = nullptr;
  QTimer* timer_ = nullptr;
  std::string shownKey_;
  uint64_t observer_ = 0;
};

}  // namespace torvik
