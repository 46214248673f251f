#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Foundation/Clock.h"
#include "Foundation/Geometry.h"
#include "Foundation/Logger.h"
#include "IMECore/AI/MacAI.h"
#include "MacIME/QuickTranslate/CardSeam.h"
#include "MacIME/QuickTranslate/QuickTranslatorService.h"
#include "MacIME/QuickTranslate/TranslateCardModel.h"
#include "MacIME/QuickTranslate/WordLookup.h"

namespace torvik {

// The window the card is shown in, as the flows place it. Frames are y-up desktop points.
class CardWindow {
 public:
  virtual ~CardWindow() = default;
  [[nodiscard]] virtual bool visible() const = 0;
  [[nodiscard]] virtual std::optional<platform::Rect> frame() const = 0;
  // Sizes the window to the card's content and shows it below `anchor` (12 points apart; above
  // it when there is no room below), without taking the focus.
  virtual void showBelow(const platform::Rect& anchor) = 0;
  virtual void hide() = 0;
};

// The translate card's flows: opening the card for a selection (or recognised text) in one of its
// four modes and running the work behind it (the translation with its growing text, the reply
// suggestions, the summary, nothing for extracted text), the card's buttons (copy, replace, speak,
// close, copy a reply), the tapped word's pronunciation and meaning, and the automatic speaking
// of a finished translation.
//
// Generation numbers: every answer carries the card request it was started for and is dropped
// when another card opened or the card was closed since (and, but for word meanings, when the
// card is hidden); word meanings carry the word request and are dropped when another word was
// tapped or another card opened.
//
// Threads: main thread only; every callback arrives there.
class QuickTranslateCard final : public TranslateCardFlows {
 public:
  struct Environment {
    // Borrowed; each must outlive the card.
    QuickTranslatorService* translator = nullptr;
    WordLookup* lookup = nullptr;
    // Null: MacAI::shared().
    MacAI* ai = nullptr;
    // "autoSpeak", "replyLanguage"; null: MacSettings::shared().
    std::shared_ptr<platform::SettingsStore> settings = nullptr;
    // Puts a text on the clipboard as the program's own write; null: ClientKeys::shared().
    std::function<bool(std::string_view)> writeClipboard = nullptr;
    // Writes the translation over the selection; answers the replace state it reached. Null:
    // replaceThroughDesktop.
    std::function<TranslateCardModel::ReplaceState(const TranslateCardRequest& selection,
                                                   std::string_view translation)>
        replace = nullptr;
    std::shared_ptr<const platform::Clock> clock = nullptr;
    platform::Logger log = platform::Logger("quicktranslate");
  };

  // Writes `translation` over the selection of `selection`: failed while another process than
  // the selection's is in front; else through the input controller's client when it holds the
  // selection (done, or failed when its text changed); else through the focused field's editable
  // text (done, or failed when its text changed); else by pasting into the selection's process
  // (pasted; the clipboard is put back 0.4 s later unless someone wrote to it meanwhile). Each
  // outcome is logged with the road it took.
  [[nodiscard]] static TranslateCardModel::ReplaceState replaceThroughDesktop(
      const TranslateCardRequest& selection, std::string_view translation);

  // `window` shows `model`'s view; both are owned here.
  QuickTranslateCard(Environment environment, std::unique_ptr<TranslateCardModel> model,
                     std::unique_ptr<CardWindow> window);
  ~QuickTranslateCard() override;

  void showCard(TranslateCardRequest request) override;
  void showCardMessage(std::string title, const platform::Rect& anchor, bool failed,
                       std::string message) override;
  void closeCard() override;
  [[nodiscard]] bool cardVisible() const override;
  [[nodiscard]] std::optional<platform::Rect> cardFrame() const override;

  // Places the card again at its anchor after its content changed size, now and once more on the
  // main queue's next turn while it is still visible.
  void relayoutCard();
  // Speaks a finished translation when "autoSpeak" is on and a side of it is in the language the
  // user learns (at most 400 characters).
  void autoSpeakCard();
  // A tapped word or phrase in its sentence: speaks it twice and shows its meaning.
  void lookupWord(const std::string& word, const std::string& sentence);

  [[nodiscard]] TranslateCardModel& model() { return *model_; }
  [[nodiscard]] CardWindow& window() { return *window_; }
  [[nodiscard]] int64_t request() const { return request_; }

  // The system text of the card's summaries.
  [[nodiscard]] static std::string summarySystem();
  // The user text of a summary of `source`, with or without a screenshot.
  [[nodiscard]] static std::string summaryUser(std::string_view source, bool withImage);

 private:
  void wireCallbacks();
  void translateFlow(int64_t rid);
  void summaryFlow(int64_t rid, std::optional<std::string> image);
  void startReplies(const std::string& text, int64_t rid);
  [[nodiscard]] bool current(int64_t rid) const;
  void showAtAnchor();
  void copyText(const std::string& text);
  [[nodiscard]] MacAI& ai() const;
  [[nodiscard]] platform::SettingsStore& settings() const;

  Environment environment_;
  std::unique_ptr<TranslateCardModel> model_;
  std::unique_ptr<CardWindow> window_;
  TranslateCardRequest selection_;
  platform::Rect cardAnchor_{};
  int64_t request_ = 0;
  int64_t wordRequest_ = 0;
  ReplyTask replyTask_;
  std::shared_ptr<QuickTranslateCard*> self_;
};

}  // namespace torvik
