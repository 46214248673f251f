#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "IMECore/AI/ReplyVocabulary.h"
#include "MacIME/Panels/ModelObservers.h"
#include "MacIME/Panels/PanelImage.h"

namespace torvik {

// What the AI reply panel shows: the message being answered and where it came from, the tone and
// reply language, the suggestions as they stream in, the chat-window context, and which
// suggestion is filled into the text box or shown in the collapsed strip. The chat-reply flow
// keeps one instance for the process, writes every field and installs the callbacks; the reply
// views draw it and report every user action through a callback (they never write the model).
// An unset callback makes its control do nothing.
//
// The setters of shown properties tell the observers when the value changed (setting an equal
// value is not a change). `contextBusy` and `contextImage` are plain: setting them tells no one.
// Setting `contextNote`, to any value, also clears `contextBusy` (after the note is stored), so a
// flow that starts reading the chat window sets the note first and then the busy flag.
//
// A fresh model is collapsed and loading: every reply starts out as the collapsed strip.
// Main thread only; observers run inside the setter.
class ReplyModel {
 public:
  // What the main area shows: a hint text (already in the interface language), a spinner, or
  // the suggestions. Two phases are equal when they are the same case and, for a message, have
  // equal texts.
  class Phase {
   public:
    enum class Kind { message, loading, results };

    [[nodiscard]] static Phase message(std::string text) {
      return {Kind::message, std::move(text)};
    }
    [[nodiscard]] static Phase loading() { return {Kind::loading, {}}; }
    [[nodiscard]] static Phase results() { return {Kind::results, {}}; }

    [[nodiscard]] Kind kind() const { return kind_; }
    // The message's text; empty for the other cases.
    [[nodiscard]] const std::string& text() const { return text_; }

    friend bool operator==(const Phase&, const Phase&) = default;

   private:
    Phase(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
    Kind kind_;
    std::string text_;
  };

  ReplyModel() = default;
  ReplyModel(const ReplyModel&) = delete;
  ReplyModel& operator=(const ReplyModel&) = delete;

  // The message being answered; may be empty when the chat window itself is the source.
  [[nodiscard]] const std::string& conversation() const { return conversation_; }
  void setConversation(std::string text);
  // The message source's name in the interface language, shown on the source chip.
  [[nodiscard]] const std::string& sourceTitle() const { return sourceTitle_; }
  void setSourceTitle(std::string title);
  [[nodiscard]] ReplyTone tone() const { return tone_; }
  void setTone(ReplyTone tone);
  [[nodiscard]] const Phase& phase() const { return phase_; }
  void setPhase(Phase phase);
  // The completed suggestions of the current batch, in arrival order.
  [[nodiscard]] const std::vector<ReplySuggestion>& items() const { return items_; }
  void setItems(std::vector<ReplySuggestion> items);
  // One line about the chat-window context; none when no chat-window context is involved.
  [[nodiscard]] const std::optional<std::string>& contextNote() const { return contextNote_; }
  void setContextNote(std::optional<std::string> note);
  // The chat window is being read (plain; cleared by every setContextNote).
  [[nodiscard]] bool contextBusy() const { return contextBusy_; }
  void setContextBusy(bool busy) { contextBusy_ = busy; }
  // The screen-recording permission is missing, so the chat window cannot be read.
  [[nodiscard]] bool contextNeedsPermission() const { return contextNeedsPermission_; }
  void setContextNeedsPermission(bool needs);
  // The text recognised in the chat window, for the context preview.
  [[nodiscard]] const std::string& contextText() const { return contextText_; }
  void setContextText(std::string text);
  // A small picture of the captured chat window, for the context preview.
  [[nodiscard]] const std::shared_ptr<const PanelImage>& contextThumbnail() const {
    return contextThumbnail_;
  }
  void setContextThumbnail(std::shared_ptr<const PanelImage> thumbnail);
  // The full captured picture, shown by the zoom action (plain).
  [[nodiscard]] const std::shared_ptr<const PanelImage>& contextImage() const {
    return contextImage_;
  }
  void setContextImage(std::shared_ptr<const PanelImage> image) {
    contextImage_ = std::move(image);
  }
  // The context preview is open under the info line.
  [[nodiscard]] bool contextExpanded() const { return contextExpanded_; }
  void setContextExpanded(bool expanded);
  // The picture of the chat window is sent to the model instead of its recognised text.
  [[nodiscard]] bool sendImage() const { return sendImage_; }
  void setSendImage(bool sendImage);
  // A batch is still streaming in.
  [[nodiscard]] bool streaming() const { return streaming_; }
  void setStreaming(bool streaming);
  // The partial text of the suggestion being formed; empty between suggestions.
  [[nodiscard]] const std::string& draft() const { return draft_; }
  void setDraft(std::string draft);
  // The index in items() of the suggestion filled into the text box; none when nothing is
  // filled (0 means the first suggestion is).
  [[nodiscard]] std::optional<int64_t> filledIndex() const { return filledIndex_; }
  void setFilledIndex(std::optional<int64_t> index);
  // That the replies follow the user's own style, and on how many messages; none without style
  // data.
  [[nodiscard]] const std::optional<std::string>& styleNote() const { return styleNote_; }
  void setStyleNote(std::optional<std::string> note);
  // The reply language in force for the current batch.
  [[nodiscard]] ReplyLanguage language() const { return language_; }
  void setLanguage(ReplyLanguage language);
  // The collapsed strip shows instead of the full panel.
  [[nodiscard]] bool collapsed() const { return collapsed_; }
  void setCollapsed(bool collapsed);
  // The index in items() of the suggestion the collapsed strip shows.
  [[nodiscard]] int64_t shownIndex() const { return shownIndex_; }
  void setShownIndex(int64_t index);

