#include "MacApp/PagePreview/PageWindows.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <memory>

#include "AppKit/Workspace.h"
#include "IMECore/L10n/L10n.h"
#include "MacApp/PagePreview/PageCopies.h"
#include "MacApp/PagePreview/PageWebView.h"

namespace torvik::PageWindows {

namespace {

PageCopies& copies() {
  // Lives to the end of the process; its destructor removes the folder and its pages.
  static PageCopies instance;
  return instance;
}

}  // namespace

std::vector<QPointer<QWidget>>& windows() {
  static std::vector<QPointer<QWidget>> list;
  return list;
}

QWidget* open(const std::string& code) {
  auto* window = new QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
  window->setWindowTitle(QString::fromStdString(L("网页预览")));
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* view = new PageWebView({}, window);
  layout->addWidget(view);
  view->show(QString::fromStdString(code), 0);
  window->resize(960, 720);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    window->move(screen->availableGeometry().center() - window->rect().center());
  }
  window->show();
  window->raise();
  window->activateWindow();

  auto& list = windows();
  static const bool letGoAtQuit = [] {
    // Their pages must go before the web engine does.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] {
      for (const auto& held : windows()) delete held.data();
      windows().clear();
    });
    return true;
  }();
  (void)letGoAtQuit;
  std::erase_if(list, [](const QPointer<QWidget>& held) {
    if (!held) return true;
    if (held->isVisible()) return false;
    held->deleteLater();
    return true;
  });
  list.emplace_back(window);
  return window;
}

std::function<bool(const std::filesystem::path&)>& fileOpener() {
  static std::function<bool(const std::filesystem::path&)> opener =
      [](const std::filesystem::path& file) {
        return platform::Workspace::openWithDefaultApplication(file);
      };
  return opener;
}

bool openInBrowser(const std::string& code) {
  const auto file = copies().write(code);
  return file && fileOpener()(*file);
}

}  // namespace torvik::PageWindows
