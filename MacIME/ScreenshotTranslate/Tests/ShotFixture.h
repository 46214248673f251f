#pragma once

// What the screenshot controller's tests share: a controller over a hand-driven model service,
// a recognition queue and a settings file of its own, and the main queue's clock.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QEventLoop>
#include <QImage>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>

#include "AppKit/Screens.h"
#include "Foundation/Clock.h"
#include "Foundation/Geometry.h"
#include "MacIME/ScreenshotTranslate/ScreenshotTranslation.h"

namespace torvik::shottest {

// The main queue's clock (the test program's main installs it), moved by the tests that wait
// for a retry.
std::shared_ptr<platform::ManualClock>& testClock();

// Runs Qt's events until `done` holds, or gives up after many turns.
inline bool pumpUntil(const std::function<bool()>& done, int turns = 6000) {
  for (int i = 0; i < turns && !done(); ++i) {
    QEventLoop loop;
    QTimer::singleShot(5, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return done();
}

inline QImage settingsPage() {
  QImage image(TORVIK_FIXTURE_DIR "/settings-page.png");
  EXPECT_FALSE(image.isNull());
  return image;
}

// A model service answering by hand: the test streams partial text and completes.
struct FakeModel {
  MacAI::ChatRequest request;
  AICompletion completion;
  int calls = 0;
};

// The word popup's window, recorded.
struct FakePopupWindow final : WordPopup::Window {
  std::vector<platform::Rect>* shows;
  bool shown = false;
  explicit FakePopupWindow(std::vector<platform::Rect>* s) : shows(s) {}
  void showBelow(const platform::Rect& anchor) override {
    shows->push_back(anchor);
    shown = true;
  }
  void hide() override { shown = false; }
  [[nodiscard]] bool visible() const override { return shown; }
  [[nodiscard]] platform::Rect frame() const override { return {}; }
};

struct Fixture {
  FakeModel model;
  // The word popup's look-ups (word, sentence), counters and placements.
  std::vector<std::pair<std::string, std::string>> lookups;
  std::vector<std::string> counted;
  std::vector<platform::Rect> popupShows;
  // The watch of other screenshot tools, as the tests set it.
  double swallowEscUntil = 0;
  bool overlayShown = false;
  std::vector<bool> dismissed;
  std::unique_ptr<platform::DispatchQueue> recognition =
      platform::DispatchQueue::makeSerial("test.recognition");
  std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("shot-test-" + std::to_string(::getpid()));
  std::vector<std::filesystem::path> revealed;
  std::shared_ptr<ScreenshotTranslation> shots;
  std::shared_ptr<platform::SettingsStore> settings;
  int picks = 0;
  // The user's pick; unset: cancelled at once.
  std::function<void(std::function<void(std::optional<RegionPicker::Picked>)>)> pickWith;
  // The text a picked region reads as; unset: none.
  std::function<std::optional<std::string>(const QImage&)> recognise;
  // The screens the whole-image window may go on; unset: Qt's.
  std::optional<std::vector<platform::ScreenInfo>> screens;

  Fixture() {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    settings = std::make_shared<platform::SettingsStore>(folder, "settings");
    settings->registerDefaults(
        {{"screenshotTranslate", true}, {"screenshotBall", true}, {"screenshotBar", true}});
    ScreenshotTranslation::Environment e;
    e.settings = settings;
    e.pick = [this](std::function<void(std::optional<RegionPicker::Picked>)> done) {
      ++picks;
      if (pickWith) {
        pickWith(std::move(done));
      } else {
        done(std::nullopt);
      }
    };
    e.chat = [this](MacAI::ChatRequest request, AICompletion completion) {
      model.request = std::move(request);
      model.completion = std::move(completion);
      ++model.calls;
    };
    e.job = {.target = [](std::string_view) { return LangCode(LangCode::zh); },
             .pair = [] { return LearningPair{}; }};
    e.recognition = recognition.get();
    e.recognizeText = [this](const QImage& image) -> std::optional<std::string> {
      return recognise ? recognise(image) : std::nullopt;
    };
    e.clock = testClock();
    e.screens = [this] { return screens ? *screens : platform::screens(); };
    e.captureFolders = {folder / "Pictures", folder / "Pictures" / "Screenshots"};
    e.saveFolder = folder;
    e.reveal = [this](const std::filesystem::path& p) { revealed.push_back(p); };
    e.word.lookup = [this](std::string_view word, std::string_view sentence,
                           WordLookup::Completion) { lookups.emplace_back(word, sentence); };
    e.word.speak = [](std::string_view, LangCode, bool, int) {};
    e.word.count = [this](std::string_view name) { counted.emplace_back(name); };
    e.word.makeWindow = [this](ImageWordModel&) {
      return std::make_unique<FakePopupWindow>(&popupShows);
    };
    e.swallowEscUntil = [this] { return swallowEscUntil; };
    e.shotOverlayShown = [this] { return overlayShown; };
    e.dismissShotTool = [this](bool retry) { dismissed.push_back(retry); };
    shots = std::make_shared<ScreenshotTranslation>(std::move(e));
  }
  ~Fixture() {
    shots.reset();
    std::filesystem::remove_all(folder);
  }
};

}  // namespace torvik::shottest
