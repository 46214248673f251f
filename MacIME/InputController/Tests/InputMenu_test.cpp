#include "MacIME/InputController/InputMenu.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QMenu>
#include <QMouseEvent>
#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "Events/InputActivity.h"
#include "IMECore/L10n/L10n.h"
#include "IMECore/Languages/LangCode.h"
#include "MacIME/InputController/ControllerSeams.h"
#include "MacIME/Panels/FocusKeepingMenu.h"
#include "MacIME/InputController/InputMenuTray.h"
#include "MacIME/InputController/InputMode.h"
#include "MacIME/InputController/MenuSeams.h"
#include "MacIME/InputController/Tests/ControllerFixture.h"
#include "MacIME/InputController/TranslateTargetMenu.h"
#include "MacIME/MacServices/CompanionApp.h"
#include "MacIME/MacServices/CustomPhrases.h"
#include "MacIME/MacServices/KeyNames.h"
#include "MacIME/Panels/CandidateModel.h"

namespace torvik::test {
namespace {

using imk::MenuItem;

// What the menu asked of the desktop and of the features beside it, in order.
struct Calls {
  std::vector<std::string> log;
  void add(std::string call) { log.push_back(std::move(call)); }
};

class FakeDesktop final : public DesktopServices {
 public:
  explicit FakeDesktop(Calls& calls) : calls_(calls) {}
  void openWithDefaultApplication(const std::filesystem::path& file) override {
    calls_.add("open " + file.filename().string());
  }
  bool launchApplication(const std::filesystem::path& path,
                         const std::vector<std::string>& arguments) override {
    calls_.add("launch " + path.filename().string() + " " + std::to_string(arguments.size()));
    return true;
  }
  void runAlert(Alert alert, AlertDone done) override {
    alerts.push_back(alert);
    done(answer);
  }
  bool accessibilityTrusted() const override { return trusted; }
  void requestAccessibility() override { calls_.add("requestAccessibility"); }
  bool screenCaptureAllowed() const override { return captureAllowed; }
  void requestScreenCapture() override { calls_.add("requestScreenCapture"); }

  bool trusted = true;
  bool captureAllowed = true;
  int answer = 0;
  std::vector<Alert> alerts;

 private:
  Calls& calls_;
};

class FakeFiles final : public ReplyUserFiles {
 public:
  FakeFiles(Calls& calls, std::filesystem::path folder)
      : calls_(calls), folder_(std::move(folder)) {}
  bool available() const override { return true; }
  void reloadReplyPrompt() override { calls_.add("reloadPrompt"); }
  bool replyPromptIsCustom() const override { return custom; }
  void resetReplyPrompt() override { calls_.add("resetPrompt"); }
  std::filesystem::path replyPromptFile() const override { return folder_ / "reply_prompt.txt"; }
  void loadMessages() override { calls_.add("loadMessages"); }
  void saveMessages() override { calls_.add("saveMessages"); }
  int64_t messageCount() const override { return 12; }
  void clearMessages() override { calls_.add("clearMessages"); }
  std::filesystem::path messagesFile() const override { return folder_ / "my_messages.txt"; }
  void analyzeStyle(std::function<void(std::string)> completion) override {
    calls_.add("analyzeStyle");
    analysis = std::move(completion);
  }
  void clearStyle() override { calls_.add("clearStyle"); }
  std::filesystem::path styleFile() const override { return folder_ / "my_style.md"; }

  bool custom = false;
  std::function<void(std::string)> analysis;

 private:
  Calls& calls_;
  std::filesystem::path folder_;
};

class FakeScreenshots final : public ScreenshotFeatures {
 public:
  explicit FakeScreenshots(Calls& calls) : calls_(calls) {}
  bool available() const override { return true; }
  void screenshotTranslate(bool wholeImage) override {
    calls_.add(wholeImage ? "capture image" : "capture region");
  }
  void updateBall() override { calls_.add("updateBall"); }
  void updateScreenshotWatch() override { calls_.add("updateScreenshotWatch"); }

 private:
  Calls& calls_;
};

class FakeFeatures final : public InTextFeatures {
 public:
  explicit FakeFeatures(Calls& calls) : calls_(calls) {}
  bool offersTranslation() const override { return true; }
  bool offersReply() const override { return true; }
  void setSentenceTranslation(TorvikInputController& controller, bool on) override {
    calls_.add(on ? "translation on" : "translation off");
    InTextFeatures::setSentenceTranslation(controller, on);
  }
  void openReply(TorvikInputController&) override { calls_.add("openReply"); }
  void hideBubble() override { calls_.add("hideBubble"); }
  bool bubbleShownForChatBox() const override { return chatBoxBubble; }
  void openStyleFile() override { calls_.add("openStyleFile"); }

  bool chatBoxBubble = false;

 private:
  Calls& calls_;
};

class FakeSpeech final : public SpeechAndTranslation {
 public:
  bool canSpeak() const override { return true; }
};

class FakeSelection final : public SelectionFeatures {
 public:
  bool available() const override { return true; }
};

class FakeUpdates final : public UpdateNotices {
 public:
  explicit FakeUpdates(Calls& calls) : calls_(calls) {}
  std::optional<std::string> availableVersion() const override { return version; }
  void openUpdater() override { calls_.add("openUpdater"); }

  std::optional<std::string> version;

