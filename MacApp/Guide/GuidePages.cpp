#include "MacApp/Guide/GuidePages.h"

#include <QVBoxLayout>

#include "Foundation/SettingsStore.h"
#include "MacApp/Guide/GuideView.h"
#include "MacApp/Guide/IssuesCard.h"
#include "MacApp/Settings/Prefs.h"
#include "MacApp/Views/LocalizedRoot.h"
#include "MacApp/Views/Snapshot.h"

namespace torvik::GuidePages {

bool showAtLaunch(const platform::SettingsStore& appDefaults, bool guideArgument) {
  return !appDefaults.boolean(kDoneKey) || guideArgument;
}

void markDone(platform::SettingsStore& appDefaults) {
  // A flag that cannot be stored only means the guide opens again at the next launch.
  static_cast<void>(appDefaults.setBool(kDoneKey, true));
}

void registerGuidePage() {
  PageRegistry::add(Page::guide, [](const PageContext& context, QWidget* parent) -> QWidget* {
    // The guide keeps its own size at the page's top-left corner, as the other pages start.
    auto* page = new QWidget(parent);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new GuideView(context.prefs, std::make_unique<SetupState>(context.prefs),
                                    std::nullopt, context.guideFinished, page),
                      0, Qt::AlignTop | Qt::AlignLeft);
    return page;
  });
}

QWidget* makeIssuesCard(Prefs& prefs, std::function<void()> openGuide, QTimer* timer,
                        QWidget* parent) {
  return new IssuesCard(prefs, std::make_unique<SetupState>(prefs), std::move(openGuide), timer,
                        parent);
}

int drawSnapshots(const std::filesystem::path& folder, Prefs& prefs) {
  const QSize kSize(GuideView::kWidth, GuideView::kHeight);
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  int written = 0;
  {
    // The enable step as a new user meets it: installed, not yet in fcitx5's profile.
    const bool enabled = prefs.state().imeEnabled;
    prefs.update([](Prefs::State& state) { state.imeEnabled = false; });
    SetupState real(prefs);
    auto facts = real.facts();
    if (!facts.installed()) {
      facts.copies = {SetupFacts::Copy{.dataDir = "/usr/share",
                                       .program = "/usr/bin/TorvikIME",
                                       .inputMethodFile = true,
                                       .library = true,
                                       .programFound = true}};
    }
    LocalizedRoot root([&](QWidget* parent) {
      return new GuideView(
          prefs, std::make_unique<SetupState>(prefs, SetupSources{}, [facts] { return facts; }), 1,
          [] {}, parent);
    });
    if (renderToPng(root, kSize, folder / "guide1_add.png")) ++written;
    prefs.update([enabled](Prefs::State& state) { state.imeEnabled = enabled; });
  }
  for (int step = 0; step <= 6; ++step) {
    LocalizedRoot root([&](QWidget* parent) {
      return new GuideView(
          prefs, std::make_unique<SetupState>(prefs), step, [] {}, parent);
    });
    if (renderToPng(root, kSize, folder / ("guide" + std::to_string(step) + ".png"))) ++written;
  }
  return written;
}

}  // namespace torvik::GuidePages
