#include "MacApp/Render/SnapshotRender.h"

#include <QCoreApplication>
#include <QImage>
#include <QLayout>
#include <QPainter>
#include <QPalette>
#include <system_error>

#include "MacApp/Guide/GuidePages.h"
#include "MacApp/Settings/Prefs.h"
#include "MacApp/Views/LocalizedRoot.h"
#include "MacApp/Views/PageContainer.h"

namespace torvik::SnapshotRender {
namespace {

bool draw(QWidget& view, QSize size, const std::filesystem::path& file) {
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

}  // namespace

int run(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  Prefs prefs;
  int written = 0;
  for (const Page page : kAllPages) {
    LocalizedRoot root([&](QWidget* parent) { return new PageContainer(page, prefs, parent); });
    const int height = page == Page::home ? kHomeHeight : kPageHeight;
    const auto file = folder / (std::string(pageId(page)) + ".png");
    if (draw(root, QSize(kPageWidth, height), file)) ++written;
  }
  written += GuidePages::drawSnapshots(folder, prefs);
  return written;
}

}  // namespace torvik::SnapshotRender