 private:
  Calls& calls_;
};

// Every setting the menu writes, removed after each test.
constexpr const char* kMenuKeys[] = {"learningMode",
                                     "glossBelow",
                                     "calcOnEquals",
                                     "replyAutoFill",
                                     "traditional",
                                     "rememberMyMessages",
                                     "speakWordOnCommit",
                                     "autoSpeak",
                                     "wubi",
                                     "sentenceTranslation",
                                     "screenshotBall",
                                     "screenshotBar",
                                     "selectionTranslate",
                                     "replyBubble",
                                     "replyBubbleInChat",
                                     "fuzzy",
                                     "englishFontLevel",
                                     "pageSize",
                                     "uiLanguage",
                                     "replyContextMode",
                                     "replyEffort",
                                     "nativeLanguage",
                                     "learningLanguage",
                                     "commandKey",
                                     "inputLayout",
                                     "shuangpinScheme"};

class InputMenuTest : public ControllerTest {
 protected:
  InputMenuTest() {
    // Titles in their source text, whatever the machine's language.
    L10n::resetForTesting();
    L10n::setPreferredLanguagesForTesting(std::vector<std::string>{"zh-Hans"});
    L10n::setResourceBundle(std::nullopt);
    DesktopServices::setShared(desktop_);
    ReplyUserFiles::setShared(files_);
    ScreenshotFeatures::setShared(screenshots_);
    InTextFeatures::setShared(features_);
    UpdateNotices::setShared(updates_);
    SpeechAndTranslation::setShared(std::make_shared<FakeSpeech>());
    SelectionFeatures::setShared(std::make_shared<FakeSelection>());
    activate();
  }
  ~InputMenuTest() override {
    DesktopServices::setShared(nullptr);
    ReplyUserFiles::setShared(nullptr);
    ScreenshotFeatures::setShared(nullptr);
    InTextFeatures::setShared(nullptr);
    UpdateNotices::setShared(nullptr);
    SpeechAndTranslation::setShared(nullptr);
    SelectionFeatures::setShared(nullptr);
    CompanionApp::setPath({});
    for (const char* key : kMenuKeys) (void)settings().remove(key);
    L10n::resetForTesting();
  }

  [[nodiscard]] std::vector<MenuItem> menu() { return controller().menu(); }
  // The item as the current menu shows it.
  [[nodiscard]] MenuItem item(std::string_view id) {
    const auto items = menu();
    const MenuItem* found = imk::findMenuItem(items, id);
    if (!found) {
      ADD_FAILURE() << "no item " << id;
      return {};
    }
    return *found;
  }
  // Chooses the item as a presenter would.
  void choose(std::string_view id) {
    const auto chosen = item(id);
    ASSERT_TRUE(chosen.isChoosable()) << id;
    controller().performMenuAction(chosen);
  }
  // An item of the menu with another tag or represented object, as a hand-made sender.
  void chooseWith(std::string_view id, std::function<void(MenuItem&)> change) {
    auto chosen = item(id);
    change(chosen);
    controller().performMenuAction(chosen);
  }

