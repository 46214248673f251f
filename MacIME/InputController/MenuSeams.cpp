#include "MacIME/InputController/MenuSeams.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include "AppKit/Workspace.h"
#include "MacIME/InputController/SeamSlot.h"

namespace torvik {

DesktopServices& DesktopServices::shared() { return *seam::slot<DesktopServices>(); }
void DesktopServices::setShared(std::shared_ptr<DesktopServices> desktop) {
  seam::install(std::move(desktop));
}

void DesktopServices::openWithDefaultApplication(const std::filesystem::path& file) {
  if (file.empty()) return;
  platform::Workspace::openWithDefaultApplication(file);
}

bool DesktopServices::launchApplication(const std::filesystem::path& path,
                                        const std::vector<std::string>& arguments) {
  return platform::Workspace::spawnDetached(path, arguments).has_value();
}

void DesktopServices::runAlert(Alert alert, AlertDone done) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
    if (done) done(-1);
    return;
  }
  // Not exec(): a nested event loop would run key calls of the frontend in the middle of the
  // action that asked.
  auto* box = new QMessageBox();
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowFlag(Qt::WindowStaysOnTopHint);
  box->setIcon(QMessageBox::Warning);
  box->setText(QString::fromStdString(alert.message));
  box->setInformativeText(QString::fromStdString(alert.informativeText));
  std::vector<QAbstractButton*> buttons;
  for (size_t i = 0; i < alert.buttons.size(); ++i) {
    const auto role = i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole;
    buttons.push_back(box->addButton(QString::fromStdString(alert.buttons[i]), role));
  }
  if (!buttons.empty()) box->setDefaultButton(qobject_cast<QPushButton*>(buttons.front()));
  QObject::connect(box, &QMessageBox::finished, box, [box, buttons, done = std::move(done)](int) {
    int chosen = -1;
    for (size_t i = 0; i < buttons.size(); ++i) {
      if (box->clickedButton() == buttons[i]) chosen = static_cast<int>(i);
    }
    if (done) done(chosen);
  });
  box->show();
  box->raise();
  box->activateWindow();
}

ReplyUserFiles& ReplyUserFiles::shared() { return *seam::slot<ReplyUserFiles>(); }
void ReplyUserFiles::setShared(std::shared_ptr<ReplyUserFiles> files) {
  seam::install(std::move(files));
}

ScreenshotFeatures& ScreenshotFeatures::shared() { return *seam::slot<ScreenshotFeatures>(); }
void ScreenshotFeatures::setShared(std::shared_ptr<ScreenshotFeatures> features) {
  seam::install(std::move(features));
}

SelectionFeatures& SelectionFeatures::shared() { return *seam::slot<SelectionFeatures>(); }
void SelectionFeatures::setShared(std::shared_ptr<SelectionFeatures> features) {
  seam::install(std::move(features));
}

}  // namespace torvik
