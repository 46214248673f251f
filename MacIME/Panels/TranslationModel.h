#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "MacIME/Panels/ModelObservers.h"

namespace torvik {

// What the sentence-translation card shows: the translation of the sentence being typed, a
// failure, or a spinner while it is under way. The sentence-translation flow keeps one instance
// for the process, fills it and installs the callbacks once; the card's view draws it and reports
// the user's actions through the callbacks (it never writes the model). An unset callback makes
// its control do nothing.
//
// Every setter tells the observers when the value changed; setting an equal value is not a
// change. Main thread only; observers run inside the setter.
class TranslationModel {
 public:
  // The card's state: the translated text, a failure message, or loading. Two phases are equal
  // when they are the same case with equal text.
  class Phase {
   public:
    enum class Kind { result, failed, loading };

    [[nodiscard]] static Phase result(std::string text) { return {Kind::result, std::move(text)}; }
    [[nodiscard]] static Phase failed(std::string message) {
      return {Kind::failed, std::move(message)};
    }
    [[nodiscard]] static Phase loading() { return {Kind::loading, {}}; }

    [[nodiscard]] Kind kind() const { return kind_; }
    // The translation or the failure message; empty while loading.
    [[nodiscard]] const std::string& text() const { return text_; }

    friend bool operator==(const Phase&, const Phase&) = default;

   private:
    Phase(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
    Kind kind_;
    std::string text_;
  };

  TranslationModel() = default;
  TranslationModel(const TranslationModel&) = delete;
  TranslationModel& operator=(const TranslationModel&) = delete;

  // The sentence being translated, kept for the owner; the card does not show it.
  [[nodiscard]] const std::string& source() const { return source_; }
  void setSource(std::string source);
  [[nodiscard]] const Phase& phase() const { return phase_; }
  void setPhase(Phase phase);
  // The translation has just been copied: the card shows the copied notice.
  [[nodiscard]] bool copied() const { return copied_; }
  void setCopied(bool copied);
  // Show the line that tells how to switch sentence translation off.
  [[nodiscard]] bool offHint() const { return offHint_; }
  void setOffHint(bool offHint);

  std::function<void()> onSpeak{};
  std::function<void()> onClose{};
  std::function<void()> onCopy{};
  std::function<void()> onDisable{};
  // A drag on the card: on every change of it, and once at its end. The callee reads the
  // pointer's position itself.
  std::function<void()> onDrag{};
  std::function<void()> onDragEnd{};

  uint64_t addObserver(std::function<void()> observer) {
    return observers_.add(std::move(observer));
  }
  void removeObserver(uint64_t handle) { observers_.remove(handle); }

 private:
  std::string source_;
  Phase phase_ = Phase::loading();
  bool copied_ = false;
  bool offHint_ = false;
  ModelObservers observers_;
};

}  // namespace torvik
