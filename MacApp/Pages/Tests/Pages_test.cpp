#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Foundation/ManualRunLoop.h"
#include "IMECore/AI/ReplyPrompt.h"
#include "IMECore/AI/TranslatePrompt.h"
#include "IMECore/L10n/L10n.h"
#include "MacApp/Import/ForeignImportSection.h"
#include "MacApp/Pages/FileEditorBox.h"
#include "MacApp/Pages/PhrasesPage.h"
#include "MacApp/Pages/ReplyPage.h"
#include "MacApp/Pages/StylePage.h"
#include "MacApp/Pages/Tests/TestApplication.h"
#include "MacApp/Pages/TranslatePage.h"
#include "MacApp/Pages/TypingPage.h"
#include "MacApp/Settings/Testing/RecordingChannel.h"
#include "MacApp/Views/LocalizedRoot.h"
#include "TestSupport/TempFolder.h"

namespace torvik {
namespace {

using test::application;

std::optional<std::string> contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

QString qs(std::string_view text) { return QString::fromUtf8(text.data(), text.size()); }

// A desktop with no settings tool, so "去打开" must report its failure.
class NoDesktop final : public DesktopStatus {
 public:
  bool openSettings(std::string_view pane) override {
    opened.emplace_back(pane);
    return false;
  }
  std::vector<std::string> opened;
};

class PagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    application();
    loop_.installAsMainQueue();
    L10n::resetForTesting();
    L10n::setLanguage("zh-Hans");
  }

  Prefs& prefs() {
    if (!prefs_) {
      prefs_ = std::make_unique<Prefs>(Prefs::Services{
          .d = store_, .supportDir = support(), .channel = channel_, .desktop = desktop_});
      channel_->posted.clear();
    }
    return *prefs_;
  }
  std::filesystem::path support() const { return folder_ / "Torvik"; }
  void writeSupportFile(std::string_view name, std::string_view bytes) {
    std::filesystem::create_directories(support());
    std::ofstream(support() / name, std::ios::binary) << bytes;
  }

  // The one switch titled `title` on `page`.
  static QCheckBox* toggle(QWidget& page, std::string_view title) {
    for (auto* box : page.findChildren<QCheckBox*>()) {
      if (box->text() == qs(title)) return box;
    }
    ADD_FAILURE() << "no switch " << title;
    return nullptr;
  }
  // The one menu whose label reads `title`.
  static QComboBox* menu(QWidget& page, std::string_view title) {
    for (auto* label : page.findChildren<QLabel*>()) {
      if (label->text() == qs(title)) {
        if (auto* box = qobject_cast<QComboBox*>(label->buddy())) return box;
      }
    }
    ADD_FAILURE() << "no menu " << title;
    return nullptr;
  }
  static QPushButton* button(QWidget& page, std::string_view title) {
    for (auto* push : page.findChildren<QPushButton*>()) {
      if (push->text() == qs(title)) return push;
    }
    ADD_FAILURE() << "no button " << title;
    return nullptr;
  }
  static void choose(QComboBox* box, std::string_view item) {
    const int index = box->findText(qs(item));
    ASSERT_GE(index, 0) << item;
    box->setCurrentIndex(index);
    emit box->activated(index);
  }
  void expectOneSettingsChanged() {
    EXPECT_EQ(channel_->commandNames(), std::vector<std::string>{"settingsChanged"});
    channel_->posted.clear();
  }

  platform::ManualRunLoop loop_;
  test::TempFolder folder_;
  std::shared_ptr<platform::SettingsStore> store_ =
      std::make_shared<platform::SettingsStore>(folder_.path(), std::string(Prefs::kSuiteName));
  std::shared_ptr<testing::RecordingChannel> channel_ =
      std::make_shared<testing::RecordingChannel>();
  std::shared_ptr<NoDesktop> desktop_ = std::make_shared<NoDesktop>();
  std::unique_ptr<Prefs> prefs_;
};

