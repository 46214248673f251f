#include "AppKit/Windows.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>
#include <algorithm>
#include <vector>

#include "AppKit/Screens.h"

namespace torvik::platform {

void makePopupPanelWindow(QWidget& window, bool acceptsFocus) {
  Qt::WindowFlags flags =
      Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::BypassWindowManagerHint;
  if (!acceptsFocus) flags |= Qt::WindowDoesNotAcceptFocus;
  window.setWindowFlags(flags);
  window.setAttribute(Qt::WA_ShowWithoutActivating, !acceptsFocus);
  window.setAttribute(Qt::WA_TranslucentBackground);
  window.setFocusPolicy(acceptsFocus ? Qt::StrongFocus : Qt::NoFocus);
}

namespace {

struct LeveledPopup {
  QPointer<QWidget> window;
  PopupLevel level = PopupLevel::popup;
};

// The popups above the lowest level, in the order they were last raised.
std::vector<LeveledPopup>& leveledPopups() {
  static std::vector<LeveledPopup> popups;
  std::erase_if(popups, [](const LeveledPopup& popup) { return popup.window.isNull(); });
  return popups;
}

}  // namespace

void setPopupLevel(QWidget& window, PopupLevel level) {
  auto& popups = leveledPopups();
  std::erase_if(popups, [&](const LeveledPopup& popup) { return popup.window == &window; });
  if (level != PopupLevel::popup) popups.push_back({&window, level});
}

void raisePopup(QWidget& window) {
  window.raise();
  auto& popups = leveledPopups();
  PopupLevel level = PopupLevel::popup;
  if (const auto it = std::ranges::find_if(
          popups, [&](const LeveledPopup& popup) { return popup.window == &window; });
      it != popups.end()) {
    level = it->level;
    std::rotate(it, it + 1, popups.end());
  }
  std::vector<LeveledPopup> above;
  for (const LeveledPopup& popup : popups) {
    if (popup.level > level && popup.window->isVisible()) above.push_back(popup);
  }
  std::ranges::stable_sort(above, {}, &LeveledPopup::level);
  for (const LeveledPopup& popup : above) popup.window->raise();
}

Point globalMouseLocation() { return fromQt(QPointF(QCursor::pos())); }

bool leftMouseButtonDown() { return (QGuiApplication::mouseButtons() & Qt::LeftButton) != 0; }

}  // namespace torvik::platform