  Calls calls_;
  std::shared_ptr<FakeDesktop> desktop_ = std::make_shared<FakeDesktop>(calls_);
  std::shared_ptr<FakeFiles> files_ = std::make_shared<FakeFiles>(calls_, host_.support());
  std::shared_ptr<FakeScreenshots> screenshots_ = std::make_shared<FakeScreenshots>(calls_);
  std::shared_ptr<FakeFeatures> features_ = std::make_shared<FakeFeatures>(calls_);
  std::shared_ptr<FakeUpdates> updates_ = std::make_shared<FakeUpdates>(calls_);
};

std::vector<std::string> idsOf(const std::vector<MenuItem>& items, bool withSeparators) {
  std::vector<std::string> ids;
  for (const auto& item : items) {
    if (withSeparators || !item.separator) ids.push_back(item.separator ? "-" : item.id);
  }
  return ids;
}

std::set<std::string> checkedIn(const MenuItem& parent) {
  std::set<std::string> ids;
  for (const auto& item : parent.submenu) {
    if (item.checked) ids.insert(item.id);
  }
  return ids;
}

// ---- Building ---------------------------------------------------------------------------------

TEST_F(InputMenuTest, TheMenuIsGroupedSoItsTopLevelStaysShort) {
  // Every feature present but the companion app.
  const std::vector<std::string> top = {
      "inputMode",     "candidates", "translation", "-", "openReplyFromMenu",
      "replySettings", "capture",    "messages",    "-", "editCustomPhrases",
      "uiLanguage",    "shortcuts"};
  EXPECT_EQ(idsOf(menu(), true), top);
  const std::map<std::string, std::vector<std::string>> submenus = {
      {"candidates",
       {"toggleLearning", "toggleGlossBelow", "englishFontSize", "-", "setPageSize.5",
        "setPageSize.7", "setPageSize.9", "-", "toggleFuzzy", "toggleTraditional", "toggleCalc"}},
      {"translation", {"toggleSentenceTranslation", "toggleSpeakWord", "toggleSpeak"}},
      {"capture",
       {"screenshotTranslate", "toggleScreenshotBall", "toggleScreenshotBar",
        "toggleSelectionTranslate"}},
      {"messages",
       {"toggleRememberMessages", "openStyle", "openMyMessages", "reanalyzeStyle",
        "clearMyMessages"}},
  };
  for (const auto& [id, ids] : submenus) {
    SCOPED_TRACE(id);
    EXPECT_EQ(idsOf(item(id).submenu, true), ids);
  }

  updates_->version = "2.4.1";
  const auto withUpdate = menu();
  ASSERT_EQ(idsOf(withUpdate, true).size(), top.size() + 2);
  EXPECT_EQ(withUpdate[0].title, "更新到 2.4.1…");
  EXPECT_EQ(withUpdate[0].action, "openUpdater");
  EXPECT_TRUE(withUpdate[1].separator);
  EXPECT_EQ(withUpdate[2].id, "inputMode");
  controller().performMenuAction(withUpdate[0]);
  EXPECT_EQ(calls_.log.back(), "openUpdater");

  // Building reloads the reply prompt file and changes nothing else.
  EXPECT_EQ(calls_.log.front(), "reloadPrompt");

  const auto shortcuts = item("shortcuts");
  ASSERT_EQ(shortcuts.submenu.size(), 5u);
  EXPECT_EQ(shortcuts.submenu[0].title, "Shift / Caps Lock 切中英");
  for (const auto& shortcut : shortcuts.submenu) EXPECT_FALSE(shortcut.showsEnabled());
}

TEST_F(InputMenuTest, ItemsOfFeaturesMissingFromTheBuildAreNotShown) {
  using Features = InputMenu::Features;
  struct Case {
    const char* name;
    Features features;
    std::vector<std::string> top;
    std::vector<std::string> inSubmenus;  // of translation and capture
  };
  const Case cases[] = {
      {"none",
       {},
       {"inputMode", "candidates", "-", "editCustomPhrases", "uiLanguage", "shortcuts"},
       {}},
      {"translation",
       {.translation = true},
       {"inputMode", "candidates", "translation", "-", "editCustomPhrases", "uiLanguage",
        "shortcuts"},
       {"toggleSentenceTranslation"}},
      {"speech",
       {.speech = true},
       {"inputMode", "candidates", "translation", "-", "editCustomPhrases", "uiLanguage",
        "shortcuts"},
       {"toggleSpeakWord", "toggleSpeak"}},
      {"reply",
       {.reply = true},
       {"inputMode", "candidates", "-", "openReplyFromMenu", "replySettings", "-",
        "editCustomPhrases", "uiLanguage", "shortcuts"},
       {}},
      {"screenshot",
       {.screenshot = true},
       {"inputMode", "candidates", "-", "capture", "-", "editCustomPhrases", "uiLanguage",
        "shortcuts"},
       {"screenshotTranslate", "toggleScreenshotBall", "toggleScreenshotBar"}},
      {"selection translation",
       {.selectionTranslation = true},
       {"inputMode", "candidates", "-", "capture", "-", "editCustomPhrases", "uiLanguage",
        "shortcuts"},
       {"toggleSelectionTranslate"}},
      {"message log",
       {.messageLog = true},
       {"inputMode", "candidates", "-", "messages", "-", "editCustomPhrases", "uiLanguage",
        "shortcuts"},
       {}},
      {"companion app",
       {.companionApp = true},
       {"inputMode", "candidates", "-", "editCustomPhrases", "uiLanguage", "openSettingsApp",
        "shortcuts"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InputMenu::Facts facts;
    facts.features = c.features;
    const auto built = InputMenu::build(MacSettings::shared(), facts);
    EXPECT_EQ(idsOf(built, true), c.top);
    std::vector<std::string> inner;
    for (const char* group : {"translation", "capture"}) {
      if (const auto* found = imk::findMenuItem(built, group)) {
        for (auto& id : idsOf(found->submenu, false)) inner.push_back(id);
      }
    }
    EXPECT_EQ(inner, c.inSubmenus);
    // The English of a lone Command tap is part of the translation.
    const auto* shortcuts = imk::findMenuItem(built, "shortcuts");
    ASSERT_NE(shortcuts, nullptr);
    EXPECT_EQ(shortcuts->submenu.size(), c.features.translation ? 5u : 4u);
  }

  // The controller asks the features' seams: the inert defaults have none of them.
  InTextFeatures::setShared(nullptr);
  ReplyUserFiles::setShared(nullptr);
  ScreenshotFeatures::setShared(nullptr);
  SpeechAndTranslation::setShared(nullptr);
  SelectionFeatures::setShared(nullptr);
  EXPECT_EQ(idsOf(menu(), true), cases[0].top);
}

// Every title of the menu, submenus included.
void collectTitles(const std::vector<MenuItem>& items, std::vector<std::string>& titles) {
  for (const auto& entry : items) {
    titles.push_back(entry.title);
    collectTitles(entry.submenu, titles);
  }
}

TEST_F(InputMenuTest, KeysAreNamedAsThePCKeyboardPrintsThemAfterTheCommandKeySetting) {
  struct Case {
    std::optional<std::string> commandKey;
    const char* command;
  } cases[] = {{std::nullopt, "Super"},
               {"super", "Super"},
               {"alt", "Alt"},
               {"ALT", "Super"},
               {"option", "Super"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.commandKey.value_or("(absent)"));
    if (c.commandKey) {
      setSetting("commandKey", *c.commandKey);
    } else {
      (void)settings().remove("commandKey");
    }
    const std::string command = c.command;
    const std::string option = command == "Alt" ? "Super" : "Alt";
    EXPECT_EQ(item("toggleSentenceTranslation").title, "上屏后整句翻译（Ctrl+Shift+T）");
    EXPECT_EQ(item("openReplyFromMenu").title, "帮我回复（Ctrl+Shift+R）");
    // Option and Command are Alt and Super either way; the desktop writes Alt first.
    EXPECT_EQ(item("screenshotTranslate").title, "截图翻译（Alt+Super+T）");
    EXPECT_EQ(item("shortcut.4").title, "单按 " + command + " 上屏英文");
    EXPECT_EQ(item("shortcut.5").title, command + "+Backspace 删除选错的记忆");
    std::vector<std::string> titles;
    collectTitles(menu(), titles);
    for (const auto& title : titles) {
      for (const char* glyph : {"⌘", "⌥", "⌃", "⇧", "⌫"}) {
        EXPECT_EQ(title.find(glyph), std::string::npos) << title;
      }
    }
    EXPECT_EQ(KeyNames::name(KeyNames::Key::option, settings()), option);
  }
}

TEST_F(InputMenuTest, EveryInputModeIsOfferedAndChoosingOneSwitchesTheSessionAndStaysStored) {
  const std::vector<std::string> ids = {"setInputMode.pinyin",
                                        "-",
                                        "setInputMode.shuangpin.sogou",
                                        "setInputMode.shuangpin.microsoft",
                                        "setInputMode.shuangpin.xiaohe",
                                        "setInputMode.shuangpin.ziranma",
                                        "setInputMode.shuangpin.pinyinjiajia",
                                        "setInputMode.shuangpin.ziguang",
                                        "setInputMode.shuangpin.abc",
                                        "-",
                                        "setInputMode.pinyin9",
                                        "setInputMode.wubi"};
  EXPECT_EQ(idsOf(item("inputMode").submenu, true), ids);
  EXPECT_EQ(item("setInputMode.pinyin").title, "全拼");
  EXPECT_EQ(item("setInputMode.shuangpin.xiaohe").title, "小鹤双拼");
  EXPECT_EQ(item("setInputMode.pinyin9").title, "九键");
  EXPECT_EQ(item("setInputMode.wubi").title, "五笔86");
  EXPECT_EQ(checkedIn(item("inputMode")), std::set<std::string>{"setInputMode.pinyin"});

  for (const auto& mode : InputMode::all()) {
    SCOPED_TRACE(mode.rawValue());
    const std::string id = "setInputMode." + mode.rawValue();
    choose(id);
    EXPECT_EQ(InputMode::stored(settings()), mode);
    EXPECT_EQ(InputMode::of(session()), mode);
    EXPECT_EQ(session().wubi(), mode.kind == InputMode::Kind::wubi);
    EXPECT_EQ(session().layout() == InputSession::Layout::pinyin9,
              mode.kind == InputMode::Kind::nineKey);
    EXPECT_EQ(session().shuangpin(), mode.scheme);
    EXPECT_EQ(checkedIn(item("inputMode")), std::set<std::string>{id});
  }
  // Wubi is also the companion app's "wubi" switch.
  EXPECT_TRUE(settings().boolean("wubi"));
  choose("setInputMode.pinyin");
  EXPECT_FALSE(settings().boolean("wubi"));

  // Another field takes the stored mode when it is focused.
  choose("setInputMode.shuangpin.ziguang");
  auto other = std::make_shared<imk::FakeTextClient>("com.example.other");
  const auto otherId = *server_->openSession(other);
  server_->activate(otherId);
  auto& otherController = static_cast<TorvikInputController&>(*server_->controller(otherId));
  EXPECT_EQ(InputMode::of(*otherController.session()),
            InputMode::shuangpin(ShuangpinScheme::ziguang));
  server_->closeSession(otherId);

  // A sender whose choice names no mode changes nothing.
  chooseWith("setInputMode.pinyin", [](MenuItem& sender) { sender.representedObject = "dvorak"; });
  EXPECT_EQ(InputMode::stored(settings()), InputMode::shuangpin(ShuangpinScheme::ziguang));
}

TEST_F(InputMenuTest, LanguageNamesInTitlesFollowTheLearningPair) {
  struct Case {
    const char* native;
    const char* learning;
    LangCode gloss;
    LangCode spoken;
  } cases[] = {{"zh", "en", LangCode::en, LangCode::en}, {"en", "zh", LangCode::en, LangCode::zh}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.native);
    setSetting("nativeLanguage", std::string(c.native));
    setSetting("learningLanguage", std::string(c.learning));
    const std::string gloss = c.gloss.displayName();
    const std::string spoken = c.spoken.displayName();
    EXPECT_EQ(item("toggleLearning").title, "候选词显示" + gloss);
    EXPECT_EQ(item("toggleGlossBelow").title, gloss + "显示在中文下方");
    EXPECT_EQ(item("englishFontSize").title, gloss + "字号");
    EXPECT_EQ(item("toggleSpeakWord").title, "词上屏时朗读" + spoken);
    EXPECT_EQ(item("toggleSpeak").title, "翻译后自动朗读" + spoken);
  }
}

TEST_F(InputMenuTest, SwitchesShowTheirSettingAndFlipIt) {
  struct Case {
    const char* id;
    const char* key;
  } cases[] = {{"toggleLearning", "learningMode"},
               {"toggleGlossBelow", "glossBelow"},
               {"toggleSpeakWord", "speakWordOnCommit"},
               {"toggleSpeak", "autoSpeak"},
               {"toggleTraditional", "traditional"},
               {"toggleCalc", "calcOnEquals"},
               {"toggleSentenceTranslation", "sentenceTranslation"},
               {"toggleScreenshotBall", "screenshotBall"},
               {"toggleScreenshotBar", "screenshotBar"},
               {"toggleSelectionTranslate", "selectionTranslate"},
               {"toggleRememberMessages", "rememberMyMessages"},
               {"toggleReplyBubble", "replyBubble"},
               {"toggleReplyAutoFill", "replyAutoFill"},
               {"toggleReplyBubbleInChat", "replyBubbleInChat"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    setSetting(c.key, false);
    EXPECT_FALSE(item(c.id).checked);
    choose(c.id);
    EXPECT_TRUE(settings().boolean(c.key));
    EXPECT_TRUE(item(c.id).checked);
    choose(c.id);
    EXPECT_FALSE(settings().boolean(c.key));
  }
}

TEST_F(InputMenuTest, SwitchesTellTheFeaturesTheyConcern) {
  struct Case {
    const char* id;
    const char* key;
    bool from;
    std::vector<std::string> calls;
  } cases[] = {
      {"toggleScreenshotBall", "screenshotBall", true, {"updateBall"}},
      {"toggleScreenshotBar", "screenshotBar", false, {"updateScreenshotWatch"}},
      {"toggleSentenceTranslation", "sentenceTranslation", false, {"translation on"}},
      {"toggleReplyBubble", "replyBubble", false, {}},
      {"toggleReplyBubble", "replyBubble", true, {"hideBubble"}},
      // Only a bubble showing for the chat box goes with that switch.
      {"toggleReplyBubbleInChat", "replyBubbleInChat", true, {}},
      {"toggleSelectionTranslate", "selectionTranslate", true, {}},
      {"toggleSelectionTranslate", "selectionTranslate", false, {"requestAccessibility"}},
  };
  desktop_->trusted = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.id) + (c.from ? " from on" : " from off"));
    setSetting(c.key, c.from);
    calls_.log.clear();
    choose(c.id);
    std::erase(calls_.log, "reloadPrompt");
    EXPECT_EQ(calls_.log, c.calls);
  }
  features_->chatBoxBubble = true;
  setSetting("replyBubbleInChat", true);
  calls_.log.clear();
  choose("toggleReplyBubbleInChat");
  EXPECT_EQ(calls_.log.back(), "hideBubble");

