#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <map>
#include <set>

#include "Foundation/ManualRunLoop.h"
#include "IMECore/L10n/L10n.h"
#include "MacApp/Guide/AddSourceSteps.h"
#include "MacApp/Guide/GuideSteps.h"
#include "MacApp/Guide/GuideView.h"
#include "MacApp/Guide/IssuesCard.h"
#include "MacApp/Import/ForeignImportSection.h"
#include "MacApp/Settings/Prefs.h"
#include "MacApp/Settings/Testing/PrefsHarness.h"
#include "MacIME/Panels/Tests/QtTestApp.h"
#include "TestSupport/TempFolder.h"

namespace torvik {
namespace {

namespace fs = std::filesystem;

TEST(GuideSteps, TheEnableStepFollowsTheInstallAndTheStatus) {
  using Action = GuideSteps::CheckRow::Action;
  struct Row {
    bool ok;
    Action action;
  };
  struct Case {
    const char* name;
    bool installed, enabled, selected;
    std::vector<Row> rows;
    bool pictures;
  };
  const Case cases[] = {
      {"not installed", false, false, false, {{false, Action::none}}, false},
      {"installed, not in the profile", true, false, false, {{false, Action::openSettings}}, true},
      {"enabled, not selected",
       true,
       true,
       false,
       {{true, Action::none}, {false, Action::selectIME}},
       false},
      {"enabled and selected",
       true,
       true,
       true,
       {{true, Action::none}, {true, Action::none}},
       false},
      {"listed while the files are gone",
       false,
       true,
       true,
       {{false, Action::none}, {true, Action::none}},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto step = GuideSteps::enableStep(c.installed, c.enabled, c.selected);
    ASSERT_EQ(step.rows.size(), c.rows.size());
    for (size_t i = 0; i < c.rows.size(); ++i) {
      EXPECT_EQ(step.rows[i].ok, c.rows[i].ok) << i;
      EXPECT_EQ(step.rows[i].action, c.rows[i].action) << i;
    }
    EXPECT_EQ(step.addSourcePictures, c.pictures);
  }
}

TEST(GuideSteps, TrialCountsOnlyCharactersOfTheMainHanBlock) {
  struct Case {
    const char* text;
    bool chinese;
  };
  const Case cases[] = {
      {"", false},           {"wozhengzaikaihui", false},
      {"abc我def", true},    {"\u4e00", true},   // both ends of the block count
      {"\u9fff", true},      {"\u3400", false},  // extension A alone
      {"\U00020000", false},                     // beyond U+9FFF
      {"，。！", false},     {"e\u0301我", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(GuideSteps::trialTypedChinese(c.text), c.chinese);
  }
}

TEST(GuideSteps, TicksPollExceptForStillImagesAndAnUnfinishedTrial) {
  struct Case {
    bool still, complete;
    int step;
    bool polls;
  };
  const Case cases[] = {
      {true, true, 0, false}, {true, false, 1, false}, {false, false, 4, false},
      {false, true, 4, true}, {false, false, 3, true}, {false, false, 6, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.still << c.complete << c.step);
    EXPECT_EQ(GuideSteps::pollsOnTick(c.still, c.complete, c.step), c.polls);
  }
}

TEST(GuideSteps, TheSetupIsCompleteOnlyOnceTheInputMethodRanAndReported) {
  struct Case {
    const char* name;
    GuideSteps::Progress progress;
    bool complete;
  };
  const Case cases[] = {
      {"not listed", {.installed = true, .fcitx5Running = true}, false},
      {"listed, files gone",
       {.enabled = true, .fcitx5Running = true, .screenCapture = true, .accessibility = true},
       false},
      {"fcitx5 not running",
       {.installed = true, .enabled = true, .screenCapture = true, .accessibility = true},
       false},
      {"running, the input method never reported",
       {.installed = true, .enabled = true, .fcitx5Running = true},
       false},
      {"running, one permission reported",
       {.installed = true, .enabled = true, .fcitx5Running = true, .screenCapture = true},
       false},
      {"running, a permission reported as missing",
       {.installed = true,
        .enabled = true,
        .fcitx5Running = true,
        .screenCapture = true,
        .accessibility = false},
       false},
      {"all",
       {.installed = true,
        .enabled = true,
        .fcitx5Running = true,
        .screenCapture = true,
        .accessibility = true},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GuideSteps::setupComplete(c.progress), c.complete);
  }
}

// A starting state of the machine, as the guide meets it.
struct StartingState {
  const char* name;
  bool installed, enabled, selected;
};
const StartingState kStates[] = {
    {"not-installed", false, false, false},
    {"installed", true, false, false},
    {"enabled", true, true, false},
    {"ready", true, true, true},
};

class GuideViewTest : public ::testing::Test, protected testing::PrefsHarness {
 protected:
  void enter(const StartingState& state) {
    facts_ = {};
    if (state.installed) {
      facts_.copies.push_back({.dataDir = "/usr/share",
                               .program = "/usr/bin/TorvikIME",
                               .inputMethodFile = true,
                               .library = true,
                               .programFound = true});
    }
    facts_.fcitx5Running = true;
    facts_.inputMethodProcesses = 1;
    // What the running input method writes (Linux has no such permissions to withhold).
    report(true);
    desktop->listed = state.enabled;
    desktop->current = state.selected ? "TorvikIME" : "keyboard-us";
    prefs->loadStatus();
  }

  // The input method's status report in the shared settings: written, or never made.
  void report(bool made) {
    for (const auto* key : {"status.screenCapture", "status.accessibility"}) {
      if (made) {
        ASSERT_TRUE(prefs->d().setBool(key, true));
      } else {
        static_cast<void>(prefs->d().remove(key));
      }
    }
  }

  std::unique_ptr<SetupState> makeSetup() {
    return std::make_unique<SetupState>(*prefs, SetupSources{}, [this] { return facts_; });
  }

  std::unique_ptr<GuideView> guide(std::optional<int> start) {
    auto view = std::make_unique<GuideView>(*prefs, makeSetup(), start, [this] { ++finished_; });
    view->setAttribute(Qt::WA_DontShowOnScreen);
    view->show();
    QCoreApplication::processEvents();
    return view;
  }

  static QImage picture(QWidget& view) {
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(view.palette().color(QPalette::Window));
    view.render(&image);
    return image;
  }

  static std::vector<std::string> buttons(QWidget& view) {
    std::vector<std::string> titles;
    for (auto* button : view.findChildren<QPushButton*>()) {
      if (button->isVisibleTo(&view)) titles.push_back(button->text().toStdString());
    }
    return titles;
  }
  static bool has(const std::vector<std::string>& list, std::string_view item) {
    return std::ranges::find(list, item) != list.end();
  }
  static bool shows(QWidget& view, std::string_view text) {
    for (auto* label : view.findChildren<QLabel*>()) {
      if (label->isVisibleTo(&view) &&
          label->text().toStdString().find(text) != std::string::npos) {
        return true;
      }
    }
    return false;
  }

  SetupFacts facts_;
  int finished_ = 0;
};

// Every step of every starting state drawn as a still image (into the build tree, to be looked
// at), with what each state must show.
TEST_F(GuideViewTest, EveryStepOfEveryStartingStateIsDrawn) {
  for (const auto& state : kStates) {
    SCOPED_TRACE(state.name);
    enter(state);
    const fs::path folder = fs::path(TORVIK_GUIDE_RENDERS) / state.name;
    fs::create_directories(folder);
    for (int step = 0; step < GuideSteps::kStepCount; ++step) {
      SCOPED_TRACE(step);
      auto view = guide(step);
      EXPECT_FALSE(view->showsCompleted()) << "a still image never shows the completed view";
      const QImage image = picture(*view);
      EXPECT_EQ(image.size(), QSize(640, 520));
      EXPECT_TRUE(
          image.save(QString::fromStdString(folder / ("guide" + std::to_string(step) + ".png"))));
      const auto titles = buttons(*view);
      EXPECT_EQ(has(titles, "上一步"), step > 0);
      EXPECT_EQ(has(titles, "开始使用"), step == 6);
      EXPECT_EQ(has(titles, "下一步"), step < 6);
      if (step == 1) {
        const auto pictures = view->findChildren<AddSourceSteps*>();
        EXPECT_EQ(pictures.size(), state.installed && !state.enabled ? 1 : 0);
        for (auto* steps : pictures) EXPECT_EQ(steps->markedTargets().size(), 3);
        EXPECT_EQ(has(titles, "打开键盘设置"), state.installed && !state.enabled);
        EXPECT_EQ(has(titles, "切换到 Zefra"), state.enabled && !state.selected);
        EXPECT_EQ(shows(*view, "还没找到输入法"), !state.installed);
      }
      if (step == 2 || step == 3) {
        EXPECT_TRUE(shows(*view, "（已完成）"));
      }
      if (step == 4) {
        // fcitx5 runs here: switching can work once the input method is in its profile.
        EXPECT_EQ(has(titles, "切换到 Zefra"), state.enabled && !state.selected);
        EXPECT_EQ(shows(*view, "现在还切换不了"), !state.enabled);
      }
      if (step == 6) {
        EXPECT_EQ(shows(*view, "全部设置好了"), state.selected);
        EXPECT_EQ(shows(*view, "基本设置完成"), !state.selected);
      }
    }
  }
}

TEST_F(GuideViewTest, TheCompletedViewTakesOverOnlyWithoutAStartStep) {
  enter(kStates[3]);
  auto live = guide(std::nullopt);
  EXPECT_TRUE(live->showsCompleted());
  live->tick();
  EXPECT_EQ(channel->commandNames().back(), "status");

  // The input method leaves the profile: the steps come back at the next tick.
  desktop->listed = false;
  live->tick();
  EXPECT_FALSE(live->showsCompleted());

  const size_t sent = channel->posted.size();
  auto still = guide(2);
  still->tick();
  EXPECT_FALSE(still->showsCompleted());
  EXPECT_EQ(channel->posted.size(), sent) << "a still image never asks for the status";
}

TEST_F(GuideViewTest, TheGuideIsNotCompletedWhileFcitx5OrTheInputMethodHasNotRun) {
  enter(kStates[3]);
  facts_.fcitx5Running = false;
  auto view = guide(std::nullopt);
  EXPECT_FALSE(view->showsCompleted()) << "fcitx5 not running";
  // The steps stay reachable: the switch and the trial come after the enable step.
  EXPECT_TRUE(shows(*view, "欢迎使用"));

  facts_.fcitx5Running = true;
  report(false);
  prefs->loadStatus();
  view->tick();
  EXPECT_FALSE(view->showsCompleted()) << "the input method never reported";

  // Its first report arrives as the event "status" does: the model reloads and the guide follows.
  report(true);
  prefs->loadStatus();
  EXPECT_TRUE(view->showsCompleted());
}

// The Name an fcitx5 input-method file gives for `locale`, chosen as fcitx5 chooses it: the entry
// for the locale without its encoding ("zh_TW"), else for its language ("zh"), else the plain one.
std::string fcitx5NameFor(const fs::path& file, std::string_view locale) {
  std::ifstream in(file);
  std::map<std::string, std::string> names;
  std::string section;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with('[')) section = line;
    if (section != "[InputMethod]" || !line.starts_with("Name")) continue;
    const size_t equals = line.find('=');
    if (equals != std::string::npos) names[line.substr(0, equals)] = line.substr(equals + 1);
  }
  const std::string bare(locale.substr(0, locale.find_first_of(".@")));
  for (const auto& key : {"Name[" + bare + "]", "Name[" + bare.substr(0, bare.find('_')) + "]"}) {
    if (names.contains(key)) return names[key];
  }
  return names["Name"];
}

// What a text puts in its first quotation marks (「」, “”, « »).
std::string quotedName(std::string_view text) {
  const std::pair<std::string_view, std::string_view> marks[] = {
      {"「", "」"}, {"“", "”"}, {"«", "»"}};
  for (const auto& [open, close] : marks) {
    const size_t start = text.find(open);
    if (start == std::string_view::npos) continue;
    const size_t end = text.find(close, start);
    if (end == std::string_view::npos) continue;
    std::string_view inside = text.substr(start + open.size(), end - start - open.size());
    while (inside.starts_with(' ')) inside.remove_prefix(1);
    while (inside.ends_with(' ')) inside.remove_suffix(1);
    return std::string(inside);
  }
  return {};
}

TEST_F(GuideViewTest, EverySwitchTextNamesWhatFcitx5ShowsInThatLanguage) {
  L10n::setResourceBundle(fs::path(TORVIK_SOURCE_RESOURCES));
  enter(kStates[2]);
  struct Case {
    const char* locale;  // the desktop's, which fcitx5 picks the name for
    const char* language;
  };
  const Case cases[] = {
      {"zh_CN.UTF-8", "zh-Hans"}, {"zh_SG.UTF-8", "zh-Hans"}, {"zh_TW.UTF-8", "zh-Hant"},
      {"zh_HK.UTF-8", "zh-Hant"}, {"en_US.UTF-8", "en"},      {"en_GB.UTF-8", "en"},
      {"ja_JP.UTF-8", "ja"},      {"ko_KR.UTF-8", "ko"},      {"es_ES.UTF-8", "es"},
      {"fr_FR.UTF-8", "fr"},
  };
  std::set<std::string> covered;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    // The interface language the app follows on that desktop until the user picks another.
    ASSERT_EQ(L10n::resolveCode("", L10n::preferredLanguages({.lang = c.locale})), c.language);
    covered.insert(c.language);
    L10n::setLanguage(c.language);
    const std::string shown = fcitx5NameFor(TORVIK_INPUT_METHOD_FILE, c.locale);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(GuideSteps::fcitx5Name(), shown) << "the add-source pictures and captions";

    const auto enable = GuideSteps::enableStep(true, true, false);
    ASSERT_EQ(enable.rows.size(), 2u);
    std::vector<std::string> texts = {enable.rows[1].detail};
    for (const auto& issue : makeSetup()->issues()) {
      if (issue.id == "select") texts.push_back(issue.detail);
    }
    ASSERT_EQ(texts.size(), 2u);
    for (const auto& text : texts) EXPECT_EQ(quotedName(text), shown) << text;
  }
  for (const auto& language : L10n::supported)
    EXPECT_TRUE(covered.contains(std::string(language.code)));
}

TEST_F(GuideViewTest, RepairsThatCouldNotBeDoneSaySo) {
  const auto press = [](QWidget& view, const QString& title) {
    for (auto* button : view.findChildren<QPushButton*>()) {
      if (button->text() == title && button->isVisibleTo(&view)) {
        button->click();
        return true;
      }
    }
    return false;
  };
  const std::string noTool = SetupState::settingsFailedNote();
  const std::string noSwitch = SetupState::switchFailedNote();

  enter(kStates[1]);
  desktop->canOpen = false;
  auto enable = guide(1);
  EXPECT_FALSE(shows(*enable, noTool));
  ASSERT_TRUE(press(*enable, QStringLiteral("打开键盘设置")));
  EXPECT_EQ(desktop->opened, std::vector<std::string>{"keyboard"});
  EXPECT_TRUE(shows(*enable, noTool));
  fs::create_directories(TORVIK_GUIDE_RENDERS);
  picture(*enable).save(
      QString::fromStdString(fs::path(TORVIK_GUIDE_RENDERS) / "guide1-no-tool.png"));

  enter(kStates[2]);
  desktop->canSelect = false;
  for (const int step : {1, GuideSteps::kTrialStep}) {
    SCOPED_TRACE(step);
    auto view = guide(step);
    EXPECT_FALSE(shows(*view, noSwitch));
    ASSERT_TRUE(press(*view, QStringLiteral("切换到 Zefra")));
    EXPECT_TRUE(shows(*view, noSwitch));
  }
  EXPECT_EQ(desktop->selected.size(), 2u);

  // Without fcitx5 the request would go nowhere: the trial step says what comes first instead.
  facts_.fcitx5Running = false;
  auto trial = guide(GuideSteps::kTrialStep);
  EXPECT_FALSE(has(buttons(*trial), "切换到 Zefra"));
  EXPECT_TRUE(shows(*trial, "现在还切换不了"));

  // The card's row says it too.
  facts_.fcitx5Running = true;
  desktop->listed = false;
  prefs->loadStatus();
  IssuesCard card(*prefs, makeSetup(), [] {});
  card.setAttribute(Qt::WA_DontShowOnScreen);
  card.resize(700, 400);
  card.show();
  ASSERT_EQ(card.shownIds(), std::vector<std::string>{"enable"});
  EXPECT_FALSE(shows(card, noTool));
  ASSERT_TRUE(press(card, QStringLiteral("打开键盘设置")));
  EXPECT_TRUE(shows(card, noTool));
  picture(card).save(QString::fromStdString(fs::path(TORVIK_GUIDE_RENDERS) / "card-no-tool.png"));
  // The same row, still listed, once the tool opens: the note no longer stands.
  desktop->canOpen = true;
  ASSERT_TRUE(press(card, QStringLiteral("打开键盘设置")));
  EXPECT_FALSE(shows(card, noTool));
}

TEST_F(GuideViewTest, TheImportStepKeepsItsScanAndChoiceWhileTheStatusChanges) {
  const ImportedWord nihao{"你好", {"ni", "hao"}, 2, 1'700'000'000};
  const ImportedWord zhongguo{"中国", {"zhong", "guo"}, 2, 1'700'000'000};
  const ForeignImportBridge::ScanResult found = {{ForeignIMESource::weType, {nihao, zhongguo}},
                                                 {ForeignIMESource::applePinyin, {nihao}}};
  const auto background = loop.makeQueue("scan");
  const auto main = loop.makeQueue("main");
  int sections = 0;
  int scans = 0;
  // As the app's own factory: every section over a model of its own.
  GuideView::setImportSectionFactory([&](Prefs& prefs, QWidget* parent) {
    ++sections;
    auto model = ForeignImportModel::make({
        .scan =
            [&](const fs::path&) {
              ++scans;
              return found;
            },
        .handOff = [](std::span<const ImportedWord>) { return true; },
        .count = [](std::string_view) {},
        .background = background.get(),
        .main = main.get(),
    });
    return new ForeignImportSection(prefs, true, std::move(model), "/copied", parent);
  });
  struct Restore {
    ~Restore() { GuideView::setImportSectionFactory(nullptr); }
  } restore;
  const auto settle = [&] {
    loop.runUntilIdle();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  };
  const auto toggle = [](QWidget& view, std::string_view prefix) -> QCheckBox* {
    for (auto* box : view.findChildren<QCheckBox*>()) {
      if (box->text().toStdString().starts_with(prefix)) return box;
    }
    return nullptr;
  };

  enter(kStates[1]);
  auto view = guide(std::nullopt);
  for (auto* button : view->findChildren<QPushButton*>()) {
    if (!button->isDefault()) continue;
    for (int i = 0; i < 5; ++i) button->click();
    break;
  }
  ASSERT_EQ(view->step(), 5);
  settle();
  ASSERT_EQ(sections, 1);
  ASSERT_EQ(scans, 1);
  ASSERT_NE(toggle(*view, "微信输入法"), nullptr);
  toggle(*view, "微信输入法")->setChecked(false);
  settle();
  ASSERT_TRUE(has(buttons(*view), "导入 1 个词"));

  // What the step does not show changes underneath it: the user switches input method (as the
  // import's own note asks), and a tick finds fcitx5 gone.
  prefs->update([](Prefs::State& state) { state.imeSelected = !state.imeSelected; });
  settle();
  facts_.fcitx5Running = false;
  view->tick();
  settle();
  EXPECT_EQ(sections, 1);
  EXPECT_EQ(scans, 1) << "a finished scan is not run again";
  ASSERT_NE(toggle(*view, "微信输入法"), nullptr);
  EXPECT_FALSE(toggle(*view, "微信输入法")->isChecked());
  EXPECT_TRUE(toggle(*view, "系统简体拼音")->isChecked());
  EXPECT_TRUE(has(buttons(*view), "导入 1 个词")) << "the declined source is not handed over";
}

TEST_F(GuideViewTest, TheTrialKeepsItsTextAndSaysWhenChineseArrived) {
  enter(kStates[1]);
  auto view = guide(std::nullopt);
  auto* forward = [&] {
    for (auto* button : view->findChildren<QPushButton*>()) {
      if (button->isDefault()) return button;
    }
    return static_cast<QPushButton*>(nullptr);
  }();
  ASSERT_NE(forward, nullptr);
  for (int i = 0; i < GuideSteps::kTrialStep; ++i) forward->click();
  ASSERT_EQ(view->step(), GuideSteps::kTrialStep);

  const size_t sent = channel->posted.size();
  view->tick();
  EXPECT_EQ(channel->posted.size(), sent) << "no polling while the user tries an unfinished setup";

  view->trialEditor()->setPlainText(QStringLiteral("wozhengzaikaihui"));
  EXPECT_FALSE(shows(*view, "打出中文了"));
  view->trialEditor()->setPlainText(QStringLiteral("wo我"));
  EXPECT_TRUE(shows(*view, "打出中文了"));
  forward->click();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  for (auto* button : view->findChildren<QPushButton*>()) {
    if (button->text() == QStringLiteral("上一步")) button->click();
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(view->trialEditor()->toPlainText(), QStringLiteral("wo我"));
  EXPECT_TRUE(shows(*view, "打出中文了"));
}

TEST_F(GuideViewTest, ReturnGoesForwardExceptInTheTrialField) {
  enter(kStates[1]);
  auto view = guide(std::nullopt);
  // Shortcuts work only in the active window.
  QApplication::setActiveWindow(view.get());
  view->setFocus();
  QTest::keyClick(view.get(), Qt::Key_Return);
  EXPECT_EQ(view->step(), 1);
  for (int i = 1; i < GuideSteps::kTrialStep; ++i) QTest::keyClick(view.get(), Qt::Key_Enter);
  ASSERT_EQ(view->step(), GuideSteps::kTrialStep);
  view->trialEditor()->setFocus();
  QTest::keyClicks(view->trialEditor(), QStringLiteral("ab"));
  QTest::keyClick(view->trialEditor(), Qt::Key_Return);
  EXPECT_EQ(view->step(), GuideSteps::kTrialStep);
  EXPECT_EQ(view->trialEditor()->toPlainText(), QStringLiteral("ab\n"));
}

TEST_F(GuideViewTest, TheCardTicksWithItsOwnersTimer) {
  enter(kStates[2]);
  QTimer homeTimer;
  IssuesCard card(
      *prefs, makeSetup(), [] {}, &homeTimer);
  EXPECT_EQ(card.shownIds(), std::vector<std::string>{"select"});
  desktop->current = "TorvikIME";
  homeTimer.start(0);
  QCoreApplication::processEvents();
  homeTimer.stop();
  EXPECT_EQ(card.shownIds(), std::vector<std::string>{});
}

TEST_F(GuideViewTest, LeavingIsAlwaysTheCallersAction) {
  enter(kStates[0]);
  auto view = guide(6);
  for (auto* button : view->findChildren<QPushButton*>()) {
    if (button->text() == QStringLiteral("开始使用") ||
        button->text() == QStringLiteral("以后再说")) {
      button->click();
    }
  }
  EXPECT_EQ(finished_, 2);
  EXPECT_EQ(view->step(), 6);
}

TEST_F(GuideViewTest, TheCardListsTheProblemsAndFollowsTheStatus) {
  enter(kStates[2]);
  int opened = 0;
  IssuesCard card(*prefs, makeSetup(), [&] { ++opened; });
  card.setAttribute(Qt::WA_DontShowOnScreen);
  card.resize(700, 400);
  card.show();
  EXPECT_EQ(card.shownIds(), std::vector<std::string>{"select"});
  EXPECT_TRUE(shows(card, "发现 1 个问题"));
  fs::create_directories(TORVIK_GUIDE_RENDERS);
  picture(card).save(QString::fromStdString(fs::path(TORVIK_GUIDE_RENDERS) / "card-select.png"));

  // The user switched by hand: the next tick drops the row with no other action.
  desktop->current = "TorvikIME";
  card.tick();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(card.shownIds(), std::vector<std::string>{});
  EXPECT_TRUE(shows(card, "一切就绪，可以开始用了"));
  picture(card).save(QString::fromStdString(fs::path(TORVIK_GUIDE_RENDERS) / "card-ready.png"));

  facts_.copies.clear();
  card.tick();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(card.shownIds(), std::vector<std::string>{"install"});
  for (auto* button : card.findChildren<QPushButton*>()) {
    if (button->text() == QStringLiteral("使用引导")) button->click();
  }
  EXPECT_EQ(opened, 1);
}

}  // namespace
}  // namespace torvik
