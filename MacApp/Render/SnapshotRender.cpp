#include "MacApp/Render/SnapshotRender.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QLayout>
#include <QPainter>
#include <QPalette>
#include <QVBoxLayout>
#include <system_error>

#include "IMECore/L10n/L10n.h"
#include "MacApp/FeatureDemos/FeatureDemos.h"
#include "MacApp/Guide/GuidePages.h"
#include "MacApp/Import/ForeignImportSection.h"
#include "MacApp/Settings/Prefs.h"
#include "MacApp/Views/LocalizedRoot.h"
#include "MacApp/Views/PageContainer.h"
#include "MacApp/Views/SettingsPage.h"
#include "MacApp/Views/Snapshot.h"
#include "MacApp/Views/UpdateViews.h"

namespace torvik::SnapshotRender {
namespace {

// The word import section after a scan of two sample stores and the input method's answer, in
// both of its layouts.
int drawImport(Prefs& prefs, const std::filesystem::path& folder) {
  const auto sample = [](std::string word, std::vector<std::string> syllables, int64_t count) {
    return ImportedWord{std::move(word), std::move(syllables), count, 1'700'000'000};
  };
  const ForeignImportBridge::ScanResult found{
      {ForeignIMESource::weType,
       {sample("你好", {"ni", "hao"}, 3), sample("周末", {"zhou", "mo"}, 2),
        sample("报价", {"bao", "jia"}, 4)}},
      {ForeignIMESource::applePinyin,
       {sample("你好", {"ni", "hao"}, 1), sample("会议", {"hui", "yi"}, 1)}},
  };
  int written = 0;
  for (const bool inGuide : {false, true}) {
    auto model = ForeignImportModel::make({
        .scan = [found](const std::filesystem::path&) { return found; },
        .handOff = [](std::span<const ImportedWord>) { return true; },
        .count = [](std::string_view) {},
    });
    model->scan("/samples");
    const QDeadlineTimer deadline(5000);
    while (!model->state().scanned && !deadline.hasExpired()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    model->handleEvent({{"event", "wordsImported"}, {"message", "4|1"}});
    LocalizedRoot root([&](QWidget* parent) -> QWidget* {
      if (inGuide) return new ForeignImportSection(prefs, true, model, "/samples", parent);
      // As the last section of the typing page.
      auto* page = new SettingsPage(prefs, L("打字"), parent);
      ForeignImportSection::addTo(*page, model, "/samples");
      return page;
    });
    const QSize size = inGuide ? QSize(640, 520) : QSize(kPageWidth, 400);
    const auto file = folder / (inGuide ? "import_guide.png" : "import_section.png");
    if (renderToPng(root, size, file)) ++written;
  }
  return written;
}

// The update sheet at three stages of a sample release, then the home page's banner for it.
int drawUpdate(Prefs& prefs, const std::filesystem::path& folder) {
  const UpdateCheck::Release sample{.version = "1.0.1",
                                    .build = 202610102130,
                                    .notes =
                                        "· 修复选中翻译偶尔不出现的问题\n· 候选词更准：新收录 3000 "
                                        "个热词\n· 截图翻译支持更多截图工具",
                                    .url = "https://api.zefra.app/x.pkg",
                                    .size = 250000000};
  const std::pair<const char*, std::optional<Updater::Stage>> stages[] = {
      {"update", std::nullopt},
      {"update_downloading", Updater::Stage::downloading(0.42)},
      {"update_failed", Updater::Stage::failed("下载失败：网络连接已中断")},
  };
  int written = 0;
  for (const auto& [name, stage] : stages) {
    prefs.update([&](Prefs::State& state) {
      state.update = sample;
      state.updateStage = stage;
    });
    LocalizedRoot root([&](QWidget* parent) { return new UpdateSheet(prefs, parent); });
    root.adjustSize();
    if (renderToPng(root, root.sizeHint(), folder / (std::string(name) + ".png"))) ++written;
  }
  prefs.update([](Prefs::State& state) { state.updateStage.reset(); });
  {
    LocalizedRoot root([&](QWidget* parent) {
      auto* frame = new QWidget(parent);
      auto* layout = new QVBoxLayout(frame);
      layout->setContentsMargins(10, 10, 10, 10);
      layout->addWidget(new UpdateBanner(prefs, frame));
      return frame;
    });
    const int height =
        root.heightForWidth(700) > 0 ? root.heightForWidth(700) : root.sizeHint().height();
    if (renderToPng(root, QSize(700, height), folder / "update_banner.png")) ++written;
  }
  prefs.update([](Prefs::State& state) { state.update.reset(); });
  return written;
}

}  // namespace

int run(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  Prefs prefs;
  int written = 0;
  // Every demo shows its fixed moments; the still time stands for any demo drawn meanwhile.
  DemoClock::setStill(3.6);
  const QPalette palette = QApplication::palette();
  for (const auto& demo : FeatureDemos::homeDemos()) {
    const auto file = folder / ("demo_" + std::string(demo.key) + ".png");
    const QImage strip =
        FeatureDemos::snapshotStrip(demo.scene, FeatureDemos::kSnapshotTimes, palette);
    if (strip.save(QString::fromStdString(file.string()), "PNG")) ++written;
  }
  DemoClock::setStill(std::nullopt);
  for (const Page page : kAllPages) {
    LocalizedRoot root([&](QWidget* parent) { return new PageContainer(page, prefs, parent); });
    const int height = page == Page::home ? kHomeHeight : kPageHeight;
    const auto file = folder / (std::string(pageId(page)) + ".png");
    if (renderToPng(root, QSize(kPageWidth, height), file)) ++written;
  }
  written += drawUpdate(prefs, folder);
  written += GuidePages::drawSnapshots(folder, prefs);
  written += drawImport(prefs, folder);
  return written;
}

}  // namespace torvik::SnapshotRender
