#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "MacIME/Panels/ModelObservers.h"
#include "MacIME/QuickTranslate/TranslateCardModel.h"

namespace torvik {

// What the word popup shows: a looked-up word or short expression (the translate card's picked
// word: looking up, failed, or its entry), or a phrase with its translation as it streams in.
// A new model shows an empty phrase with no translation yet. Main thread; observers run inside
// setContent().
class ImageWordModel {
 public:
  struct Translation {
    std::string source;
    std::optional<std::string> result;  // none while nothing has arrived
    bool failed = false;
    friend bool operator==(const Translation&, const Translation&) = default;
  };
  using Word = TranslateCardModel::PickedWord;
  using Content = std::variant<Word, Translation>;

  ImageWordModel() = default;
  ImageWordModel(const ImageWordModel&) = delete;
  ImageWordModel& operator=(const ImageWordModel&) = delete;

  [[nodiscard]] const Content& content() const { return content_; }
  void setContent(Content content) { observers_.assign(content_, std::move(content)); }

  // The speak button of a looked-up word.
  std::function<void()> onSpeak{};

  uint64_t addObserver(std::function<void()> observer) {
    return observers_.add(std::move(observer));
  }
  void removeObserver(uint64_t handle) { observers_.remove(handle); }

 private:
  Content content_{Translation{}};
  ModelObservers observers_;
};

}  // namespace torvik
