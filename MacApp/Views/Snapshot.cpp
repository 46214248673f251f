#include "MacApp/Views/Snapshot.h"

#include <QCoreApplication>
#include <QImage>
#include <QLayout>
#include <QWidget>

namespace torvik {

bool renderToPng(QWidget& view, QSize size, const std::filesystem::path& file) {
  view.setAttribute(Qt::WA_DontShowOnScreen);
  view.setAutoFillBackground(true);
  view.setBackgroundRole(QPalette::Window);
  view.resize(size);
  view.show();
  view.ensurePolished();
  if (view.layout()) view.layout()->activate();
  // Nested layouts (a scrolling page's column) settle through posted events.
  QCoreApplication::sendPostedEvents();
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(view.palette().color(QPalette::Window));
  view.render(&image);
  view.hide();
  return image.save(QString::fromStdString(file.string()), "PNG");
}

}  // namespace torvik
