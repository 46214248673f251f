#include "MacIME/HoldLookup/HoldLookupWordPopup.h"

#include <gtest/gtest.h>

#include "MacIME/HoldLookup/Tests/HoldLookupFakes.h"

namespace torvik {
namespace {

using platform::DesktopEvent;
using platform::Point;
using platform::Rect;
using testing::blockOf;
using testing::HoldLookupRig;
using Translation = ImageWordModel::Translation;
using Word = ImageWordModel::Word;

constexpr uint32_t kOption = HoldLookup::option;

// The popup's window as the panel places it: 292 by 80 points, 6 points below the anchor.
struct PlacedWindow final : WordPopup::Window {
  std::vector<Rect>* shows;
  bool shown = false;
  Rect placed{};
  explicit PlacedWindow(std::vector<Rect>* s) : shows(s) {}
  void showBelow(const Rect& anchor) override {
    shows->push_back(anchor);
    shown = true;
    placed = {{anchor.minX(), anchor.minY() - 6 - 80}, {292, 80}};
  }
  void hide() override { shown = false; }
  [[nodiscard]] bool visible() const override { return shown; }
  [[nodiscard]] Rect frame() const override { return placed; }
};

// The controller with the word popup it runs with, whose look-ups, translations, voice and
// counters wait for the test; one recognised line of six words around the pointer.
struct WordPopupRig {
  std::vector<std::pair<std::string, std::string>> lookups;
  std::vector<WordLookup::Completion> lookupAnswers;
  std::vector<WordPopup::Partial> partials;
  std::vector<AICompletion> translationAnswers;
  std::vector<std::string> spoken;
  std::vector<std::string> counted;
  std::vector<Rect> shows;
  std::shared_ptr<HoldLookupWordPopup> popup;
  std::unique_ptr<HoldLookupRig> rig;

  WordPopupRig() {
    WordPopup::Environment e;
    e.lookup = [this](std::string_view word, std::string_view sentence,
                      WordLookup::Completion done) {
      lookups.emplace_back(word, sentence);
      lookupAnswers.push_back(std::move(done));
    };
    e.translate = [this](std::string_view, WordPopup::Partial partial, AICompletion done) {
      partials.push_back(std::move(partial));
      translationAnswers.push_back(std::move(done));
    };
    e.speak = [this](std::string_view text, LangCode, bool, int) { spoken.emplace_back(text); };
    e.count = [this](std::string_view name) { counted.emplace_back(name); };
    e.makeWindow = [this](ImageWordModel&) { return std::make_unique<PlacedWindow>(&shows); };
    popup = std::make_shared<HoldLookupWordPopup>(std::move(e));
    rig = std::make_unique<HoldLookupRig>("option", popup);
    rig->hold(kOption, 0.5);
    // Area (140, 220)-(1140, 580); word i lies at screen x 540 + 70 i, y 400 to 416, that is
    // view y 384 to 400.
    std::vector<ImageTranslate::Word> words;
    const std::vector<std::string> texts = {"Your",    "password", "must",
                                            "contain", "eight",    "characters"};
    for (size_t i = 0; i < texts.size(); ++i) {
      words.push_back({texts[i], {{400.0 + 70 * static_cast<double>(i), 180}, {60, 16}}});
    }
    rig->recognitions.at(0).done(HoldLookup::Recognized{
        .blocks = {blockOf(std::move(words), "Your password must contain eight characters")},
        .imageSize = {1000, 360}});
  }