  // Untrusted, the selection switch says it needs the permission.
  EXPECT_EQ(item("toggleSelectionTranslate").title, "选中文字时显示翻译（需授权）");
  desktop_->trusted = true;
  EXPECT_EQ(item("toggleSelectionTranslate").title, "选中文字时显示翻译");
}

TEST_F(InputMenuTest, PageSizeItemsFollowTheRule) {
  struct Case {
    int64_t stored;
    std::set<int64_t> checked;
  } cases[] = {{7, {7}}, {5, {5}}, {9, {9}}, {12, {9}}, {4, {}},
               {8, {}},  {3, {}},  {2, {}},  {-1, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    setSetting("pageSize", c.stored);
    std::set<int64_t> checked;
    for (const auto& entry : item("candidates").submenu) {
      if (entry.action == "setPageSize" && entry.checked) checked.insert(entry.tag);
    }
    EXPECT_EQ(checked, c.checked);
  }
  EXPECT_EQ(item("setPageSize.9").title, "每页 9 个候选");
  choose("setPageSize.5");
  EXPECT_EQ(settings().integer("pageSize"), 5);
}

TEST_F(InputMenuTest, FuzzyTogglesTheThreeLowBitsAndClearsCachesOnlyOnChange) {
  struct Case {
    int64_t stored;
    bool checked;
    int64_t after;
  } cases[] = {{8, false, 15}, {15, true, 8}, {6, false, 7},
               {0, false, 7},  {1, true, 0},  {1031, true, 1024}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    setSetting("fuzzy", c.stored);
    EXPECT_EQ(item("toggleFuzzy").checked, c.checked);
    choose("toggleFuzzy");
    EXPECT_EQ(settings().integer("fuzzy"), c.after);
    EXPECT_EQ(engine().fuzzy().rawValue, c.after);
  }

  // The engine already holds the new rules (typed with before another program changed the
  // setting): caches stay.
  setSetting("fuzzy", 7);
  type("nihao");
  settle();
  ASSERT_EQ(engine().fuzzy().rawValue, 7);
  ASSERT_FALSE(engine().caches().exactCache.empty());
  setSetting("fuzzy", 0);
  choose("toggleFuzzy");
  EXPECT_FALSE(engine().caches().exactCache.empty());
  // A real change drops them.
  choose("toggleFuzzy");
  EXPECT_EQ(engine().fuzzy().rawValue, 0);
  EXPECT_TRUE(engine().caches().exactCache.empty());
}

TEST_F(InputMenuTest, FontLevelIsClampedAndRedrawsAComposition) {
  struct Checks {
    int64_t level;
    const char* checked;
  } checks[] = {{-3, "setEnglishFontLevel.0"},
                {0, "setEnglishFontLevel.0"},
                {1, "setEnglishFontLevel.1"},
                {2, "setEnglishFontLevel.2"},
                {7, "setEnglishFontLevel.2"}};
  for (const auto& c : checks) {
    SCOPED_TRACE(c.level);
    setSetting("englishFontLevel", c.level);
    EXPECT_EQ(checkedIn(item("englishFontSize")), std::set<std::string>{c.checked});
  }
  struct Tag {
    int64_t tag;
    int64_t stored;
  } tags[] = {{5, 2}, {-1, 0}, {1, 1}, {2, 2}, {0, 0}};
  for (const auto& t : tags) {
    SCOPED_TRACE(t.tag);
    chooseWith("setEnglishFontLevel.1", [&](MenuItem& sender) { sender.tag = t.tag; });
    EXPECT_EQ(settings().integer("englishFontLevel"), t.stored);
  }

  type("ni");
  settle();
  ASSERT_TRUE(controller().candidatesShown());
  choose("setEnglishFontLevel.2");
  EXPECT_EQ(TorvikInputController::candidateModel().englishFontLevel(), 2);
}

TEST_F(InputMenuTest, InterfaceLanguageSubmenuListsTheSystemThenSevenLanguages) {
  const auto languages = item("uiLanguage");
  ASSERT_EQ(languages.submenu.size(), 8u);
  EXPECT_EQ(languages.submenu[0].title, "跟随系统");
  EXPECT_EQ(languages.submenu[0].representedObject, std::optional<std::string>(""));
  const std::pair<const char*, const char*> expected[] = {
      {"简体中文", "zh-Hans"}, {"繁體中文", "zh-Hant"}, {"English", "en"}, {"日本語", "ja"},
      {"한국어", "ko"},        {"Español", "es"},       {"Français", "fr"}};
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(languages.submenu[i + 1].title, expected[i].first);
    EXPECT_EQ(languages.submenu[i + 1].representedObject,
              std::optional<std::string>(expected[i].second));
  }
  EXPECT_EQ(checkedIn(languages), std::set<std::string>{"setUILanguage."});

  choose("setUILanguage.ja");
  EXPECT_EQ(settings().string("uiLanguage"), "ja");
  EXPECT_EQ(L10n::language(), "ja");
  EXPECT_EQ(checkedIn(item("uiLanguage")), std::set<std::string>{"setUILanguage.ja"});
  choose("setUILanguage.");
  EXPECT_EQ(settings().string("uiLanguage"), "");
  EXPECT_EQ(L10n::language(), "");
  EXPECT_EQ(L10n::resolved(), "zh-Hans");

  // A sender without a text changes nothing.
  chooseWith("setUILanguage.en", [](MenuItem& sender) { sender.representedObject.reset(); });
  EXPECT_EQ(settings().string("uiLanguage"), "");
}

TEST_F(InputMenuTest, ReplyContextModeItemsAndTheirEffects) {
  // Off: the chat-box switch is disabled and unchecked whatever its setting.
  setSetting("replyContextMode", int64_t{0});
  setSetting("replyBubbleInChat", true);
  auto inChat = item("toggleReplyBubbleInChat");
  EXPECT_EQ(inChat.title, "光标停在聊天框时浮出（需读取窗口）");
  EXPECT_FALSE(inChat.checked);
  EXPECT_FALSE(inChat.showsEnabled());
  EXPECT_EQ(checkedIn(item("replySettings")),
            (std::set<std::string>{"setReplyContextMode.0", "setReplyEffort.none",
                                   "toggleReplyBubble", "toggleReplyAutoFill"}));
  setSetting("replyContextMode", int64_t{1});
  inChat = item("toggleReplyBubbleInChat");
  EXPECT_EQ(inChat.title, "光标停在聊天框时浮出");
  EXPECT_TRUE(inChat.checked);
  EXPECT_TRUE(inChat.isChoosable());
  EXPECT_EQ(item("setReplyContextMode.1").title, "    本地识别文字（不上传）");

  struct Case {
    int64_t tag;
    int64_t stored;
    bool captureAllowed;
    bool chatBoxBubble;
    std::vector<std::string> calls;
  } cases[] = {
      {2, 2, false, false, {"requestScreenCapture"}},
      {1, 1, true, false, {}},
      {1, 1, false, true, {"requestScreenCapture"}},
      {0, 0, false, true, {"hideBubble"}},
      {0, 0, false, false, {}},
      {3, 2, false, true, {}},   // above 2: ignored
      {-1, 2, false, true, {}},  // not a mode either
  };
  setSetting("replyContextMode", int64_t{2});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    if (c.tag < 0 || c.tag > 2) setSetting("replyContextMode", int64_t{2});
    desktop_->captureAllowed = c.captureAllowed;
    features_->chatBoxBubble = c.chatBoxBubble;
    calls_.log.clear();
    chooseWith("setReplyContextMode.0", [&](MenuItem& sender) { sender.tag = c.tag; });
    std::erase(calls_.log, "reloadPrompt");
    EXPECT_EQ(settings().integer("replyContextMode"), c.stored);
    EXPECT_EQ(calls_.log, c.calls);
  }
}

