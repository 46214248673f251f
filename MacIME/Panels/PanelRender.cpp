#include "MacIME/Panels/PanelRender.h"

#include <QPainter>
#include <QWidget>
#include <cmath>

namespace torvik {

QImage renderView(QWidget& view, double scale) {
  if (!(scale > 0) || !std::isfinite(scale)) scale = 1;
  view.ensurePolished();
  const QSize size = view.sizeHint().expandedTo(QSize(1, 1));
  view.resize(size);
  QImage image(static_cast<int>(std::ceil(size.width() * scale)),
               static_cast<int>(std::ceil(size.height() * scale)),
               QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(scale);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  view.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
  painter.end();
  return image;
}

bool renderViewToPng(QWidget& view, const std::filesystem::path& path, double scale) {
  const QImage image = renderView(view, scale);
  return image.save(QString::fromStdString(path.string()), "PNG");
}

}  // namespace torvik
