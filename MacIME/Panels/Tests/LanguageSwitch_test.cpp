#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Foundation/ManualRunLoop.h"
#include "IMECore/L10n/L10n.h"
#include "MacIME/Panels/CandidateBarWidget.h"
#include "MacIME/Panels/CandidatePanel.h"
#include "MacIME/Panels/PanelRender.h"
#include "MacIME/Panels/QtTextMeasurer.h"
#include "MacIME/Panels/ReplyBubbleWidget.h"
#include "MacIME/Panels/ReplyWidget.h"
#include "MacIME/Panels/Tests/QtTestApp.h"
#include "MacIME/Panels/TranslationWidget.h"

namespace torvik {
namespace {

namespace fs = std::filesystem;

// Every text a drawing shows or offers as help.
std::vector<std::string> textsOf(const PanelDrawing& drawing) {
  std::vector<std::string> texts;
  for (const auto& item : drawing.items) {
    if (const auto* text = std::get_if<TextItem>(&item)) texts.push_back(text->text);
  }
  for (const auto& region : drawing.regions) {
    if (!region.help.empty()) texts.push_back(region.help);
  }
  return texts;
}

bool shows(const PanelDrawingView& view, const std::string& text) {
  const std::vector<std::string> texts = textsOf(view.drawing());
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// The open panels with the shipped string tables: choosing another interface language redraws
// each of them at once, with no new content from its model.
class LanguageSwitchTest : public testing::Test {
 protected:
  LanguageSwitchTest() {
    loop_.installAsMainQueue();
    L10n::setResourceBundle(fs::path(TORVIK_SOURCE_RESOURCES));
    L10n::setLanguage("zh-Hans");
    bar_.setLearningMode(false);
    bar_.setItems({{.id = 0, .label = "1", .text = "你好"},
                   {.id = 1, .label = "2", .text = "拟好"},
                   {.id = 2, .label = "3", .text = "妮好"}});
    bar_.setSelected(0);
    bar_.setHasMore(true);
    bar_.setCommandHint(true);
    bar_.setTranslateLang(LangCode::en);
    card_.setPhase(TranslationModel::Phase::result("Shall we have dinner together tonight?"));
    reply_.setCollapsed(false);
  }
  ~LanguageSwitchTest() override { L10n::resetForTesting(); }

  void writeRender(QWidget& view, const std::string& name) {
    const fs::path folder = TORVIK_PANEL_RENDER_DIR;
    fs::create_directories(folder);
    EXPECT_TRUE(renderViewToPng(view, folder / (name + ".png"), 2));
  }

  platform::ManualRunLoop loop_;
  std::shared_ptr<const TextMeasurer> measurer_ = QtTextMeasurer::shared();
  std::shared_ptr<const CandidateBarView> barView_ = std::make_shared<const CandidateBarView>(
      measurer_, [] { return LangCode(LangCode::en); });
  CandidateModel bar_;
  TranslationModel card_;
  ReplyModel reply_;
  ReplyBubbleModel bubble_;
};

TEST_F(LanguageSwitchTest, EveryOpenPanelRedrawsInTheChosenLanguage) {
  struct Case {
    const char* panel;
    std::unique_ptr<PanelDrawingView> view;
    std::string chinese;  // a text of the panel in the source language
    std::string english;  // the same text after switching to English
  };
  std::vector<Case> cases;
  cases.push_back({"candidate bar", std::make_unique<CandidateBarWidget>(bar_, barView_),
                   "展开更多候选（↓）", "Show more candidates (↓)"});
  cases.push_back({"candidate bar's language button",
                   std::make_unique<CandidateBarWidget>(bar_, barView_), "英语", "English"});
  cases.push_back({"command hint",
                   std::make_unique<CommandHintWidget>(
                       CommandHint::Kind::sentence, [] { return LearningPair::defaultPair(); },
                       measurer_),
                   "整句翻译", "Translate sentence"});
  cases.push_back({"translation card", std::make_unique<TranslationWidget>(card_, measurer_),
                   "点击复制译文", "Click to copy the translation"});
  cases.push_back({"reply panel", std::make_unique<ReplyWidget>(reply_, measurer_), "帮我回复",
                   "Help me reply"});
  cases.push_back({"reply bubble", std::make_unique<ReplyBubbleWidget>(bubble_, measurer_),
                   "帮我回复", "Help me reply"});

  for (auto& c : cases) {
    SCOPED_TRACE(c.panel);
    EXPECT_TRUE(shows(*c.view, c.chinese));
  }
  L10n::sync("en");
  for (auto& c : cases) {
    SCOPED_TRACE(c.panel);
    EXPECT_TRUE(shows(*c.view, c.english));
    EXPECT_FALSE(shows(*c.view, c.chinese));
  }
  L10n::sync("zh-Hans");
  for (auto& c : cases) {
    SCOPED_TRACE(c.panel);
    EXPECT_TRUE(shows(*c.view, c.chinese));
  }
}

TEST_F(LanguageSwitchTest, AShownBarTakesTheSizeOfItsNewTexts) {
  CandidatePanel panel(bar_, barView_);
  panel.panel().show(Rect{{100, 300}, {2, 18}}, {.gap = 6});
  QCoreApplication::processEvents();
  const QSize chinese = panel.panel().size();
  EXPECT_EQ(chinese, panel.widget().sizeHint());

  L10n::sync("en");
  QCoreApplication::processEvents();
  // "English" on the language button is wider than "英语".
  EXPECT_GT(panel.panel().size().width(), chinese.width());
  EXPECT_EQ(panel.panel().size(), panel.widget().sizeHint());
  writeRender(panel.widget(), "switched-en-bar");

  // The card with its first-use hint, and the reply panel, for a person to look at.
  card_.setOffHint(true);
  TranslationWidget card(card_, measurer_);
  writeRender(card, "switched-en-card");
  EXPECT_TRUE(shows(card, "Click to copy the translation"));
  ReplyWidget reply(reply_, measurer_);
  writeRender(reply, "switched-en-reply");
}

}  // namespace
}  // namespace torvik
