#include "MacApp/Settings/Prefs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <variant>

#include "Foundation/ManualRunLoop.h"
#include "IMECore/L10n/L10n.h"
#include "MacApp/Settings/Testing/RecordingChannel.h"
#include "TestSupport/TempFolder.h"

namespace torvik {
namespace {

using platform::SettingValue;

// A desktop whose answers the test sets.
class FakeDesktop final : public DesktopStatus {
 public:
  std::optional<bool> inputMethodListed() override { return listed; }
  void currentInputMethod(CurrentDone done) override { pending.push_back(std::move(done)); }
  bool openSettings(std::string_view pane) override {
    opened.emplace_back(pane);
    return canOpen;
  }
  void answer(std::optional<std::string> current) {
    auto calls = std::move(pending);
    pending.clear();
    for (auto& done : calls) done(current);
  }

  std::optional<bool> listed;
  std::vector<CurrentDone> pending;
  std::vector<std::string> opened;
  bool canOpen = false;
};

class PrefsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    loop_.installAsMainQueue();
    L10n::resetForTesting();
    // Texts the model sets are shown in their source language.
    L10n::setPreferredLanguagesForTesting(std::vector<std::string>{"zh-Hans"});
  }
  void TearDown() override { L10n::resetForTesting(); }

  std::unique_ptr<Prefs> make(std::vector<std::string> arguments = {}) {
    return std::make_unique<Prefs>(Prefs::Services{.d = store_,
                                                   .supportDir = folder_ / "Torvik",
                                                   .channel = channel_,
                                                   .desktop = desktop_,
                                                   .arguments = std::move(arguments)});
  }

  platform::ManualRunLoop loop_;
  test::TempFolder folder_;
  std::shared_ptr<platform::SettingsStore> store_ =
      std::make_shared<platform::SettingsStore>(folder_.path(), std::string(Prefs::kSuiteName));
  std::shared_ptr<testing::RecordingChannel> channel_ =
      std::make_shared<testing::RecordingChannel>();
  std::shared_ptr<FakeDesktop> desktop_ = std::make_shared<FakeDesktop>();
};

TEST_F(PrefsTest, StartUpRegistersDefaultsAndAsksForTheStatus) {
  const auto prefs = make();
  EXPECT_EQ(prefs->intBinding("pageSize").get(), 7);
  EXPECT_EQ(prefs->stringBinding("holdLookupKey").get(), "option");
  EXPECT_EQ(prefs->intBinding("replyContextMode").get(), 2);
  EXPECT_TRUE(prefs->binding("clipSync").get());
  EXPECT_EQ(prefs->intBinding("englishFontLevel").get(), 1);
  EXPECT_FALSE(prefs->binding("neverRegistered").get());
  EXPECT_EQ(Prefs::defaults().size(), 27u);
  EXPECT_EQ(channel_->commandNames(), std::vector<std::string>{"status"});
  EXPECT_FALSE(store_->hasPersistedValue("pageSize"));  // registering writes nothing
}

TEST_F(PrefsTest, ABindingStoresThenRedrawsThenTellsTheInputMethod) {
  const auto prefs = make();
  channel_->posted.clear();
  std::vector<std::string> seen;
  prefs->addObserver([&] {
    seen.push_back(std::to_string(store_->integer("pageSize")) + " after " +
                   std::to_string(channel_->posted.size()) + " commands");
  });
  prefs->intBinding("pageSize").set(5);
  EXPECT_EQ(seen, std::vector<std::string>{"5 after 0 commands"});
  EXPECT_EQ(channel_->commandNames(), std::vector<std::string>{"settingsChanged"});
  ASSERT_EQ(channel_->posted.size(), 1u);
  EXPECT_EQ(channel_->posted[0].size(), 1u);  // no further fields

  prefs->binding("traditional").set(true);
  prefs->stringBinding("replyEffort").set("low");
  EXPECT_TRUE(store_->boolean("traditional"));
  EXPECT_EQ(store_->string("replyEffort"), "low");
  EXPECT_EQ(channel_->commandNames().size(), 3u);
}

TEST_F(PrefsTest, FuzzyBitsAreSetAndClearedOneMaskAtATime) {
  struct Case {
    int64_t stored;
    int64_t mask;
    bool on;
    int64_t expected;
  };
  const Case cases[] = {
      {0b000, 0b010, true, 0b010},  {0b010, 0b010, true, 0b010},   // already on: unchanged
      {0b111, 0b010, false, 0b101}, {0b101, 0b010, false, 0b101},  // only that bit cleared
      {0b001, 0b110, true, 0b111},
  };
  const auto prefs = make();
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.stored << " mask " << c.mask << " on " << c.on);
    ASSERT_TRUE(store_->setInteger("fuzzy", c.stored));
    EXPECT_EQ(prefs->fuzzyBinding(c.mask).get(), (c.stored & c.mask) != 0);
    prefs->fuzzyBinding(c.mask).set(c.on);
    EXPECT_EQ(store_->integer("fuzzy"), c.expected);
  }
}