TEST_F(InputMenuTest, EffortIndexPicksOneItemAndOnlyKnownValuesAreStored) {
  struct Case {
    std::optional<std::string> stored;
    const char* checked;
  } cases[] = {{std::nullopt, "setReplyEffort.none"}, {"none", "setReplyEffort.none"},
               {"low", "setReplyEffort.low"},         {"medium", "setReplyEffort.medium"},
               {"high", "setReplyEffort.none"},       {"LOW", "setReplyEffort.none"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.value_or("(absent)"));
    if (c.stored) {
      setSetting("replyEffort", *c.stored);
    } else {
      (void)settings().remove("replyEffort");
    }
    std::set<std::string> checked;
    for (const auto& entry : item("replySettings").submenu) {
      if (entry.action == "setReplyEffort" && entry.checked) checked.insert(entry.id);
    }
    EXPECT_EQ(checked, std::set<std::string>{c.checked});
  }
  EXPECT_EQ(item("replyEffortHeading").title, "推理程度（gpt-6-luna）：");
  choose("setReplyEffort.medium");
  EXPECT_EQ(settings().string("replyEffort"), "medium");
  chooseWith("setReplyEffort.low", [](MenuItem& sender) { sender.representedObject = "max"; });
  EXPECT_EQ(settings().string("replyEffort"), "medium");
}

