#include "MacIME/ImageTranslate/WordPopup.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Foundation/Dispatch.h"
#include "IMECore/L10n/L10n.h"
#include "MacIME/ImageTranslate/ImageWordView.h"
#include "MacIME/ImageTranslate/ImageWordWidget.h"
#include "MacIME/Panels/PanelRender.h"
#include "MacIME/Panels/QtTextMeasurer.h"
#include "MacIME/Panels/Tests/FakeTextMeasurer.h"
#include "MacIME/Panels/Tests/QtTestApp.h"

namespace torvik {
namespace {

using Translation = ImageWordModel::Translation;
using Word = ImageWordModel::Word;

struct FakeWindow final : WordPopup::Window {
  std::vector<platform::Rect>* shows;
  int* hides;
  bool shown = false;
  FakeWindow(std::vector<platform::Rect>* s, int* h) : shows(s), hides(h) {}
  void showBelow(const platform::Rect& anchor) override {
    shows->push_back(anchor);
    shown = true;
  }
  void hide() override {
    ++*hides;
    shown = false;
  }
  [[nodiscard]] bool visible() const override { return shown; }
  [[nodiscard]] platform::Rect frame() const override { return {}; }
};

// A popup whose look-up, translation, voice and counters are held by the test.
struct Popup {
  struct Spoken {
    std::string text;
    bool automatic;
    int times;
  };
  std::vector<std::pair<std::string, std::string>> lookups;  // word, sentence
  std::vector<WordLookup::Completion> lookupAnswers;
  std::vector<std::string> translations;
  std::vector<WordPopup::Partial> partials;
  std::vector<AICompletion> translationAnswers;
  std::vector<Spoken> spoken;
  std::vector<std::string> counted;
  std::vector<platform::Rect> shows;
  int hides = 0;
  std::unique_ptr<WordPopup> popup;