TEST_F(PrefsTest, ChoosingOneLanguageOfThePairMovesTheOther) {
  struct Case {
    std::string native, learning;
    bool setNative;
    LangCode chosen;
    std::string expectNative, expectLearning;
  };
  const Case cases[] = {
      {"zh", "en", true, LangCode::en, "en", "zh"},  // native English: learning moves to Chinese
      {"ja", "en", true, LangCode::en, "en", "zh"},  {"en", "ja", true, LangCode::ja, "ja", "zh"},
      {"en", "zh", true, LangCode::zh, "zh", "en"},   // native Chinese: learning moves to English
      {"zh", "en", false, LangCode::zh, "en", "zh"},  // the learning binding does the same
      {"zh", "en", false, LangCode::ja, "zh", "ja"},
  };
  const auto prefs = make();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.native + "/" + c.learning);
    ASSERT_TRUE(store_->setString("nativeLanguage", c.native));
    ASSERT_TRUE(store_->setString("learningLanguage", c.learning));
    if (c.setNative) {
      prefs->nativeBinding().set(c.chosen);
    } else {
      prefs->learningBinding().set(c.chosen);
    }
    EXPECT_EQ(store_->string("nativeLanguage"), c.expectNative);
    EXPECT_EQ(store_->string("learningLanguage"), c.expectLearning);
  }
}

TEST_F(PrefsTest, TheLanguageSwitchesAfterTheCommandOnTheMainQueue) {
  const auto prefs = make();
  channel_->posted.clear();
  prefs->languageBinding().set("ja");
  EXPECT_EQ(store_->string("uiLanguage"), "ja");
  EXPECT_EQ(channel_->commandNames(), std::vector<std::string>{"settingsChanged"});
  EXPECT_NE(L10n::resolved(), "ja");
  loop_.runUntilIdle();
  EXPECT_EQ(L10n::resolved(), "ja");
}

TEST_F(PrefsTest, BodyAndHeaderSplitAPromptText) {
  struct Case {
    std::string text, body, header;
  };
  const Case cases[] = {
      {"# a\n# b\n", "", "# a\n# b"},
      {"写短一点", "写短一点", ""},
      {"# note\n\n第一条\n\n第二条\n\n", "第一条\n\n第二条", "# note"},
      {"  \t# indented note\n正文 # not a note", "正文 # not a note", "  \t# indented note"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Prefs::body(c.text), c.body);
    EXPECT_EQ(Prefs::header(c.text), c.header);
  }
}

TEST_F(PrefsTest, MessagesKeepLinePositionsAndSkipWhatIsNotAnEntry) {
  const std::string log =
      "# header line\n"
      "2026-01-02 10:00\t微信\t我\t你好⏎世界\n"
      "\n"
      "  # blanks first: not a comment here, but too few columns\n"
      "2026-01-02 10:01\tSlack\t帮我回复\tok\textra\tcolumns\n"
      "2026-01-02 10:02\tQQ\t帮我回复\n"
      "2026-01-02 10:03\t\t\t\n";
  const auto messages = Prefs::parseMessages(log);
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0], (Prefs::Message{1, "2026-01-02 10:00", "微信", false, "你好 世界"}));
  EXPECT_EQ(messages[1],
            (Prefs::Message{3, "2026-01-02 10:01", "Slack", true, "ok\textra\tcolumns"}));
  EXPECT_EQ(messages[2], (Prefs::Message{5, "2026-01-02 10:03", "", false, ""}));

  const auto prefs = make();
  EXPECT_TRUE(prefs->messages().empty());  // no file
  ASSERT_TRUE(prefs->write("my_messages.txt", log));
  EXPECT_EQ(prefs->messages(), messages);
  ASSERT_TRUE(prefs->write("my_messages.txt", "t\ta\t我\t\xff\n"));  // not UTF-8
  EXPECT_TRUE(prefs->messages().empty());
}

