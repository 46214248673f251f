#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Geometry.h"
#include "IMECore/InputSession/SuggestionCache.h"
#include "InputMethodKit/KeyEvent.h"

namespace torvik {

class TorvikInputController;

// What the input controller asks of the features that sit beside it: the in-text translation and
// chat reply, pronunciation and the translator's cache, online suggestions and the update prompt.
// Each base class here answers as a process without that feature would (nothing shown, nothing
// taken, nothing cached); a feature derives from it and installs itself with setShared() when it
// starts, so the controller never tests whether a feature exists.
//
// Threads: main thread only, like the controller.

// The sentence translation card and the chat-reply panel, bubble and their keys.
class InTextFeatures {
 public:
  virtual ~InTextFeatures() = default;

  [[nodiscard]] static InTextFeatures& shared();
  // Null restores the inert default.
  static void setShared(std::shared_ptr<InTextFeatures> features);

  // Whether this process has the in-text translation (the sentence card, a Command tap's
  // English) and the chat reply; the input menu shows their items only then.
  [[nodiscard]] virtual bool offersTranslation() const { return false; }
  [[nodiscard]] virtual bool offersReply() const;

  // The characters that end a sentence and start its translation (SentenceText::kTerminators).
  [[nodiscard]] virtual bool isSentenceTerminator(std::string_view character) const;

  [[nodiscard]] virtual bool translationPanelVisible() const { return false; }
  [[nodiscard]] virtual bool translationPanelDragging() const { return false; }
  virtual void orderOutTranslationPanel() {}
  // A key typed while the card shows: the card steps aside until the sentence pauses again.
  virtual void hideTranslationForTyping(TorvikInputController&) {}
  // A key that went to the client may have changed the sentence the card translates.
  virtual void translationFollowUp(TorvikInputController&) {}
  virtual void cancelPendingTranslation(TorvikInputController&) {}
  [[nodiscard]] virtual bool translationPending(const TorvikInputController&) const {
    return false;
  }
  virtual void scheduleTranslation(TorvikInputController&, bool immediate) {
    static_cast<void>(immediate);
  }
  // Switches the sentence translation on or off. Without the feature only the setting
  // "sentenceTranslation" is stored.
  virtual void setSentenceTranslation(TorvikInputController&, bool on);

  // The chat reply's members hand over to ChatReplyFeatures, which the chat reply installs on its
  // own; a test may still take them here.
  [[nodiscard]] virtual bool replyPanelVisible() const;
  // Keys while the reply panel is open; true when the panel took the key.
  virtual bool handleReplyKey(TorvikInputController&, uint16_t keyCode, std::string_view chars,
                              uint64_t flags);
  virtual void openReply(TorvikInputController&);
  // A lone Command tap while composing: commits the English rendering of the composition.
  virtual void commitEnglish(TorvikInputController&) {}
  // A lone Command tap with nothing composed; true when it acted.
  virtual bool replaceLastSentenceWithEnglish(TorvikInputController&) { return false; }

  // The bubble's members hand over to ChatBubbleFeatures, which the bubble installs on its own.
  virtual void noteKeyDown(const imk::KeyEvent& event, std::string_view bundle);
  virtual void noteTyped(std::string_view text) { static_cast<void>(text); }
  virtual void checkLengthReporting(TorvikInputController& controller);
  virtual void recordSentMessage(TorvikInputController&);
  virtual void noteMessageSent(std::string_view bundle);
  virtual void leaveChatInput(std::string_view reason);
  virtual void startClipboardWatch();
  virtual void restartBubbleWait();
  // Cancels a pending showing of the reply bubble and hides it.
  virtual void hideBubble();
  // Whether the reply bubble shows because the caret rests in a chat application's input box.
  [[nodiscard]] virtual bool bubbleShownForChatBox() const;
  // Opens the speaking-style notes with their default application, analysing the user's
  // messages first when there are none yet.
  virtual void openStyleFile();
  // Resets what a controller keeps for these features when its field goes away.
  virtual void resetController(TorvikInputController&) {}
};

// The chat reply: the reply panel with its keys, the recording of sent messages and the
// speaking-style notes.
class ChatReplyFeatures {
 public:
  virtual ~ChatReplyFeatures() = default;
  [[nodiscard]] static ChatReplyFeatures& shared();
  // Null restores the inert default.
  static void setShared(std::shared_ptr<ChatReplyFeatures> features);

  [[nodiscard]] virtual bool offersReply() const { return false; }
  [[nodiscard]] virtual bool replyPanelVisible() const { return false; }
  // Keys while the reply panel is open (`flags` reduced to Control, Option and Command); true
  // when the panel took the key, false when it closed and the key goes on as usual.
  virtual bool handleReplyKey(TorvikInputController&, uint16_t keyCode, std::string_view chars,
                              uint64_t flags) {
    static_cast<void>(keyCode);
    static_cast<void>(chars);
    static_cast<void>(flags);
    return false;
  }
  // Control-Shift-R and the menu's entry: the panel for the message the flow finds itself.
  virtual void openReply(TorvikInputController&) {}
  // A plain Return in the field: what the user sent, when the field is a chat application's.
  virtual void recordSentMessage(TorvikInputController&) {}
  virtual void noteMessageSent(std::string_view bundle) { static_cast<void>(bundle); }
  virtual void openStyleFile() {}
  // A field was activated: the user may have turned to another application.
  virtual void controllerActivated(TorvikInputController&) {}
};

// The reply bubble over a chat application's input box, the clipboard watch that may raise it,
// and the probe of chat applications' fields it relies on.
class ChatBubbleFeatures {
 public:
  virtual ~ChatBubbleFeatures() = default;
  [[nodiscard]] static ChatBubbleFeatures& shared();
  // Null restores the inert default.
  static void setShared(std::shared_ptr<ChatBubbleFeatures> features);