  Popup() {
    WordPopup::Environment e;
    e.lookup = [this](std::string_view word, std::string_view sentence,
                      WordLookup::Completion done) {
      lookups.emplace_back(word, sentence);
      lookupAnswers.push_back(std::move(done));
    };
    e.translate = [this](std::string_view text, WordPopup::Partial partial, AICompletion done) {
      translations.emplace_back(text);
      partials.push_back(std::move(partial));
      translationAnswers.push_back(std::move(done));
    };
    e.speak = [this](std::string_view text, LangCode lang, bool automatic, int times) {
      EXPECT_EQ(lang, LangCode(LangCode::en));
      spoken.push_back({std::string(text), automatic, times});
    };
    e.count = [this](std::string_view name) { counted.emplace_back(name); };
    e.makeWindow = [this](ImageWordModel&) { return std::make_unique<FakeWindow>(&shows, &hides); };
    popup = std::make_unique<WordPopup>(std::move(e));
  }
  const ImageWordModel::Content& content() const { return popup->model().content(); }
};

const platform::Rect kAnchor{{200, 500}, {60, 14}};
const WordLookup::Entry kEntry{"/əˈkaʊnt/", "n. 账户；账号", "accounts"};

TEST(WordPopup, UpToFourWordsAreSpokenAndLookedUpFiveAreTranslated) {
  struct Case {
    std::string name;
    std::vector<std::string> words;
    bool lookedUp;
    std::string counter;
  };
  const std::vector<Case> cases = {
      {"one word", {"Account"}, true, "shot.image_word"},
      {"four words", {"at", "least", "eight", "characters"}, true, "shot.image_word"},
      {"five words", {"must", "contain", "at", "least", "eight"}, false, "shot.image_phrase"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Popup p;
    p.popup->pick(c.words, "Your password must contain at least eight characters.", kAnchor,
                  "shot.image");
    std::string joined;
    for (const auto& w : c.words) joined += (joined.empty() ? "" : " ") + w;
    EXPECT_EQ(p.counted, std::vector<std::string>{c.counter});
    ASSERT_EQ(p.shows.size(), 1u);
    EXPECT_EQ(p.shows[0], kAnchor);
    if (c.lookedUp) {
      // Spoken before its meaning is known, once, as speech nobody pressed a button for.
      ASSERT_EQ(p.spoken.size(), 1u);
      EXPECT_EQ(p.spoken[0].text, joined);
      EXPECT_TRUE(p.spoken[0].automatic);
      EXPECT_EQ(p.spoken[0].times, 1);
      ASSERT_EQ(p.lookups.size(), 1u);
      EXPECT_EQ(p.lookups[0].first, joined);
      EXPECT_EQ(p.lookups[0].second, "Your password must contain at least eight characters.");
      EXPECT_TRUE(p.translations.empty());
      EXPECT_EQ(p.content(), ImageWordModel::Content(Word{joined, std::nullopt, false}));
      p.lookupAnswers[0](kEntry);
      EXPECT_EQ(p.content(), ImageWordModel::Content(Word{joined, kEntry, false}));
    } else {
      EXPECT_TRUE(p.spoken.empty());
      EXPECT_TRUE(p.lookups.empty());
      EXPECT_EQ(p.translations, std::vector<std::string>{joined});
      EXPECT_EQ(p.content(), ImageWordModel::Content(Translation{joined, std::nullopt, false}));
    }
    // Each answer places the popup again, so that it takes the new size.
    EXPECT_EQ(p.shows.size(), c.lookedUp ? 2u : 1u);
  }
}

TEST(WordPopup, ShowsThePhraseTranslationAsItStreamsAndTrimsTheLast) {
  Popup p;
  const std::vector<std::string> words = {"Your", "password", "must", "contain", "eight"};
  p.popup->pick(words, "", kAnchor, "hold");
  const std::string source = "Your password must contain eight";
  struct Step {
    std::string name;
    std::function<void()> act;
    Translation shown;
  };
  const std::vector<Step> steps = {
      {"a partial as it came", [&] { p.partials[0]("你的密码\n"); }, {source, "你的密码\n", false}},
      {"the last trimmed of blank lines",
       [&] { p.translationAnswers[0](std::string("\n\n你的密码必须包含八个\n\n")); },
       {source, "你的密码必须包含八个", false}},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    s.act();
    EXPECT_EQ(p.content(), ImageWordModel::Content(s.shown));
  }
  EXPECT_EQ(p.counted, std::vector<std::string>{"hold_phrase"});

  // A failed translation keeps the phrase and says so.
  p.popup->pick(words, "", kAnchor, "hold");
  p.translationAnswers[1](std::unexpected(AIError::http(502)));
  EXPECT_EQ(p.content(), ImageWordModel::Content(Translation{source, std::nullopt, true}));
  // The speak button says nothing for a phrase.
  p.popup->model().onSpeak();
  EXPECT_TRUE(p.spoken.empty());
}

TEST(WordPopup, TheLastPickWinsAndAHiddenPopupStaysHidden) {
  Popup p;
  // No words: nothing at all, not even a new request number.
  p.popup->pick({}, "", kAnchor, "shot.image");
  EXPECT_EQ(p.popup->request(), 0);
  EXPECT_EQ(p.popup->window(), nullptr);
  EXPECT_TRUE(p.counted.empty());

  p.popup->pick({"Account"}, "Account settings", kAnchor, "shot.image");
  p.popup->pick({"settings"}, "Account settings", kAnchor, "shot.image");
  // The first pick's meaning comes after the second pick, which still waits: dropped.
  p.lookupAnswers[0](kEntry);
  EXPECT_EQ(p.content(), ImageWordModel::Content(Word{"settings", std::nullopt, false}));
  p.lookupAnswers[1](std::unexpected(AIError::http(500)));
  EXPECT_EQ(p.content(), ImageWordModel::Content(Word{"settings", std::nullopt, true}));

  // The speak button says the word again, as pressed speech.
  p.popup->model().onSpeak();
  ASSERT_EQ(p.spoken.size(), 3u);
  EXPECT_EQ(p.spoken[2].text, "settings");
  EXPECT_FALSE(p.spoken[2].automatic);

  // Hidden by its owner: the answers still on their way are dropped, the window stays hidden.
  p.popup->pick({"Save", "changes", "to", "your", "account"}, "", kAnchor, "shot.image");
  p.popup->hide();
  EXPECT_EQ(p.hides, 1);
  const size_t shows = p.shows.size();
  p.partials[0]("保存");
  p.translationAnswers[0](std::string("保存对账户的更改"));
  platform::drainMainQueue();
  EXPECT_EQ(p.shows.size(), shows);
  EXPECT_FALSE(p.popup->window()->visible());
  EXPECT_EQ(p.content(), ImageWordModel::Content(
                             Translation{"Save changes to your account", std::nullopt, false}));
  // The popup itself gone: a late answer finds nothing to change.
  p.popup->pick({"Account"}, "", kAnchor, "shot.image");
  auto late = std::move(p.lookupAnswers.back());
  p.popup.reset();
  late(kEntry);
}

class ImageWordViewTest : public ::testing::Test {
 protected:
  ImageWordViewTest() { L10n::setLanguage("zh-Hans"); }
  ~ImageWordViewTest() override { L10n::resetForTesting(); }
};

std::vector<std::string> texts(const PanelDrawing& drawing) {
  std::vector<std::string> out;
  for (const DrawItem& item : drawing.items) {
    if (const auto* text = std::get_if<TextItem>(&item)) out.push_back(text->text);
  }
  return out;
}

TEST_F(ImageWordViewTest, DrawsTheGlossBoxOrThePhraseInEachState) {
  test::FakeTextMeasurer measurer;
  struct Case {
    std::string name;
    ImageWordModel::Content content;
    std::vector<std::string> texts;
    bool speakButton;
  };
  const std::vector<Case> cases = {
      {"looking up", Word{"Account", std::nullopt, false}, {"Account", "查询中…"}, true},
      {"looked up", Word{"Account", kEntry, false}, {"Account", kEntry.phonetic}, true},
      {"look-up failed", Word{"Account", std::nullopt, true}, {"没查到，检查一下网络"}, true},
      {"translating", Translation{"a b c d e", std::nullopt, false}, {"正在翻译…"}, false},
      {"translated", Translation{"a b c d e", "甲乙丙丁戊", false}, {}, false},
      {"translation failed",
       Translation{"a b c d e", std::nullopt, true},
       {"翻译失败，检查一下网络"},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImageWordModel model;
    model.setContent(c.content);
    const PanelDrawing drawing = ImageWordView::draw(model, measurer);
    EXPECT_EQ(drawing.size.width, ImageWordView::kContentWidth + 2 * ImageWordView::kPadding);
    const auto all = texts(drawing);
    for (const auto& t : c.texts) {
      EXPECT_NE(std::find(all.begin(), all.end(), t), all.end()) << t;
    }
    const bool speak = std::ranges::any_of(drawing.regions, [](const HitRegion& r) {
      return r.key.action == RegionAction::speakGloss;
    });
    EXPECT_EQ(speak, c.speakButton);
  }
}

// Renders in the real font, written under the build tree for a person to look at.
TEST_F(ImageWordViewTest, RendersWordAndPhrase) {
  const std::filesystem::path folder = TORVIK_RENDER_DIR;
  std::filesystem::create_directories(folder);
  struct Case {
    std::string name;
    ImageWordModel::Content content;
  };
  const std::vector<Case> cases = {
      {"word-popup-entry", Word{"account", kEntry, false}},
      {"word-popup-phrase",
       Translation{"Your password must contain at least eight characters and one number.",
                   "你的密码必须至少包含八个字符和一个数字。", false}},
      {"word-popup-translating", Translation{"Save changes to your account", std::nullopt, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImageWordModel model;
    model.setContent(c.content);
    ImageWordWidget widget(model, QtTextMeasurer::shared());
    EXPECT_TRUE(renderViewToPng(widget, folder / (c.name + ".png"), 2));
    const QImage image = renderView(widget);
    EXPECT_EQ(image.width(), 292);
    EXPECT_GT(image.height(), 40);
  }
}

// The popup on screen follows a change of the interface language while it shows.
TEST_F(ImageWordViewTest, ThePopupRedrawsInANewInterfaceLanguage) {
  ::setenv("TORVIK_RESOURCES", TORVIK_SOURCE_RESOURCES, 1);
  L10n::setLanguage("zh-Hans");
  WordPopup popup({.translate = [](std::string_view, WordPopup::Partial, AICompletion) {},
                   .count = [](std::string_view) {}});
  popup.pick({"Save", "changes", "to", "your", "account"}, "", kAnchor, "shot.image");
  ImageWordWidget* widget = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() == "WordPopup") widget = w->findChild<ImageWordWidget*>();
  }
  ASSERT_NE(widget, nullptr);
  const auto shows = [&](const std::string& text) {
    return std::ranges::count(texts(widget->drawing()), text) == 1;
  };
  EXPECT_TRUE(shows("正在翻译…"));
  L10n::setLanguage("en");
  ASSERT_TRUE(L10n::hasBundle());
  ASSERT_NE(L("正在翻译…"), "正在翻译…");
  platform::drainMainQueue();
  EXPECT_TRUE(shows(L("正在翻译…")));
  ::unsetenv("TORVIK_RESOURCES");
}

}  // namespace
}  // namespace torvik
