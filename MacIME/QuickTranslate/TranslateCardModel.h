#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "IMECore/AI/ReplyVocabulary.h"
#include "MacIME/Panels/ModelObservers.h"
#include "MacIME/QuickTranslate/CardSeam.h"
#include "MacIME/QuickTranslate/WordLookup.h"

namespace torvik {

// The state of the translate card: a translation, reply suggestions, a summary or the extracted
// text of a picture, with the word tapped in it. The card flows own one model for the process and
// fill it for each card; the card's view draws it and reports the user's actions through the
// callbacks, writing only showSource itself. An unset callback makes its control do nothing.
//
// Every setter tells the observers when the value changed (an equal value is no change). Main
// thread only; observers run inside the setter.
class TranslateCardModel {
 public:
  using Mode = TranslateCardMode;

  // The progress of the card's request: its message, its result text, or its failure message.
  struct Phase {
    enum class Kind { loading, result, failed };
    Kind kind = Kind::loading;
    std::string text;
    [[nodiscard]] static Phase loading(std::string message) {
      return {Kind::loading, std::move(message)};
    }
    [[nodiscard]] static Phase result(std::string text) { return {Kind::result, std::move(text)}; }
    [[nodiscard]] static Phase failed(std::string message) {
      return {Kind::failed, std::move(message)};
    }
    friend bool operator==(const Phase&, const Phase&) = default;
  };

  enum class ReplaceState { idle, done, pasted, failed };

  // The tapped word or phrase: looking up (no entry, not failed), failed, or its entry.
  struct PickedWord {
    std::string word;
    std::optional<WordLookup::Entry> entry;
    bool failed = false;
    friend bool operator==(const PickedWord&, const PickedWord&) = default;
  };

  static constexpr size_t kMaxTappableCharacters = 1500;

  TranslateCardModel() = default;
  TranslateCardModel(const TranslateCardModel&) = delete;
  TranslateCardModel& operator=(const TranslateCardModel&) = delete;

  [[nodiscard]] Mode mode() const { return mode_; }
  void setMode(Mode mode) { observers_.assign(mode_, mode); }
  [[nodiscard]] const std::vector<ReplySuggestion>& replies() const { return replies_; }
  void setReplies(std::vector<ReplySuggestion> replies) {
    observers_.assign(replies_, std::move(replies));
  }
  [[nodiscard]] std::optional<size_t> copiedIndex() const { return copiedIndex_; }
  void setCopiedIndex(std::optional<size_t> index) { observers_.assign(copiedIndex_, index); }
  [[nodiscard]] const std::string& source() const { return source_; }
  void setSource(std::string source) { observers_.assign(source_, std::move(source)); }
  [[nodiscard]] const Phase& phase() const { return phase_; }
  void setPhase(Phase phase) { observers_.assign(phase_, std::move(phase)); }
  [[nodiscard]] bool showSource() const { return showSource_; }
  void setShowSource(bool show) { observers_.assign(showSource_, show); }
  [[nodiscard]] bool copied() const { return copied_; }
  void setCopied(bool copied) { observers_.assign(copied_, copied); }
  [[nodiscard]] const std::string& title() const { return title_; }
  void setTitle(std::string title) { observers_.assign(title_, std::move(title)); }
  [[nodiscard]] bool canReplace() const { return canReplace_; }
  void setCanReplace(bool can) { observers_.assign(canReplace_, can); }
  [[nodiscard]] ReplaceState replaceState() const { return replaceState_; }
  void setReplaceState(ReplaceState state) { observers_.assign(replaceState_, state); }
  [[nodiscard]] const std::optional<PickedWord>& picked() const { return picked_; }
  void setPicked(std::optional<PickedWord> picked) {
    observers_.assign(picked_, std::move(picked));
  }

  // The source is not empty and not mostly Chinese.
  [[nodiscard]] bool sourceIsEnglish() const;
  // The words of the source (not of the translation) can be tapped: translate mode, an
  // "English" source of at most 1500 characters.
  [[nodiscard]] bool wordsTappable() const;
  // The translation's words can be tapped instead: translate mode, a source that is not
  // "English", a result that is not mostly Chinese and has at most 1500 characters.
  [[nodiscard]] bool resultTappable() const;
  // Translate mode with a result one side of which is in the language the user learns.
  [[nodiscard]] bool canSpeak() const;

  std::function<void(size_t)> onCopyReply{};
  std::function<void()> onCopy{};
  std::function<void()> onReplace{};
  std::function<void()> onSpeak{};
  std::function<void()> onClose{};
  std::function<void(const std::string& word, const std::string& sentence)> onWord{};
  std::function<void(const std::string& word)> onWordSpeak{};

  uint64_t addObserver(std::function<void()> observer) {
    return observers_.add(std::move(observer));
  }
  void removeObserver(uint64_t handle) { observers_.remove(handle); }

 private:
  Mode mode_ = Mode::translate;
  std::vector<ReplySuggestion> replies_;
  std::optional<size_t> copiedIndex_;
  std::string source_;
  Phase phase_ = Phase::loading("正在翻译…");
  bool showSource_ = false;
  bool copied_ = false;
  std::string title_ = "翻译";
  bool canReplace_ = false;
  ReplaceState replaceState_ = ReplaceState::idle;
  std::optional<PickedWord> picked_;
  ModelObservers observers_;
};

}  // namespace torvik