  // true: collapse to the strip; false: expand to the full panel.
  std::function<void(bool collapse)> onCollapse{};
  // A signed step of the filled suggestion (the strip's previous and next controls).
  std::function<void(int64_t step)> onStep{};
  // A drag on the full panel or the strip: on every change, and once at its end. The callee
  // reads the pointer's position itself.
  std::function<void()> onDrag{};
  std::function<void()> onDragEnd{};
  std::function<void(ReplyLanguage language)> onLanguage{};
  std::function<void()> onOpenStyle{};
  // A suggestion was picked: its index in items().
  std::function<void(int64_t index)> onPick{};
  std::function<void()> onOpenSettings{};
  std::function<void()> onToggleExpanded{};
  std::function<void()> onZoomImage{};
  // true: send the picture of the chat window; false: its recognised text.
  std::function<void(bool sendImage)> onSetSendImage{};
  std::function<void(ReplyTone tone)> onTone{};
  std::function<void()> onMore{};
  std::function<void()> onSource{};
  // Pronounce a text (the full panel passes a suggestion's English rendering).
  std::function<void(const std::string& text)> onSpeak{};
  std::function<void()> onClose{};

  uint64_t addObserver(std::function<void()> observer) {
    return observers_.add(std::move(observer));
  }
  void removeObserver(uint64_t handle) { observers_.remove(handle); }

 private:
  std::string conversation_;
  std::string sourceTitle_ = "剪贴板";
  ReplyTone tone_ = ReplyTone::eq;
  Phase phase_ = Phase::loading();
  std::vector<ReplySuggestion> items_;
  std::optional<std::string> contextNote_;
  bool contextBusy_ = false;
  bool contextNeedsPermission_ = false;
  std::string contextText_;
  std::shared_ptr<const PanelImage> contextThumbnail_;
  std::shared_ptr<const PanelImage> contextImage_;
  bool contextExpanded_ = false;
  bool sendImage_ = false;
  bool streaming_ = false;
  std::string draft_;
  std::optional<int64_t> filledIndex_;
  std::optional<std::string> styleNote_;
  ReplyLanguage language_ = ReplyLanguage::automatic;
  bool collapsed_ = true;
  int64_t shownIndex_ = 0;
  ModelObservers observers_;
};

// The model of the small "帮我回复" bubble beside a chat application's text box: only the
// callbacks through which its view reports a click and a drag (unset at creation; an unset one
// makes its gesture do nothing). The chat-reply flow keeps one for the process. Main thread.
struct ReplyBubbleModel {
  std::function<void()> onTap{};
  // A drag on the bubble: on every change, and once at its end.
  std::function<void()> onDrag{};
  std::function<void()> onDragEnd{};
};

}  // namespace torvik