TEST_F(PrefsTest, WriteReplacesOneFileOfTheSupportFolderWhole) {
  const auto prefs = make();
  const std::string text = "a\r\nb\n\n\xe4\xbd\xa0";
  ASSERT_TRUE(prefs->write("custom_phrases.txt", text));
  std::ifstream in(folder_.path() / "Torvik/custom_phrases.txt", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
  struct stat info {};
  ASSERT_EQ(::stat((folder_.path() / "Torvik/custom_phrases.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  for (const std::string_view name : {"../escape.txt", "sub/file.txt", "", "..", "/etc/x"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(prefs->write(name, "x"));
  }
  EXPECT_FALSE(std::filesystem::exists(folder_.path() / "escape.txt"));
}

TEST_F(PrefsTest, EventsChangeThePublishedState) {
  struct Case {
    std::string event, message;
    std::string styleStatus, lexiconNote;
    int64_t refresh;
    bool analyzing, checkingLexicon;
    bool asksDesktop;
  };
  const Case cases[] = {
      {"styleAnalyzed", "分析好了", "分析好了", "", 1, false, true, false},
      {"cleared", "", "已清空", "", 1, true, true, false},
      {"lexiconChecked", "词库已更新", "", "词库已更新", 1, true, false, false},
      {"status", "", "", "", 0, true, true, true},
      {"", "", "", "", 0, true, true, true},
      {"Status", "", "", "", 0, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.event);
    const auto prefs = make();
    prefs->update([](Prefs::State& state) {
      state.analyzing = true;
      state.checkingLexicon = true;
    });
    desktop_->pending.clear();
    channel_->deliverEvent(c.event, c.message);
    EXPECT_EQ(prefs->state().styleStatus, c.styleStatus);
    EXPECT_EQ(prefs->state().lexiconNote, c.lexiconNote);
    EXPECT_EQ(prefs->state().refresh, c.refresh);
    EXPECT_EQ(prefs->state().analyzing, c.analyzing);
    EXPECT_EQ(prefs->state().checkingLexicon, c.checkingLexicon);
    EXPECT_EQ(desktop_->pending.size(), c.asksDesktop ? 1u : 0u);
  }
}

TEST_F(PrefsTest, StatusFollowsTheDesktopAndTheSharedKeys) {
  desktop_->listed = true;
  ASSERT_TRUE(store_->setBool("status.screenCapture", true));
  ASSERT_TRUE(store_->setString("status.accessibility", "yes"));  // not a Bool: none
  const auto prefs = make();
  EXPECT_TRUE(prefs->state().imeEnabled);
  EXPECT_EQ(prefs->state().screenCapture, true);
  EXPECT_EQ(prefs->state().accessibility, std::nullopt);

  int changes = 0;
  prefs->addObserver([&] { ++changes; });
  desktop_->answer("TorvikIME");
  EXPECT_TRUE(prefs->state().imeSelected);
  EXPECT_EQ(changes, 1);
  prefs->loadStatus();
  desktop_->answer("TorvikIME");
  EXPECT_EQ(changes, 1);  // nothing changed: no redraw
  prefs->loadStatus();
  desktop_->answer(std::nullopt);  // fcitx5 gone: the last answer stays
  EXPECT_TRUE(prefs->state().imeSelected);
  desktop_->listed = std::nullopt;  // profile unreadable
  prefs->loadStatus();
  desktop_->answer("keyboard-us");
  EXPECT_FALSE(prefs->state().imeEnabled);
  EXPECT_FALSE(prefs->state().imeSelected);
}

TEST_F(PrefsTest, PageRequestsAreTakenOnceEach) {
  ASSERT_TRUE(store_->setString("app.openPage", "typing"));
  const auto prefs = make();  // a request stored while the app was not running
  EXPECT_EQ(prefs->state().openPage, "typing");
  EXPECT_FALSE(store_->hasPersistedValue("app.openPage"));

  ASSERT_TRUE(store_->setString("app.openPage", "translate"));
  channel_->deliverOpenPage();
  EXPECT_EQ(prefs->state().openPage, "translate");
  channel_->deliverOpenPage();  // taken already: nothing new
  EXPECT_EQ(prefs->state().openPage, "translate");

  ASSERT_TRUE(store_->setInteger("app.openPage", 3));  // not a text: left alone
  channel_->deliverOpenPage();
  EXPECT_EQ(prefs->state().openPage, "translate");
  EXPECT_TRUE(store_->hasPersistedValue("app.openPage"));
}

TEST_F(PrefsTest, ALexiconCheckWithoutAnswerEndsAfterTwentySeconds) {
  const auto prefs = make();
  prefs->checkLexicon();
  EXPECT_TRUE(prefs->state().checkingLexicon);
  EXPECT_EQ(channel_->commandNames().back(), "checkLexicon");
  loop_.advanceBy(19.9);
  EXPECT_TRUE(prefs->state().checkingLexicon);
  loop_.advanceBy(0.2);
  EXPECT_FALSE(prefs->state().checkingLexicon);
  EXPECT_EQ(prefs->state().lexiconNote, "没连上，稍后再试");
  channel_->deliverEvent("lexiconChecked", "已经是最新词库");  // a late answer still shows
  EXPECT_EQ(prefs->state().lexiconNote, "已经是最新词库");

  prefs->checkLexicon();
  channel_->deliverEvent("lexiconChecked", "词库已更新");
  loop_.advanceBy(21);
  EXPECT_EQ(prefs->state().lexiconNote, "词库已更新");  // answered in time: kept
}

// Every page is drawn again in a new interface language, and so are the notes the model holds
// for them: each note the model made is made again in the new language, and one in the input
// method's own words, which cannot be, goes, as does one written over since.
TEST_F(PrefsTest, NotesAreMadeAgainInANewInterfaceLanguage) {
  const auto saved = UpdateCheck::environment();
  UpdateCheck::setEnvironment({.buildText = "1000"});  // a developer build
  L10n::sync("zh-Hans");
  const auto prefs = make();
  prefs->checkUpdate(/*force=*/true);
  prefs->checkLexicon();
  loop_.advanceBy(Prefs::kLexiconCheckTimeout + 1);
  channel_->deliverEvent("cleared");
  ASSERT_EQ(prefs->state().updateNote, "这是开发版，不检查更新");
  ASSERT_EQ(prefs->state().lexiconNote, "没连上，稍后再试");
  ASSERT_EQ(prefs->state().styleStatus, "已清空");
  int changes = 0;
  prefs->addObserver([&] { ++changes; });

  L10n::sync("en");
  EXPECT_EQ(prefs->state().updateNote,
            "This is a development build; it does not check for updates");
  EXPECT_EQ(prefs->state().lexiconNote, "Couldn't connect. Try again later.");
  EXPECT_EQ(prefs->state().styleStatus, "Cleared");
  EXPECT_GE(changes, 1);

  channel_->deliverEvent("lexiconChecked", "Word pack is up to date");
  prefs->update([](Prefs::State& state) { state.styleStatus = "written by hand"; });
  L10n::sync("fr");
  EXPECT_EQ(prefs->state().updateNote,
            "Ceci est une version de développement ; elle ne cherche pas de mises à jour");
  EXPECT_EQ(prefs->state().lexiconNote, "");
  EXPECT_EQ(prefs->state().styleStatus, "");
  UpdateCheck::setEnvironment(saved);
}

TEST_F(PrefsTest, ACommandsNameWinsOverAFieldCalledCmd) {
  const auto prefs = make();
  prefs->command("count", {{"cmd", "other"}, {"name", "app.open"}});
  EXPECT_EQ(channel_->posted.back(), (ChannelUserInfo{{"cmd", "count"}, {"name", "app.open"}}));
}

TEST_F(PrefsTest, CountersGoOutOnTheProcesssChannel) {
  AppChannel::setShared(channel_);
  appCount("app.open");
  AppChannel::setShared(nullptr);
  appCount("app.lost");  // no channel: dropped
  ASSERT_EQ(channel_->posted.size(), 1u);
  EXPECT_EQ(channel_->posted[0], (ChannelUserInfo{{"cmd", "count"}, {"name", "app.open"}}));
}

TEST_F(PrefsTest, NothingRunsAfterTheModelIsGone) {
  auto prefs = make();
  auto setter = prefs->binding("autoSpeak").set;
  prefs->checkLexicon();
  prefs.reset();
  EXPECT_EQ(channel_->observerCount(), 0u);
  channel_->posted.clear();
  setter(true);
  desktop_->answer("TorvikIME");
  loop_.advanceBy(30);
  EXPECT_TRUE(channel_->posted.empty());
  EXPECT_FALSE(store_->hasPersistedValue("autoSpeak"));
}

// Both programs write the file; one that cannot be read shows the defaults, and the next change
// keeps the damaged file aside instead of losing it.
TEST_F(PrefsTest, ADamagedSettingsFileShowsDefaultsAndIsKeptAside) {
  {
    std::ofstream damaged(store_->filePath(), std::ios::binary);
    damaged << "{\"pageSize\": 5, \"traditional\": tr";
  }
  const auto prefs = make();
  EXPECT_EQ(prefs->intBinding("pageSize").get(), 7);
  prefs->intBinding("pageSize").set(9);
  EXPECT_EQ(prefs->intBinding("pageSize").get(), 9);
  std::ifstream kept(store_->filePath().string() + ".damaged", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}),
            "{\"pageSize\": 5, \"traditional\": tr");
  EXPECT_EQ(channel_->commandNames().back(), "settingsChanged");
}

TEST_F(PrefsTest, UpdatedComesFromTheCommandLine) {
  EXPECT_TRUE(make({"--updated"})->justUpdated());
  EXPECT_FALSE(make({"--update"})->justUpdated());
}

TEST_F(PrefsTest, OpenSettingsReportsWhetherAToolStarted) {
  const auto prefs = make();
  EXPECT_FALSE(prefs->openSettings("keyboard"));
  desktop_->canOpen = true;
  EXPECT_TRUE(prefs->openSettings("keyboard"));
  EXPECT_EQ(desktop_->opened, (std::vector<std::string>{"keyboard", "keyboard"}));
}

}  // namespace
}  // namespace torvik
