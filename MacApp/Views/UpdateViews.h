#pragma once

#include <QDialog>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "MacApp/Settings/Prefs.h"

class QVBoxLayout;

namespace torvik {

// What the update sheet and the banner show for a state of the settings model, in the interface
// language in force. Plain functions, so the rules are tested without a display.
namespace UpdateText {

// The sheet's title: the release on offer (mandatory or not), else the check's progress or
// outcome.
[[nodiscard]] std::string title(const Prefs::State& state);
// The release notes, or the stock line when they are empty.
[[nodiscard]] std::string notes(const UpdateCheck::Release& release);
// The line under the progress bar; empty for a failed stage (its message shows instead) and for
// no stage.
[[nodiscard]] std::string progressLine(const std::optional<Updater::Stage>& stage);
// The package's size with the restart note, shown only before a job starts; empty otherwise.
[[nodiscard]] std::string sizeLine(const Prefs::State& state);
// The buttons, left to right; none while a job is downloading, verifying or installing.
[[nodiscard]] std::vector<std::string> buttons(const Prefs::State& state);
// A byte count as a file size in decimal units ("250 MB", "1.5 GB", "999 字节").
[[nodiscard]] std::string byteCount(int64_t bytes);
// The banner's two lines; the second is empty when the notes have no non-empty line.
[[nodiscard]] std::string bannerTitle(const UpdateCheck::Release& release);
[[nodiscard]] std::string bannerDetail(const UpdateCheck::Release& release);

}  // namespace UpdateText

// The update sheet's content: the app's icon with the title and the running version, the
// release notes, the job's progress and the buttons "稍后"/"好" and "立即更新"/"重试" (the
// default button). Drawn again after every change of the model. 460 points wide.
//
// Threads: main thread. `prefs` must outlive the view.
class UpdateSheet final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 460;

  explicit UpdateSheet(Prefs& prefs, QWidget* parent = nullptr);
  ~UpdateSheet() override;

 private:
  void rebuild();

  Prefs& prefs_;
  QWidget* content_ = nullptr;
  uint64_t observer_ = 0;
};

// The window the root view presents the sheet in, modal over the main window. Once a job holds a
// stage the user cannot close it (Escape and the window's close button do nothing); it goes when
// the model clears showUpdate.
class UpdateSheetDialog final : public QDialog {
  Q_OBJECT

 public:
  UpdateSheetDialog(Prefs& prefs, QWidget* parent);

  void reject() override;

 private:
  Prefs& prefs_;
};

// The banner at the top of the home page: the release on offer with its first note line and the
// button "更新" (opens the sheet), or after a relaunch the line "已更新到 …", else nothing.
class UpdateBanner final : public QWidget {
  Q_OBJECT

 public:
  explicit UpdateBanner(Prefs& prefs, QWidget* parent = nullptr);
  ~UpdateBanner() override;

 private:
  void rebuild();

  Prefs& prefs_;
  QWidget* content_ = nullptr;
  uint64_t observer_ = 0;
};

}  // namespace torvik
