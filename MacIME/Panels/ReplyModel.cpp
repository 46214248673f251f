#include "MacIME/Panels/ReplyModel.h"

#include <utility>

namespace torvik {

void ReplyModel::setConversation(std::string text) {
  observers_.assign(conversation_, std::move(text));
}
void ReplyModel::setSourceTitle(std::string title) {
  observers_.assign(sourceTitle_, std::move(title));
}
void ReplyModel::setTone(ReplyTone tone) { observers_.assign(tone_, tone); }
void ReplyModel::setPhase(Phase phase) { observers_.assign(phase_, std::move(phase)); }
void ReplyModel::setItems(std::vector<ReplySuggestion> items) {
  observers_.assign(items_, std::move(items));
}

void ReplyModel::setContextNote(std::optional<std::string> note) {
  // The busy flag is cleared before the observers hear of the note, so they see both.
  const bool changed = contextNote_ != note;
  contextNote_ = std::move(note);
  contextBusy_ = false;
  if (changed) observers_.notify();
}

void ReplyModel::setContextNeedsPermission(bool needs) {
  observers_.assign(contextNeedsPermission_, needs);
}
void ReplyModel::setContextText(std::string text) {
  observers_.assign(contextText_, std::move(text));
}
void ReplyModel::setContextThumbnail(std::shared_ptr<const PanelImage> thumbnail) {
  observers_.assign(contextThumbnail_, std::move(thumbnail));
}
void ReplyModel::setContextExpanded(bool expanded) {
  observers_.assign(contextExpanded_, expanded);
}
void ReplyModel::setSendImage(bool sendImage) { observers_.assign(sendImage_, sendImage); }
void ReplyModel::setStreaming(bool streaming) { observers_.assign(streaming_, streaming); }
void ReplyModel::setDraft(std::string draft) { observers_.assign(draft_, std::move(draft)); }
void ReplyModel::setFilledIndex(std::optional<int64_t> index) {
  observers_.assign(filledIndex_, index);
}
void ReplyModel::setStyleNote(std::optional<std::string> note) {
  observers_.assign(styleNote_, std::move(note));
}
void ReplyModel::setLanguage(ReplyLanguage language) { observers_.assign(language_, language); }
void ReplyModel::setCollapsed(bool collapsed) { observers_.assign(collapsed_, collapsed); }
void ReplyModel::setShownIndex(int64_t index) { observers_.assign(shownIndex_, index); }

}  // namespace torvik
