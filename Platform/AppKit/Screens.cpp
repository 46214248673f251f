#include "AppKit/Screens.h"

#include <QGuiApplication>
#include <QPointF>
#include <QRectF>
#include <QScreen>

namespace torvik::platform {

std::vector<ScreenInfo> screens() {
  std::vector<ScreenInfo> result;
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return result;
  QScreen* primary = QGuiApplication::primaryScreen();
  if (!primary) return result;
  auto add = [&result](QScreen* screen) {
    result.push_back({fromQt(QRectF(screen->geometry())), fromQt(QRectF(screen->availableGeometry())),
                      screen->devicePixelRatio()});
  };
  add(primary);
  for (QScreen* screen : QGuiApplication::screens()) {
    if (screen != primary) add(screen);
  }
  return result;
}

double primaryScreenHeight() {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return 0;
  QScreen* primary = QGuiApplication::primaryScreen();
  return primary ? primary->geometry().height() : 0;
}

Rect fromQt(const QRectF& rect) {
  return flippedVertically({{rect.x(), rect.y()}, {rect.width(), rect.height()}},
                           primaryScreenHeight());
}

QRectF toQt(const Rect& rect) {
  const Rect down = flippedVertically(rect, primaryScreenHeight());
  return {down.origin.x, down.origin.y, down.size.width, down.size.height};
}

Point fromQt(const QPointF& point) { return {point.x(), primaryScreenHeight() - point.y()}; }

QPointF toQt(Point point) { return {point.x, primaryScreenHeight() - point.y}; }

}  // namespace torvik::platform
