#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "MacIME/HoldLookup/HoldLookup.h"
#include "MacIME/ImageTranslate/WordPopup.h"

namespace torvik {

// Hold-to-look-up explains its picks in the same word popup as the whole-image window: its gloss
// box with the speak button, phrases translated as they stream in, texts that follow the
// interface language. A dismissal hides it and drops the answers still on their way. Main thread.
class HoldLookupWordPopup final : public HoldLookupPopup {
 public:
  // The default environment is the program's look-up, translation, voice and counters.
  explicit HoldLookupWordPopup(WordPopup::Environment environment = {})
      : popup_(std::move(environment)) {}

  void pick(const std::vector<std::string>& words, const std::string& sentence,
            const platform::Rect& anchor, std::string_view countKey) override {
    popup_.pick(words, sentence, anchor, countKey);
  }
  void dismiss() override { popup_.hide(); }
  [[nodiscard]] bool visible() const override {
    return popup_.window() != nullptr && popup_.window()->visible();
  }
  [[nodiscard]] platform::Rect frame() const override {
    return popup_.window() != nullptr ? popup_.window()->frame() : platform::Rect{};
  }

  [[nodiscard]] const WordPopup& popup() const { return popup_; }

 private:
  WordPopup popup_;
};

}  // namespace torvik
