#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Foundation/Clock.h"
#include "Foundation/Dispatch.h"
#include "Foundation/Geometry.h"
#include "InputMethodKit/TextClient.h"
#include "MacIME/InTextTranslation/CommandTapSwaps.h"
#include "MacIME/InTextTranslation/TranslationAnchor.h"
#include "MacIME/InputController/ControllerSeams.h"
#include "MacIME/Panels/TranslationModel.h"

namespace torvik {

class MacTranslator;
class SentenceTranslationTrace;

// The card window of the sentence translation, as the flow drives it. The flow owns the model
// the card draws; the card places itself (above the anchor when it fits, its text starting at
// the anchor's left edge) and keeps itself in place while the translation grows.
//
// Main thread only.
class TranslationCard {
 public:
  virtual ~TranslationCard() = default;
  [[nodiscard]] virtual bool visible() const = 0;
  // The user is dragging the card.
  [[nodiscard]] virtual bool dragging() const = 0;
  // A new sentence: forgets where the user dragged the card and places it at `anchor`.
  virtual void show(const platform::Rect& anchor) = 0;
  // Places it again for new content, unless the user is dragging it or moved it.
  virtual void place(const platform::Rect& anchor) = 0;
  virtual void hide() = 0;
  // One step of the user's drag (the card reads the pointer), and its end.
  virtual void drag() = 0;
  virtual void dragEnded() = 0;
};

// The translation of the sentence being typed, in a card above it: scheduled 1 s after a commit
// or 0.4 s after sentence-ending punctuation, taken from the text before the caret (else from
// what this controller committed), skipped over the length limit, shown from the translator's
// cache or streamed in, and hidden after 20 s. Results whose sentence is no longer the card's
// are dropped. Also the switch of the feature (Control-Shift-T, the menu, the card's button) and
// the card's speak and copy buttons.
//
// Without the AI service set up nothing is sent: the card says once, in the interface language,
// what to set, and stays away after that.
//
// Threads: main thread only (the translator calls back there).
class SentenceTranslation final : public InTextFeatures {
 public:
  struct Environment {
    // The window; null: a card that never shows (the flow still runs, for headless tools).
    std::shared_ptr<TranslationCard> card = nullptr;
    // The translator; null: MacTranslator::shared() at each request.
    MacTranslator* translator = nullptr;
    // The attached screens, primary first; null: platform::screens().
    std::function<std::vector<platform::ScreenInfo>()> screens = nullptr;
    // Puts a plain text on the clipboard; null: nothing is copied.
    std::function<void(const std::string&)> copyText = nullptr;
    // The clock of the traces; null: the system clock.
    std::shared_ptr<const platform::Clock> clock = nullptr;
  };

  explicit SentenceTranslation(Environment environment);
  ~SentenceTranslation() override;

  // Installs a flow over the Qt card (TranslationCardPanel) as the controller's in-text feature.
  static void start();

  // The card's model, one for the process.
  [[nodiscard]] TranslationModel& model() { return model_; }

  // ---- InTextFeatures --------------------------------------------------------------------------
  [[nodiscard]] bool offersTranslation() const override { return true; }
  [[nodiscard]] bool translationPanelVisible() const override;
  [[nodiscard]] bool translationPanelDragging() const override;
  void orderOutTranslationPanel() override;
  void hideTranslationForTyping(TorvikInputController& controller) override;
  void translationFollowUp(TorvikInputController& controller) override;
  void cancelPendingTranslation(TorvikInputController& controller) override;
  [[nodiscard]] bool translationPending(const TorvikInputController& controller) const override;
  void scheduleTranslation(TorvikInputController& controller, bool immediate) override;
  void setSentenceTranslation(TorvikInputController& controller, bool on) override;
  void resetController(TorvikInputController& controller) override;
  void commitEnglish(TorvikInputController& controller) override {
    swaps_.commitEnglish(controller);
  }
  bool replaceLastSentenceWithEnglish(TorvikInputController& controller) override {
    return swaps_.replaceLastSentenceWithEnglish(controller);
  }

  // The sentence before the caret and its range in the client's text, else the last sentence of
  // what the controller committed (no range); none when there is no sentence.
  struct Sentence {
    std::string text;
    std::optional<imk::TextRange> range;
  };
  [[nodiscard]] static std::optional<Sentence> sentenceForTranslation(
      TorvikInputController& controller);

  // The anchor of the card for `sentence` in `controller`'s field (TranslationAnchor), logged.
  [[nodiscard]] platform::Rect translationAnchor(TorvikInputController& controller,
                                                 const Sentence& sentence) const;

 private:
  struct PerController;
  PerController& state(TorvikInputController& controller);
  [[nodiscard]] const PerController* findState(const TorvikInputController& controller) const;

  void waitEnded(TorvikInputController& controller,
                 const std::shared_ptr<const SentenceTranslationTrace>& trace);
  void translateSentence(TorvikInputController& controller,
                         const std::shared_ptr<const SentenceTranslationTrace>& trace);
  void showTranslation(TorvikInputController& controller, const platform::Rect& anchor);
  void hideUnlessDragged();
  void speakResult(bool automatic);
  void wireModel();
  [[nodiscard]] MacTranslator& translator() const;
  [[nodiscard]] TranslationCard* card() const { return environment_.card.get(); }

  // Before the environment: the card draws this model and goes first.
  TranslationModel model_;
  Environment environment_;
  std::unordered_map<const TorvikInputController*, PerController> controllers_;
  // The user has been told what to set up before translations can be asked for.
  bool setupAdviceShown_ = false;
  std::optional<platform::WorkItem> copiedWork_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // The lone Command tap's swaps, with this flow's translator and card.
  CommandTapSwaps swaps_{{[this]() -> MacTranslator& { return translator(); },
                          [this] { orderOutTranslationPanel(); }}};
};

}  // namespace torvik
