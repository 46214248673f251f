#pragma once

// Stand-ins for the card window and the AI service's set-up, as the sentence translation's tests
// drive them.

#include <string>
#include <vector>

#include "MacIME/InTextTranslation/SentenceTranslation.h"
#include "MacIME/InputController/ControllerSeams.h"

namespace torvik::test {

// The card as the flow drives it: shown, placed and hidden on command.
class FakeCard final : public TranslationCard {
 public:
  bool shown = false;
  int shows = 0;
  std::vector<platform::Rect> anchors;
  bool visible() const override { return shown; }
  bool dragging() const override { return false; }
  void show(const platform::Rect& anchor) override {
    shown = true;
    ++shows;
    anchors.push_back(anchor);
  }
  void place(const platform::Rect& anchor) override { anchors.push_back(anchor); }
  void hide() override { shown = false; }
  void drag() override {}
  void dragEnded() override {}
};

// Whether the AI service is set up, as the flow asks before it sends anything.
class ServiceAccess final : public SpeechAndTranslation {
 public:
  bool configured = true;
  bool canTranslate() const override { return configured; }
  std::string setupAdvice() const override { return "设置 cloudBaseURL"; }
};

}  // namespace torvik::test