TEST_F(InputMenuTest, ResetPromptIsChoosableOnlyWhileTheUsersPromptIsInEffect) {
  EXPECT_FALSE(item("resetReplyPrompt").showsEnabled());
  files_->custom = true;
  choose("resetReplyPrompt");
  EXPECT_EQ(calls_.log.back(), "resetPrompt");
}

TEST_F(InputMenuTest, ActionsReachTheirFeatures) {
  std::filesystem::create_directories(host_.support());
  std::ofstream(host_.support() / "my_messages.txt") << "# log\n";
  struct Case {
    const char* id;
    std::vector<std::string> calls;
  } cases[] = {
      {"openReplyFromMenu", {"openReply"}},
      {"openStyle", {"openStyleFile"}},
      {"editReplyPrompt", {"reloadPrompt", "open reply_prompt.txt"}},
      {"editCustomPhrases", {"open custom_phrases.txt"}},
      {"openMyMessages", {"loadMessages", "open my_messages.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const auto chosen = item(c.id);
    calls_.log.clear();
    controller().performMenuAction(chosen);
    EXPECT_EQ(calls_.log, c.calls);
  }
  // A missing log is created before it is opened.
  std::filesystem::remove(host_.support() / "my_messages.txt");
  const auto chosen = item("openMyMessages");
  calls_.log.clear();
  controller().performMenuAction(chosen);
  EXPECT_EQ(calls_.log,
            (std::vector<std::string>{"loadMessages", "saveMessages", "open my_messages.txt"}));
}

TEST_F(InputMenuTest, ScreenshotTranslationStartsAfterTheMenuHasClosed) {
  choose("screenshotTranslate");
  loop_.advanceBy(0.29);
  EXPECT_EQ(std::count(calls_.log.begin(), calls_.log.end(), "capture region"), 0);
  loop_.advanceBy(0.01);
  EXPECT_EQ(calls_.log.back(), "capture region");
}

TEST_F(InputMenuTest, ClearingAsksFirstAndClearsOnlyOnTheFirstButton) {
  for (int answer : {1, -1, 0}) {
    SCOPED_TRACE(answer);
    desktop_->answer = answer;
    desktop_->alerts.clear();
    calls_.log.clear();
    choose("clearMyMessages");
    std::erase(calls_.log, "reloadPrompt");
    ASSERT_EQ(desktop_->alerts.size(), 1u);
    const auto& alert = desktop_->alerts.front();
    EXPECT_EQ(alert.message, "清空聊天记录和说话风格？");
    EXPECT_EQ(alert.informativeText,
              "会删除输入法记下的 12 条你发过的消息和总结出的说话风格，不能恢复。");
    EXPECT_EQ(alert.buttons, (std::vector<std::string>{"清空", "取消"}));
    const std::vector<std::string> cleared = {"clearMessages", "saveMessages", "clearStyle"};
    EXPECT_EQ(calls_.log, answer == 0 ? cleared : std::vector<std::string>());
  }
}

TEST_F(InputMenuTest, StyleAnalysisShowsItsProgressAndOpensTheNotesOnSuccess) {
  choose("reanalyzeStyle");
  EXPECT_EQ(TorvikInputController::lastHint(), "正在分析你的说话风格…");
  ASSERT_TRUE(files_->analysis);
  calls_.log.clear();
  files_->analysis("素材还不够：在聊天软件里多发几条消息后再试");
  EXPECT_EQ(TorvikInputController::lastHint(), "素材还不够：在聊天软件里多发几条消息后再试");
  EXPECT_TRUE(calls_.log.empty());
  files_->analysis("已更新你的说话风格");
  EXPECT_EQ(calls_.log, std::vector<std::string>{"open my_style.md"});
}

TEST_F(InputMenuTest, TheSettingsAppItemShowsOnlyWhileTheAppIsInstalled) {
  const auto app = host_.support() / "Zefra";
  CompanionApp::setPath(app);
  EXPECT_EQ(imk::findMenuItem(menu(), "openSettingsApp"), nullptr);

  std::filesystem::create_directories(host_.support());
  std::ofstream(app) << "#!/bin/sh\n";
  ::chmod(app.c_str(), 0700);
  choose("openSettingsApp");
  EXPECT_EQ(calls_.log.back(), "launch Zefra 0");
}

// ---- The translate-language button's menu
// --------------------------------------------------------

TEST_F(InputMenuTest, TheTranslateMenuOffersSixTargetsThenTheRestAndStoresTheChoice) {
  const LearningPair pair{LangCode::zh, LangCode::en};
  auto items = TranslateTargetMenu::build(pair, std::nullopt, std::nullopt);
  std::vector<std::string> options;
  for (const auto& language : pair.translateOptions(std::nullopt, 6)) {
    options.emplace_back(language.rawValue());
  }
  // The heading, the pair's first options, the rest in a submenu; no follow item without an
  // explicit target.
  ASSERT_EQ(items.size(), options.size() + 2);
  EXPECT_EQ(items[0].title, "译成");
  EXPECT_FALSE(items[0].showsEnabled());
  std::vector<std::string> first;
  for (size_t i = 1; i <= options.size(); ++i) first.push_back(*items[i].representedObject);
  EXPECT_EQ(first, options);
  EXPECT_EQ(first.front(), "en");
  EXPECT_TRUE(items[1].checked);
  const auto& more = items.back();
  EXPECT_EQ(more.title, "更多语言");
  // The native language is never offered, and no language twice.
  EXPECT_EQ(imk::findMenuItem(items, "pickTranslateTarget.zh"), nullptr);
  for (const auto& other : more.submenu) {
    EXPECT_EQ(std::count(first.begin(), first.end(), *other.representedObject), 0);
  }

  // Choosing Japanese: it becomes the target and the first recent choice, checked next time.
  const MenuItem japanese = *imk::findMenuItem(items, "pickTranslateTarget.ja");
  EXPECT_EQ(TranslateTargetMenu::pick(japanese, pair, settings()), "tr.target.ja");
  EXPECT_EQ(settings().string("translateTarget"), "ja");
  EXPECT_EQ(settings().string("translateRecent"), "ja");
  items = TranslateTargetMenu::build(pair, settings().string("translateTarget"),
                                     settings().string("translateRecent"));
  EXPECT_EQ(*items[1].representedObject, "ja");
  EXPECT_TRUE(items[1].checked);
  const auto& follow = items.back();
  EXPECT_EQ(follow.title, "跟随 · " + LangCode(LangCode::en).displayName());
  EXPECT_TRUE(items[items.size() - 2].separator);

  // Following the pair again, or a code that names no language, stores the empty target.
  EXPECT_EQ(TranslateTargetMenu::pick(follow, pair, settings()), "tr.target.follow");
  EXPECT_EQ(settings().string("translateTarget"), "");
  MenuItem unknown = japanese;
  unknown.representedObject = "xx";
  EXPECT_EQ(TranslateTargetMenu::pick(unknown, pair, settings()), "tr.target.follow");
  // The learning language is stored as following the pair.
  const MenuItem english = *imk::findMenuItem(items, "pickTranslateTarget.en");
  EXPECT_EQ(TranslateTargetMenu::pick(english, pair, settings()), "tr.target.follow");
  EXPECT_EQ(settings().string("translateTarget"), "");
  (void)settings().remove("translateTarget");
  (void)settings().remove("translateRecent");
}

// The menu leaves the keyboard with the field, so the composition it was opened from stays: its
// window never takes the focus, Escape closes it without ending the composition, and a pick
// changes the target and keeps composing.
TEST_F(InputMenuTest, TheLanguageButtonOfTheBarOpensTheTranslateMenu) {
  auto& model = TorvikInputController::candidateModel();
  const auto openMenu = [&] {
    ASSERT_TRUE(model.onLanguageMenu);
    model.onLanguageMenu({{40, 2}, {60, 16}});
    loop_.runUntilIdle();  // it pops up from the main queue
    ASSERT_TRUE(FocusKeepingMenu::isOpen());
  };
  type("ni");
  settle();
  ASSERT_TRUE(controller().candidatesShown());
  openMenu();
  ASSERT_NE(FocusKeepingMenu::window(), nullptr);
  EXPECT_TRUE(FocusKeepingMenu::window()->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
  press(Keysym::escape);
  EXPECT_FALSE(FocusKeepingMenu::isOpen());
  EXPECT_EQ(session().raw(), "ni");
  EXPECT_TRUE(controller().candidatesShown());

  // A press elsewhere on the desktop closes it; a press on the menu does not.
  struct Activity final : platform::InputActivity {
    uint64_t addEventListener(std::function<void(const platform::DesktopEvent&)> heard) override {
      listener = std::move(heard);
      return 1;
    }
    std::function<void(const platform::DesktopEvent&)> listener;
  };
  const auto activity = std::make_shared<Activity>();
  platform::InputActivity::setShared(activity);
  openMenu();
  platform::DesktopEvent click;
  click.kind = platform::DesktopEvent::Kind::leftMouseDown;
  click.window = static_cast<uint64_t>(FocusKeepingMenu::window()->winId());
  activity->listener(click);
  loop_.runUntilIdle();
  EXPECT_TRUE(FocusKeepingMenu::isOpen());
  click.window = 0;
  activity->listener(click);
  loop_.runUntilIdle();
  EXPECT_FALSE(FocusKeepingMenu::isOpen());
  EXPECT_EQ(session().raw(), "ni");
  platform::InputActivity::setShared(nullptr);

  // A click on the row of 日语: the heading "译成" comes first, then the current target.
  openMenu();
  QWidget& menu = *FocusKeepingMenu::window();
  const int rowHeight = menu.fontMetrics().height() + 8;
  const QPointF japanese(30, 4 + 2 * rowHeight + rowHeight / 2.0);
  QMouseEvent down(QEvent::MouseButtonPress, japanese, menu.mapToGlobal(japanese), Qt::LeftButton,
                   Qt::LeftButton, Qt::NoModifier);
  QMouseEvent up(QEvent::MouseButtonRelease, japanese, menu.mapToGlobal(japanese), Qt::LeftButton,
                 Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&menu, &down);
  QApplication::sendEvent(&menu, &up);
  EXPECT_FALSE(FocusKeepingMenu::isOpen());
  QApplication::processEvents();  // the choice runs once the menu is gone
  loop_.runUntilIdle();
  EXPECT_EQ(settings().string("translateTarget"), "ja");
  EXPECT_EQ(model.translateLang(), LangCode(LangCode::ja));
  EXPECT_EQ(session().raw(), "ni");
  EXPECT_TRUE(client_->insertedTexts().empty());
  (void)settings().remove("translateTarget");
  (void)settings().remove("translateRecent");
}

// ---- The tray's presenter ---------------------------------------------------------------------

TEST(InputMenuTray, OnlyOneTrayPresence) {
  struct Case {
    std::optional<std::string> fcitxUI;
    bool trayAvailable;
    bool ownIcon;
  } cases[] = {
      {"classicui", true, false},  // fcitx5's own tray icon holds the menu
      {"kimpanel", true, false},   // a KDE panel shows fcitx5's status area
      {std::nullopt, true, true},  // no fcitx5 on the bus
      {"virtualkeyboardui", true, true}, {std::nullopt, false, false},  // no tray at all
      {"classicui", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fcitxUI.value_or("(none)") + (c.trayAvailable ? " tray" : " no tray"));
    EXPECT_EQ(InputMenuTray::wantsOwnIcon(c.fcitxUI, c.trayAvailable), c.ownIcon);
  }
}

TEST(InputMenuTray, FillsAQMenuAsTheItemsSay) {
  MenuItem on{.id = "on", .title = "On", .action = "a", .checked = true};
  MenuItem off{.id = "off", .title = "Off", .action = "a", .enabled = false};
  MenuItem heading{.id = "heading", .title = "Heading"};
  MenuItem inner{.id = "inner", .title = "Inner", .action = "a", .tag = 3};
  MenuItem group{.id = "group", .title = "Group", .submenu = {inner}};
  std::vector<MenuItem> items = {on, MenuItem::makeSeparator("line"), off, heading, group};

  QMenu menu;
  std::vector<std::string> chosen;
  InputMenuTray::fill(menu, items, [&](const MenuItem& item) { chosen.push_back(item.id); });
  const auto actions = menu.actions();
  ASSERT_EQ(actions.size(), 5);
  EXPECT_TRUE(actions[0]->isChecked());
  EXPECT_TRUE(actions[0]->isEnabled());
  EXPECT_TRUE(actions[1]->isSeparator());
  EXPECT_FALSE(actions[2]->isEnabled());
  EXPECT_FALSE(actions[3]->isEnabled());
  ASSERT_NE(actions[4]->menu(), nullptr);
  EXPECT_EQ(actions[4]->text(), QStringLiteral("Group"));

  actions[0]->trigger();
  actions[2]->trigger();  // disabled: nothing
  actions[4]->menu()->actions()[0]->trigger();
  EXPECT_EQ(chosen, (std::vector<std::string>{"on", "inner"}));

  // Filling again replaces what was there.
  InputMenuTray::fill(menu, {on}, nullptr);
  EXPECT_EQ(menu.actions().size(), 1);
}

}  // namespace
}  // namespace torvik::test
