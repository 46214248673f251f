#include "MacApp/App/ZefraApp.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <algorithm>

#include "Foundation/SettingsStore.h"
#include "IMECore/L10n/L10n.h"
#include "MacApp/AskAI/AskLink.h"
#include "MacApp/Guide/GuidePages.h"
#include "MacApp/Guide/GuideView.h"
#include "MacApp/Views/LocalizedRoot.h"
#include "MacApp/Views/RootView.h"

namespace torvik {

namespace ZefraApp {

LaunchPlan plan(std::span<const std::string> arguments) {
  LaunchPlan result;
  const auto has = [&](std::string_view flag) {
    return std::ranges::find(arguments, flag) != arguments.end();
  };
  // The argument after the first occurrence of `flag`, when there is one.
  const auto after = [&](std::string_view flag) -> std::optional<std::string> {
    const auto it = std::ranges::find(arguments, flag);
    if (it == arguments.end() || std::next(it) == arguments.end()) return std::nullopt;
    return *std::next(it);
  };
  result.language = after("--lang");
  result.ask = has("--ask");
  result.askDemo = has("--ask-demo");
  for (const auto& argument : arguments.subspan(arguments.empty() ? 0 : 1)) {
    if (AskLink::hasScheme(argument)) result.links.push_back(argument);
  }
  result.guide = has("--guide");
  if (has("--import-test")) {
    result.mode = LaunchPlan::Mode::importTest;
    result.apply = has("--apply");
    for (auto it = std::next(std::ranges::find(arguments, "--import-test")); it != arguments.end();
         ++it) {
      // The language code after "--lang" is not a folder.
      if (*it == "--lang") {
        if (std::next(it) == arguments.end()) break;
        ++it;
      } else if (!it->starts_with("--")) {
        result.importFolder = *it;
        break;
      }
    }
  } else if (has("--action-test")) {
    result.mode = LaunchPlan::Mode::actionTest;
  } else if (has("--ask-test")) {
    result.mode = LaunchPlan::Mode::askTest;
    for (auto it = std::next(std::ranges::find(arguments, "--ask-test")); it != arguments.end();
         ++it) {
      if (!it->starts_with("--")) result.questions.push_back(*it);
    }
  } else if (const auto folder = after("--render")) {
    result.mode = LaunchPlan::Mode::render;
    result.renderFolder = *folder;
  }
  return result;
}

}  // namespace ZefraApp

ZefraWindow::ZefraWindow(Prefs& prefs, bool showGuide, QWidget* parent)
    : QWidget(parent), prefs_(prefs) {
  setMinimumSize(ZefraApp::kMinimumWidth, ZefraApp::kMinimumHeight);
  resize(ZefraApp::kMinimumWidth + 100, ZefraApp::kMinimumHeight + 120);
  setWindowTitle(QString::fromStdString(L("Zefra翻译输入法")));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  root_ = new RootView(prefs, this);
  layout->addWidget(root_);
  // A sidebar widened for its titles takes nothing from the page beside it, at the window's first
  // size or its smallest: every page fits the width it has beside the narrowest sidebar.
  const auto fitMinimum = [this](int sidebar) {
    setMinimumSize(ZefraApp::kMinimumWidth + sidebar - RootView::kIdealSidebarWidth,
                   ZefraApp::kMinimumHeight);
  };
  fitMinimum(root_->sidebarWidth());
  connect(root_, &RootView::sidebarWidthChanged, this, fitMinimum);
  resize(width() + root_->sidebarWidth() - RootView::kIdealSidebarWidth, height());
  auto appDefaults = platform::SettingsStore::shared(GuidePages::kAppSuiteName);
  root_->setGuideFinishedHook([appDefaults] { GuidePages::markDone(*appDefaults); });
  if (showGuide) this->showGuide();
  languageObserver_ = L10n::addObserver(
      [this](const std::string&) { setWindowTitle(QString::fromStdString(L("Zefra翻译输入法"))); });
  connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
          [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive) root_->becameActive();
          });
}

void ZefraWindow::showGuide() {
  if (guide_) return;
  root_->hide();
  auto appDefaults = platform::SettingsStore::shared(GuidePages::kAppSuiteName);
  guide_ = localized(
      [this, appDefaults](QWidget* parent) -> QWidget* {
        return new GuideView(
            prefs_, std::make_unique<SetupState>(prefs_), std::nullopt,
            [this, appDefaults] {
              GuidePages::markDone(*appDefaults);
              putGuideAway();
            },
            parent);
      },
      this);
  layout()->addWidget(guide_);
  layout()->setAlignment(guide_, Qt::AlignCenter);
  // Made after the window may have been shown: shown by hand.
  guide_->show();
}

void ZefraWindow::keyPressEvent(QKeyEvent* event) {
  // Escape puts the guide away for now, as a sheet is dismissed, without counting it as done:
  // it comes back at the next start.
  if (guide_ && event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    putGuideAway();
    return;
  }
  QWidget::keyPressEvent(event);
}

void ZefraWindow::putGuideAway() {
  if (!guide_) return;
  guide_->hide();
  guide_->deleteLater();
  guide_ = nullptr;
  root_->show();
}

ZefraWindow::~ZefraWindow() { L10n::removeObserver(languageObserver_); }

namespace ZefraApp {

void showMainWindow(std::unique_ptr<ZefraWindow>& window, Prefs& prefs, bool guide) {
  if (!window) {
    window = std::make_unique<ZefraWindow>(
        prefs, GuidePages::showAtLaunch(*platform::SettingsStore::shared(GuidePages::kAppSuiteName),
                                        guide));
  } else if (guide) {
    window->showGuide();
  }
  window->show();
  window->raise();
  window->activateWindow();
}

}  // namespace ZefraApp

}  // namespace torvik