// Each control stores its setting at once and tells the input method with one "settingsChanged".
TEST_F(PagesTest, EachControlStoresItsSettingAndTellsTheInputMethod) {
  TypingPage typing(prefs());
  ReplyPage reply(prefs());
  StylePage style(prefs());
  TranslatePage translate(prefs());
  struct Case {
    const char* what;
    std::function<void()> act;
    std::string key;
    platform::SettingValue stored;
  };
  const std::vector<Case> cases = {
      {"typing: gloss switch", [&] { toggle(typing, "候选词显示英语")->click(); }, "learningMode",
       false},
      {"typing: unlimited length",
       [&] { choose(menu(typing, "整句翻译只翻多长以内的句子"), "不限长度"); },
       "sentenceTranslationMaxChars", int64_t{0}},
      {"typing: gloss size", [&] { choose(menu(typing, "英语字号"), "大"); }, "englishFontLevel",
       int64_t{2}},
      {"typing: nine per page", [&] { button(typing, "9")->click(); }, "pageSize", int64_t{9}},
      {"typing: wubi", [&] { toggle(typing, "五笔86")->click(); }, "wubi", true},
      {"reply: language", [&] { choose(menu(reply, "回复语言"), "English"); }, "replyLanguage",
       std::string("en")},
      {"reply: chat window", [&] { choose(menu(reply, "参考聊天窗口"), "不读取"); },
       "replyContextMode", int64_t{0}},
      {"reply: effort", [&] { choose(menu(reply, "思考程度"), "中（最慢）"); }, "replyEffort",
       std::string("medium")},
      {"reply: bubble", [&] { toggle(reply, "复制了对方的消息后，回到聊天输入框时出现")->click(); },
       "replyBubble", false},
      {"style: remember",
       [&] { toggle(style, "记住我在聊天软件里发出去的消息（只存在这台电脑上）")->click(); },
       "rememberMyMessages", false},
      {"translate: look-up key", [&] { choose(menu(translate, "取词键"), "关闭"); },
       "holdLookupKey", std::string("off")},
      {"translate: ball", [&] { toggle(translate, "屏幕上显示截图翻译悬浮球")->click(); },
       "screenshotBall", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.act();
    EXPECT_EQ(store_->object(c.key), c.stored);
    expectOneSettingsChanged();
  }
}

TEST_F(PagesTest, TypingPageFollowsThePairAndTheSwitchesItDependsOn) {
  TypingPage page(prefs());
  // Chinese native, English learning: glosses in English, no offline-pack note.
  EXPECT_EQ(TypingPage::offlineNote(page.pair()), "");
  QCheckBox* below = toggle(page, "英语显示在中文下方（英语大字，看英语选中文）");
  store_->set("glossBelow", true);
  toggle(page, "候选词显示英语")->click();  // learningMode off
  EXPECT_FALSE(below->isEnabled());
  EXPECT_TRUE(below->isChecked());  // greyed, value kept
  EXPECT_FALSE(menu(page, "整句翻译只翻多长以内的句子")->isEnabled());

  // English native: Chinese moves to the learning side, the labels name English as the gloss.
  choose(menu(page, "我的母语"), "英语");
  EXPECT_EQ(store_->string("nativeLanguage"), "en");
  EXPECT_EQ(store_->string("learningLanguage"), "zh");
  EXPECT_NE(toggle(page, "候选词显示英语"), nullptr);
  EXPECT_NE(toggle(page, "词上屏时朗读中文"), nullptr);
  EXPECT_EQ(TypingPage::offlineNote(page.pair()), "这组语言暂无离线释义包，部分功能需联网");

  // Fuzzy bits: 3 holds z = zh and c = ch.
  store_->set("fuzzy", int64_t{3});
  prefs().notify();
  EXPECT_TRUE(toggle(page, "c = ch")->isChecked());
  toggle(page, "s = sh")->click();
  EXPECT_EQ(store_->integer("fuzzy"), 7);
  toggle(page, "z = zh")->click();
  EXPECT_EQ(store_->integer("fuzzy"), 6);
}

// Files are written exactly as typed: line ends, tabs, no-break spaces, trailing blanks.
TEST_F(PagesTest, TypingPageEndsWithTheWordImportThatWaitsForTheUser) {
  TypingPage page(prefs());
  const auto sections = page.findChildren<ForeignImportSection*>();
  ASSERT_EQ(sections.size(), 1);
  loop_.runUntilIdle();
  EXPECT_FALSE(sections[0]->model().state().scanning);
  EXPECT_FALSE(sections[0]->model().state().scanned);
}

TEST_F(PagesTest, PhrasesAreWrittenByteForByte) {
  const std::string typed = "dz\t北京市\u00a0朝阳区  \r\n# 说明\nbad\u2028li\rne\n\n\r\n";
  writeSupportFile("custom_phrases.txt", typed);
  PhrasesPage page(prefs());
  FileEditorBox& box = *page.editor();
  EXPECT_FALSE(box.saveButton()->isEnabled());
  EXPECT_EQ(FileEditorBox::plainText(*box.textEdit()), typed);
  box.textEdit()->appendPlainText("x");
  EXPECT_TRUE(box.saveButton()->isEnabled());
  box.textEdit()->undo();
  EXPECT_FALSE(box.saveButton()->isEnabled());
  box.textEdit()->moveCursor(QTextCursor::End);
  box.textEdit()->insertPlainText(QStringLiteral("sj 138\n"));
  box.saveButton()->click();
  EXPECT_EQ(contents(support() / "custom_phrases.txt"), typed + "sj 138\n");
  EXPECT_FALSE(box.saveButton()->isEnabled());
  EXPECT_TRUE(channel_->posted.empty());  // the input method notices the file itself
}

// A language change makes the page anew; what the user typed and has not saved stays in it,
// still marked unsaved. Closing the page drops it, as it always did.
TEST_F(PagesTest, AnUnsavedEditOutlivesALanguageChangeButNotThePage) {
  writeSupportFile("custom_phrases.txt", "a\n");
  const auto editorOf = [](LocalizedRoot& root) {
    return static_cast<PhrasesPage*>(root.content())->editor();
  };
  {
    LocalizedRoot root([this](QWidget* parent) { return new PhrasesPage(prefs(), parent); });
    editorOf(root)->textEdit()->moveCursor(QTextCursor::End);
    editorOf(root)->textEdit()->insertPlainText(QStringLiteral("sj 138"));
    for (const char* language : {"en", "ja"}) {
      L10n::sync(language);
      loop_.runUntilIdle();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      EXPECT_EQ(FileEditorBox::plainText(*editorOf(root)->textEdit()), "a\nsj 138") << language;
      EXPECT_TRUE(editorOf(root)->saveButton()->isEnabled()) << language;
    }
    EXPECT_EQ(contents(support() / "custom_phrases.txt"), "a\n");
  }
  PhrasesPage page(prefs());
  EXPECT_EQ(FileEditorBox::plainText(*page.editor()->textEdit()), "a\n");
  EXPECT_FALSE(page.editor()->saveButton()->isEnabled());
}

// A prompt file the page cannot read shows the page's default with a note, and saving keeps the
// old file under another name instead of replacing it.
TEST_F(PagesTest, UnreadablePromptFileIsShownAsDefaultAndKept) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const std::vector<Case> cases = {{"reply_prompt.txt", "# x\n\xc3\x28 broken\n"},
                                   {"reply_prompt.txt", std::string(300 * 1024, 'a')},
                                   {"translate_prompt.txt", "\xff\xfe"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(support());
    writeSupportFile(c.name, c.bytes);
    std::unique_ptr<SettingsPage> page;
    FileEditorBox* box = nullptr;
    if (std::string_view(c.name) == "reply_prompt.txt") {
      auto reply = std::make_unique<ReplyPage>(prefs());
      box = reply->prompt();
      page = std::move(reply);
      EXPECT_EQ(box->editor().text(), ReplyPrompt::kDefaultStyle);
    } else {
      auto translate = std::make_unique<TranslatePage>(prefs());
      box = translate->prompt();
      page = std::move(translate);
      EXPECT_EQ(box->editor().text(), TranslatePrompt::kDefaultPrompt);
    }
    const auto notes = box->findChildren<QLabel*>();
    const bool warned = std::any_of(notes.begin(), notes.end(), [&](QLabel* label) {
      return !label->isHidden() && label->text().contains(qs(c.name));
    });
    EXPECT_TRUE(warned);
    box->textEdit()->setPlainText(QStringLiteral("我的提示"));
    box->saveButton()->click();
    EXPECT_EQ(contents(support() / (std::string(c.name) + ".unreadable")), c.bytes);
    EXPECT_TRUE(contents(support() / c.name)->find("我的提示") != std::string::npos);
  }
}

// A damaged settings file shows the registered defaults; the next change keeps the damaged file
// beside the new one.
TEST_F(PagesTest, DamagedSettingsShowDefaultsAndAreKept) {
  const auto file = folder_ / (std::string(Prefs::kSuiteName) + ".json");
  std::ofstream(file) << "{\"pageSize\": 9,";
  TypingPage page(prefs());
  EXPECT_TRUE(button(page, "7")->isChecked());
  button(page, "5")->click();
  EXPECT_EQ(store_->integer("pageSize"), 5);
  EXPECT_EQ(contents(folder_ / (std::string(Prefs::kSuiteName) + ".json.damaged")),
            "{\"pageSize\": 9,");
  expectOneSettingsChanged();
}

TEST_F(PagesTest, StylePageAnalysesClearsAndReloadsOnTheInputMethodsEvents) {
  writeSupportFile("my_style.md", "# 说明\n\n爱用语气词\n");
  writeSupportFile("my_messages.txt",
                   "# log\n2025-03-07 14:05\t微信\t我\t第一⏎二\n"
                   "2025-03-07 14:06\tQQ\t帮我回复\t好的\n");
  StylePage page(prefs());
  EXPECT_EQ(page.notes()->editor().text(), "爱用语气词");
  EXPECT_EQ(page.listHeader()->text(), qs("我的聊天记录（1 条自己打的，1 条帮我回复）"));

  page.analyzeButton()->click();
  EXPECT_EQ(channel_->commandNames(), std::vector<std::string>{"reanalyzeStyle"});
  EXPECT_FALSE(page.analyzeButton()->isEnabled());
  EXPECT_EQ(page.analyzeButton()->text(), qs("正在分析…"));

  // Unsaved edits give way to the analysed notes.
  page.notes()->textEdit()->setPlainText(QStringLiteral("没保存的"));
  writeSupportFile("my_style.md", "# 说明\n\n新的风格\n");
  channel_->deliverEvent("styleAnalyzed", "分析好了");
  EXPECT_EQ(page.notes()->editor().text(), "新的风格");
  EXPECT_TRUE(page.analyzeButton()->isEnabled());

  channel_->posted.clear();
  page.confirmClear();
  auto* dialog = page.findChild<QMessageBox*>();
  ASSERT_NE(dialog, nullptr);
  for (auto* choice : dialog->buttons()) {
    if (choice->text() == qs("清空")) choice->click();
  }
  EXPECT_EQ(channel_->commandNames(), std::vector<std::string>{"clearMessages"});
  std::filesystem::remove(support() / "my_style.md");
  std::filesystem::remove(support() / "my_messages.txt");
  channel_->deliverEvent("cleared");
  EXPECT_EQ(page.notes()->editor().text(), "");
  EXPECT_EQ(page.listHeader()->text(), qs("我的聊天记录（0 条自己打的，0 条帮我回复）"));
}

// Both buttons of the clearing confirmation are in the interface language: Qt's own "Cancel" stood
// beside "清空".
TEST_F(PagesTest, ClearConfirmationSpeaksTheInterfaceLanguage) {
  for (const char* language : {"zh-Hans", "en", "ja"}) {
    SCOPED_TRACE(language);
    L10n::setLanguage(language);
    StylePage page(prefs());
    page.confirmClear();
    auto* dialog = page.findChild<QMessageBox*>();
    ASSERT_NE(dialog, nullptr);
    std::set<QString> titles;
    for (auto* choice : dialog->buttons()) titles.insert(choice->text());
    EXPECT_EQ(titles, (std::set<QString>{qs(L("清空")), qs(L("取消"))}));
    channel_->posted.clear();
    dialog->button(QMessageBox::Cancel)->click();
    EXPECT_TRUE(channel_->commandNames().empty());
  }
}

// A save that cannot reach the file claims nothing: the edit stays marked and no "saved" status.
TEST_F(PagesTest, SaveThatFailsStaysUnsaved) {
  std::ofstream(support()) << "a file where the support folder should be";
  StylePage page(prefs());
  FileEditorBox& box = *page.notes();
  box.textEdit()->setPlainText(QStringLiteral("短句"));
  box.saveButton()->click();
  EXPECT_TRUE(box.saveButton()->isEnabled());
  EXPECT_TRUE(box.editor().dirty());
  EXPECT_EQ(prefs().state().styleStatus, "");
}

TEST(StyleLog, ShowsTheNewestEightyAndCountsAll) {
  std::vector<Prefs::Message> log;
  for (int64_t i = 0; i < 120; ++i) {
    log.push_back(
        {.id = i, .time = "2025-03-07 14:05", .app = "QQ", .fromAI = i % 4 == 0, .text = "x"});
  }
  const auto view = StylePage::logView(log);
  EXPECT_EQ(view.typed + view.fromAI, 120);
  EXPECT_EQ(view.fromAI, 30);
  ASSERT_EQ(view.rows.size(), StylePage::kShownMessages);
  EXPECT_EQ(view.rows.front().id, 119);
  EXPECT_EQ(view.rows.back().id, 40);
  EXPECT_EQ(StylePage::shortTime("2025-03-07 14:05"), "03-07 14:05");
}

TEST_F(PagesTest, TranslatePageShowsPermissionRowsOnlyWhenReportedMissing) {
  TranslatePage page(prefs());
  const auto rowsShown = [&] {
    int shown = 0;
    for (auto* push : page.findChildren<QPushButton*>()) {
      if (push->text() == qs("去打开") && push->parentWidget()->isVisibleTo(&page)) ++shown;
    }
    return shown;
  };
  struct Case {
    std::optional<bool> reported;
    int rows;
  };
  for (const Case c : {Case{std::nullopt, 0}, Case{true, 0}, Case{false, 2}}) {
    prefs().update([&](Prefs::State& state) { state.accessibility = c.reported; });
    EXPECT_EQ(rowsShown(), c.rows);
  }
  button(page, "去打开")->click();
  EXPECT_EQ(desktop_->opened,
            std::vector<std::string>{std::string(TranslatePage::kAccessibilityPane)});
  const auto notes = page.findChildren<QLabel*>();
  EXPECT_TRUE(std::any_of(notes.begin(), notes.end(), [](QLabel* label) {
    return label->text() == qs("没能打开系统设置") && !label->isHidden();
  }));

  page.screenshotButton()->click();
  EXPECT_EQ(channel_->commandNames(), std::vector<std::string>{"screenshotTranslate"});
}

// Fn never reaches X11, so the stored choice "fn" holds Control: its title names that key, in
// every language and whichever key is Command, and reads unlike the other choices.
TEST_F(PagesTest, LookUpKeyChoicesNameTheKeysThatAreHeld) {
  ASSERT_TRUE(store_->setString("holdLookupKey", "fn"));
  for (const bool commandIsAlt : {false, true}) {
    L10n::setPcKeyNames([commandIsAlt] { return commandIsAlt; });
    for (const auto& language : L10n::supported) {
      SCOPED_TRACE(std::string(language.code) + (commandIsAlt ? ", Command on Alt" : ""));
      L10n::setLanguage(language.code);
      TranslatePage page(prefs());
      QComboBox* keys = menu(page, L("取词键"));
      ASSERT_NE(keys, nullptr);
      const QString held = keys->currentText();
      EXPECT_TRUE(held.contains(QStringLiteral("Ctrl"))) << held.toStdString();
      EXPECT_FALSE(held.contains(QStringLiteral("Fn"))) << held.toStdString();
      for (int i = 0; i < keys->count(); ++i) {
        if (i != keys->currentIndex()) {
          EXPECT_NE(keys->itemText(i), held);
        }
      }
    }
  }
}

// In every interface language, at the width the page has in the narrowest window and in the
// usual one, every wrapping text on the settings pages is as tall as its lines: French menu titles
// such as "Ma langue maternelle" were cut to a one-line row.
TEST_F(PagesTest, NoWrappedTextIsCutShortInAnyLanguage) {
  for (const auto& language : L10n::supported) {
    L10n::setLanguage(language.code);
    const auto pages = [&]() {
      std::vector<std::unique_ptr<QWidget>> made;
      made.push_back(std::make_unique<TypingPage>(prefs()));
      made.push_back(std::make_unique<ReplyPage>(prefs()));
      made.push_back(std::make_unique<StylePage>(prefs()));
      made.push_back(std::make_unique<TranslatePage>(prefs()));
      made.push_back(std::make_unique<PhrasesPage>(prefs()));
      return made;
    }();
    for (const auto& page : pages) {
      for (const int width : {680, 760}) {
        page->resize(width, 900);
        page->show();
        QApplication::processEvents();
        for (auto* label : page->findChildren<QLabel*>()) {
          if (!label->isVisible() || !label->wordWrap() || label->text().isEmpty()) continue;
          EXPECT_GE(label->height(), label->heightForWidth(label->width()))
              << language.code << " " << width << " " << label->text().toStdString();
        }
        // Nor does anything reach past the page's right edge.
        const auto* scroll = page->findChild<QScrollArea*>();
        EXPECT_LE(scroll ? scroll->widget()->width() - scroll->viewport()->width()
                         : page->minimumSizeHint().width() - width,
                  0)
            << language.code << " " << width << " " << page->metaObject()->className();
      }
    }
  }
}

TEST(PhrasesPageText, CodeBetweenBackticks) {
  EXPECT_EQ(PhrasesPage::withCode("如 `dz <b>` 行"),
            QStringLiteral("如 <code>dz &lt;b&gt;</code> 行"));
  EXPECT_EQ(PhrasesPage::withCode("a ` b"), QStringLiteral("a ` b"));
}

}  // namespace
}  // namespace torvik