  // Every key-down the router processes, before it is routed; never consumes it.
  virtual void noteKeyDown(const imk::KeyEvent& event, std::string_view bundle) {
    static_cast<void>(event);
    static_cast<void>(bundle);
  }
  // After every commit: whether the client's chat application reports its text is learnt once.
  virtual void checkLengthReporting(TorvikInputController&) {}
  virtual void leaveChatInput(std::string_view reason) { static_cast<void>(reason); }
  // Once per process, at the first activation: the watch's tick and the cloud clipboard.
  virtual void startClipboardWatch() {}
  virtual void restartBubbleWait() {}
  virtual void hideBubble() {}
  [[nodiscard]] virtual bool bubbleShownForChatBox() const { return false; }
};

// Pronunciation of words and the translator's cache, as the commit and the bar use them.
class SpeechAndTranslation {
 public:
  virtual ~SpeechAndTranslation() = default;

  [[nodiscard]] static SpeechAndTranslation& shared();
  static void setShared(std::shared_ptr<SpeechAndTranslation> service);

  // Whether speak() says anything in this process; the input menu shows its speech switches
  // only then.
  [[nodiscard]] virtual bool canSpeak() const { return false; }

  // Says `text` in the language with the given code; returns at once.
  virtual void speak(std::string_view text, std::string_view language, bool automatic, int times) {
    static_cast<void>(text);
    static_cast<void>(language);
    static_cast<void>(automatic);
    static_cast<void>(times);
  }
  virtual void prefetch(const std::vector<std::string>& texts) { static_cast<void>(texts); }
  // Whether translate() can ask anyone: false while the AI service is not set up, and then the
  // bar asks for nothing and shows no placeholder for a translation.
  [[nodiscard]] virtual bool canTranslate() const { return false; }
  // What the user has to set up before translate() can ask anyone, in the interface language;
  // empty when there is nothing to say.
  [[nodiscard]] virtual std::string setupAdvice() const { return {}; }
  // Translates `text` into the default target; `done` runs once on the main queue with the
  // translation, or none when there is none.
  virtual void translate(std::string_view text,
                         std::function<void(std::optional<std::string>)> done) {
    static_cast<void>(text);
    if (done) done(std::nullopt);
  }
  // The cached translation of `text` into `target` (none: the default target); never a request.
  [[nodiscard]] virtual std::optional<std::string> cachedTranslation(
      std::string_view text, std::optional<std::string_view> target) {
    static_cast<void>(text);
    static_cast<void>(target);
    return std::nullopt;
  }
};

// Online suggestions while typing: a debounced request per composition whose answer the session
// merges into the candidates from its cache.
class OnlineSuggestions {
 public:
  struct Timing {
    double total = 0, dns = 0, connect = 0, tls = 0, wait = 0, server = 0;  // milliseconds
    bool reused = false;
  };
  // Called exactly once on the main queue: the number of hits, the request's times, and whether
  // it timed out (then with no hits).
  using Done = std::function<void(int64_t hits, Timing timing, bool timedOut)>;

  virtual ~OnlineSuggestions() = default;
  [[nodiscard]] static OnlineSuggestions& shared();
  static void setShared(std::shared_ptr<OnlineSuggestions> suggestions);

  // The endpoint from the setting "cloudSuggestURL"; none switches the requests off.
  virtual void setEndpoint(std::optional<std::string> url) { static_cast<void>(url); }
  virtual void warmUp() {}
  // True when a request for these typed letters is worth sending (an endpoint is set, at least 4
  // ASCII letters, no cached answer).
  [[nodiscard]] virtual bool shouldQuery(std::string_view raw) const {
    static_cast<void>(raw);
    return false;
  }
  virtual void query(std::string_view key, Done done) {
    static_cast<void>(key);
    static_cast<void>(done);
  }
  // The answers fetched so far, which each new input session merges into its candidates; null
  // gives sessions none.
  [[nodiscard]] virtual std::shared_ptr<const SuggestionCache> cache() const { return nullptr; }
};

// The update prompt: its look for a due toast at typing time, the newer release it knows of, and
// the updater.
class UpdateNotices {
 public:
  virtual ~UpdateNotices() = default;
  [[nodiscard]] static UpdateNotices& shared();
  static void setShared(std::shared_ptr<UpdateNotices> notices);
  virtual void noteTyping() {}
  // The version of the newer release the update check recorded; none when there is none.
  [[nodiscard]] virtual std::optional<std::string> availableVersion() const { return std::nullopt; }
  // Hides the update toast and opens the updater (the companion app's update page, else the
  // release's download address).
  virtual void openUpdater() {}
  // The companion app changed the recorded release: read it again.
  virtual void updateChanged() {}
};

}  // namespace torvik