  // Picks the words from the first to the `last` (by their index) as the view hands them over.
  void pickUpTo(size_t last) {
    const auto& words = rig->controller->store().words;
    const Point from{words[0].rect.midX(), words[0].rect.midY()};
    const Point to{words[last].rect.midX(), words[last].rect.midY()};
    rig->controller->picked(rig->controller->store().select(from, to));
  }
  [[nodiscard]] const ImageWordModel::Content& content() const {
    return popup->popup().model().content();
  }
};

TEST(HoldLookupWordPopup, APickedWordIsSpokenAndLookedUpAndEscapeDropsItsLateAnswer) {
  WordPopupRig p;
  p.pickUpTo(0);
  EXPECT_EQ(p.spoken, std::vector<std::string>{"Your"});
  ASSERT_EQ(p.lookups.size(), 1u);
  EXPECT_EQ(p.lookups[0].second, "Your password must contain eight characters");
  EXPECT_EQ(p.counted, std::vector<std::string>{"hold_word"});
  ASSERT_FALSE(p.shows.empty());
  EXPECT_EQ(p.shows[0], (Rect{{540, 400}, {60, 16}}));
  EXPECT_TRUE(p.popup->visible());
  EXPECT_EQ(p.popup->frame(), (Rect{{540, 314}, {292, 80}}));
  EXPECT_EQ(p.content(), ImageWordModel::Content(Word{"Your", std::nullopt, false}));

  // Escape while the key is held closes the overlay and the popup; the meaning that comes after
  // brings nothing back.
  p.rig->controller->handle(
      {.kind = DesktopEvent::Kind::keyDown, .keysym = DesktopEvent::keyEscape});
  EXPECT_FALSE(p.rig->controller->active());
  EXPECT_FALSE(p.popup->visible());
  const size_t shows = p.shows.size();
  p.lookupAnswers[0](WordLookup::Entry{"/jɔː/", "pron. 你的", ""});
  p.rig->loop.advanceBy(0.1);
  EXPECT_FALSE(p.popup->visible());
  EXPECT_EQ(p.shows.size(), shows);
  EXPECT_EQ(p.content(), ImageWordModel::Content(Word{"Your", std::nullopt, false}));
}

TEST(HoldLookupWordPopup, WhatClosesThePhrasePopupAndDropsItsStream) {
  struct Case {
    const char* label;
    DesktopEvent event;
    Point pointer;
    bool staysOpen;
  };
  const Case cases[] = {
      {"a click inside it", {.kind = DesktopEvent::Kind::leftMouseDown}, {600, 350}, true},
      {"a key other than Escape",
       {.kind = DesktopEvent::Kind::keyDown, .keysym = 0x61},
       {1000, 700},
       true},
      {"a click elsewhere", {.kind = DesktopEvent::Kind::leftMouseDown}, {1000, 700}, false},
      {"another button elsewhere",
       {.kind = DesktopEvent::Kind::otherMouseDown},
       {1000, 700},
       false},
      {"Escape",
       {.kind = DesktopEvent::Kind::keyDown, .keysym = DesktopEvent::keyEscape},
       {600, 350},
       false},
  };
  const std::string phrase = "Your password must contain eight";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WordPopupRig p;
    p.pickUpTo(4);
    EXPECT_TRUE(p.spoken.empty()) << "a phrase is not spoken";
    EXPECT_EQ(p.counted, std::vector<std::string>{"hold_phrase"});
    ASSERT_EQ(p.partials.size(), 1u);
    // Letting go of the key closes the overlay and leaves the popup.
    p.rig->hold(0, 0.1);
    ASSERT_FALSE(p.rig->controller->active());
    ASSERT_TRUE(p.popup->visible());

    p.rig->pointer = c.pointer;
    p.rig->controller->handle(c.event);
    EXPECT_EQ(p.popup->visible(), c.staysOpen);
    p.partials[0]("你的密码");
    EXPECT_EQ(
        p.content(),
        ImageWordModel::Content(Translation{
            phrase, c.staysOpen ? std::optional<std::string>("你的密码") : std::nullopt, false}));
    p.translationAnswers[0](std::string("你的密码必须包含八个\n"));
    p.rig->loop.advanceBy(0.1);
    EXPECT_EQ(p.popup->visible(), c.staysOpen);
    EXPECT_EQ(
        p.content(),
        ImageWordModel::Content(Translation{
            phrase, c.staysOpen ? std::optional<std::string>("你的密码必须包含八个") : std::nullopt,
            false}));
  }
}

}  // namespace
}  // namespace torvik
