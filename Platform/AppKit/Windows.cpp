#include "AppKit/Windows.h"

#include <QCursor>
#include <QGuiApplication>
#include <QWidget>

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

Point globalMouseLocation() { return fromQt(QPointF(QCursor::pos())); }

bool leftMouseButtonDown() { return (QGuiApplication::mouseButtons() & Qt::LeftButton) != 0; }

}  // namespace torvik::platform
