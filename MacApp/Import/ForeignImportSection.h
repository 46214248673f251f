#pragma once

#include <QWidget>
#include <filesystem>
#include <memory>

#include "MacApp/Import/ForeignImportModel.h"

class QVBoxLayout;

namespace torvik {

class Prefs;
class SettingsPage;

// The view through which the user imports the words other input methods have learned: it looks
// for their stores (in the home folder, or in a folder the user picks, where stores copied from
// another machine lie), shows each source with its word count as a switch, hands the chosen
// words to the input method and shows its answer. Two layouts: the last section of the typing
// page (addTo()), and the import step of the setup guide (`inGuide`), which starts a scan the
// first time it is shown.
//
// While shown it listens to the input method's events on AppChannel::shared().
//
// Threads: main thread. `prefs` must outlive the view; the view only carries it.
class ForeignImportSection final : public QWidget {
  Q_OBJECT

 public:
  // Over the process's own services (the background scan, the support folder of `prefs`, the
  // shared channel); `root` empty: the home folder.
  ForeignImportSection(Prefs& prefs, bool inGuide, QWidget* parent = nullptr,
                       std::filesystem::path root = {});
  // Over a model of the caller's (tests, snapshots).
  ForeignImportSection(Prefs& prefs, bool inGuide, std::shared_ptr<ForeignImportModel> model,
                       std::filesystem::path root, QWidget* parent = nullptr);
  ~ForeignImportSection() override;

  // Adds the section "从其他输入法导入" with the intro and the rules as its footer to the end of
  // `page`; over the process's services, or over `model` and `root` when a model is given.
  static ForeignImportSection* addTo(SettingsPage& page,
                                     std::shared_ptr<ForeignImportModel> model = nullptr,
                                     std::filesystem::path root = {});

  [[nodiscard]] ForeignImportModel& model() const { return *model_; }

  // The section's fixed texts, in the interface language.
  [[nodiscard]] static std::string intro();
  [[nodiscard]] static std::string rules();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void buildFrame();
  void refresh();
  void pickFolder();

  Prefs& prefs_;
  bool inGuide_ = false;
  std::shared_ptr<ForeignImportModel> model_;
  std::filesystem::path root_;
  QVBoxLayout* controls_ = nullptr;
  uint64_t eventHandle_ = 0;
};

}  // namespace torvik
