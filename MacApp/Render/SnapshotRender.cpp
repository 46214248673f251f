#include "MacApp/Render/SnapshotRender.h"

#include <system_error>

#include "MacApp/Guide/GuidePages.h"
#include "MacApp/Settings/Prefs.h"
#include "MacApp/Views/LocalizedRoot.h"
#include "MacApp/Views/PageContainer.h"
#include "MacApp/Views/Snapshot.h"

namespace torvik::SnapshotRender {

int run(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  Prefs prefs;
  int written = 0;
  for (const Page page : kAllPages) {
    LocalizedRoot root([&](QWidget* parent) { return new PageContainer(page, prefs, parent); });
    const int height = page == Page::home ? kHomeHeight : kPageHeight;
    const auto file = folder / (std::string(pageId(page)) + ".png");
    if (renderToPng(root, QSize(kPageWidth, height), file)) ++written;
  }
  written += GuidePages::drawSnapshots(folder, prefs);
  return written;
}

}  // namespace torvik::SnapshotRender
