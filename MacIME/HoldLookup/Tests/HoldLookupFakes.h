#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/ManualRunLoop.h"
#include "Foundation/SettingsStore.h"
#include "MacIME/HoldLookup/HoldLookup.h"

namespace torvik::testing {

struct FakeOverlay final : HoldLookupOverlay {
  int shows = 0;
  int hides = 0;
  bool shown = false;
  platform::Rect shownFrame{};
  void show(const platform::Rect& frame) override {
    ++shows;
    shown = true;
    shownFrame = frame;
  }
  void hide() override {
    ++hides;
    shown = false;
  }
  [[nodiscard]] bool visible() const override { return shown; }
  [[nodiscard]] platform::Rect frame() const override { return shownFrame; }
  void redraw() override {}
};

struct FakePopup final : HoldLookupPopup {
  struct Pick {
    std::vector<std::string> words;
    std::string sentence;
    platform::Rect anchor;
  };
  std::vector<Pick> picks;
  int dismissals = 0;
  bool shown = false;
  platform::Rect shownFrame{{100, 100}, {280, 80}};
  void pick(const std::vector<std::string>& words, const std::string& sentence,
            const platform::Rect& anchor, std::string_view) override {
    picks.push_back({words, sentence, anchor});
    shown = true;
  }
  void dismiss() override {
    ++dismissals;
    shown = false;
  }
  [[nodiscard]] bool visible() const override { return shown; }
  [[nodiscard]] platform::Rect frame() const override { return shownFrame; }
};

// One recognised block of one line.
inline ImageTranslate::Block blockOf(std::vector<ImageTranslate::Word> words, std::string text) {
  ImageTranslate::Line line{.text = text, .rect = {}, .words = std::move(words)};
  return {.lines = {line}, .text = std::move(text)};
}

// A controller over one 1280 by 800 screen, virtual time, a fake overlay and popup, and
// recognitions that wait until the test answers them. A test may hand in another popup.
struct HoldLookupRig {
  struct Recognition {
    platform::Rect area;
    std::function<void(std::optional<HoldLookup::Recognized>)> done;
  };

  platform::ManualRunLoop loop;
  std::shared_ptr<platform::SettingsStore> settings =
      std::make_shared<platform::SettingsStore>("", "holdlookup-test");
  platform::Point pointer{640, 400};
  FakeOverlay* overlay = nullptr;
  std::shared_ptr<FakePopup> popup = std::make_shared<FakePopup>();
  std::vector<Recognition> recognitions;
  std::vector<std::string> counts;
  std::shared_ptr<HoldLookup> controller;

  explicit HoldLookupRig(std::string key = "option",
                         std::shared_ptr<HoldLookupPopup> otherPopup = nullptr) {
    loop.installAsMainQueue();
    setKey(std::move(key));
    HoldLookup::Environment environment;
    environment.settings = settings;
    environment.clock = loop.clock();
    environment.pointer = [this] { return pointer; };
    environment.screens = [] {
      const platform::Rect frame{{0, 0}, {1280, 800}};
      return std::vector<platform::ScreenInfo>{{frame, frame, 1}};
    };
    environment.recognize = [this](platform::Rect area, auto done) {
      recognitions.push_back({area, std::move(done)});
    };
    environment.makeOverlay = [this](HoldLookupView&) {
      auto fake = std::make_unique<FakeOverlay>();
      overlay = fake.get();
      return fake;
    };
    environment.popup = otherPopup ? std::move(otherPopup) : popup;
    environment.count = [this](std::string_view name) { counts.emplace_back(name); };
    controller = std::make_shared<HoldLookup>(std::move(environment));
  }

  void setKey(std::string key) { settings->registerDefaults({{"holdLookupKey", std::move(key)}}); }

  // Holds `flags` (HoldLookup::Flag bits) for `seconds` of virtual time.
  void hold(uint32_t flags, double seconds) {
    controller->flagsChanged(flags);
    loop.advanceBy(seconds);
  }

  [[nodiscard]] int activations() const {
    return static_cast<int>(std::count(counts.begin(), counts.end(), "hold.lookup"));
  }
};

}  // namespace torvik::testing
