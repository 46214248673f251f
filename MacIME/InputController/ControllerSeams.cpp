#include "MacIME/InputController/ControllerSeams.h"

#include "MacIME/InTextTranslation/SentenceText.h"
#include "MacIME/InputController/SeamSlot.h"
#include "MacIME/MacServices/MacSettings.h"

namespace torvik {

InTextFeatures& InTextFeatures::shared() { return *seam::slot<InTextFeatures>(); }
void InTextFeatures::setShared(std::shared_ptr<InTextFeatures> features) {
  seam::install(std::move(features));
}

bool InTextFeatures::isSentenceTerminator(std::string_view character) const {
  return SentenceText::isTerminator(character);
}

void InTextFeatures::setSentenceTranslation(TorvikInputController&, bool on) {
  MacSettings::shared().d().setBool("sentenceTranslation", on);
}

bool InTextFeatures::offersReply() const { return ChatReplyFeatures::shared().offersReply(); }
bool InTextFeatures::replyPanelVisible() const {
  return ChatReplyFeatures::shared().replyPanelVisible();
}
bool InTextFeatures::handleReplyKey(TorvikInputController& controller, uint16_t keyCode,
                                    std::string_view chars, uint64_t flags) {
  return ChatReplyFeatures::shared().handleReplyKey(controller, keyCode, chars, flags);
}
void InTextFeatures::openReply(TorvikInputController& controller) {
  ChatReplyFeatures::shared().openReply(controller);
}
void InTextFeatures::recordSentMessage(TorvikInputController& controller) {
  ChatReplyFeatures::shared().recordSentMessage(controller);
}
void InTextFeatures::noteMessageSent(std::string_view bundle) {
  ChatReplyFeatures::shared().noteMessageSent(bundle);
}
void InTextFeatures::openStyleFile() { ChatReplyFeatures::shared().openStyleFile(); }

void InTextFeatures::noteKeyDown(const imk::KeyEvent& event, std::string_view bundle) {
  ChatBubbleFeatures::shared().noteKeyDown(event, bundle);
}
void InTextFeatures::checkLengthReporting(TorvikInputController& controller) {
  ChatBubbleFeatures::shared().checkLengthReporting(controller);
}
void InTextFeatures::leaveChatInput(std::string_view reason) {
  ChatBubbleFeatures::shared().leaveChatInput(reason);
}
void InTextFeatures::startClipboardWatch() { ChatBubbleFeatures::shared().startClipboardWatch(); }
void InTextFeatures::restartBubbleWait() { ChatBubbleFeatures::shared().restartBubbleWait(); }
void InTextFeatures::hideBubble() { ChatBubbleFeatures::shared().hideBubble(); }
bool InTextFeatures::bubbleShownForChatBox() const {
  return ChatBubbleFeatures::shared().bubbleShownForChatBox();
}

ChatBubbleFeatures& ChatBubbleFeatures::shared() { return *seam::slot<ChatBubbleFeatures>(); }
void ChatBubbleFeatures::setShared(std::shared_ptr<ChatBubbleFeatures> features) {
  seam::install(std::move(features));
}

ChatReplyFeatures& ChatReplyFeatures::shared() { return *seam::slot<ChatReplyFeatures>(); }
void ChatReplyFeatures::setShared(std::shared_ptr<ChatReplyFeatures> features) {
  seam::install(std::move(features));
}

SpeechAndTranslation& SpeechAndTranslation::shared() { return *seam::slot<SpeechAndTranslation>(); }
void SpeechAndTranslation::setShared(std::shared_ptr<SpeechAndTranslation> service) {
  seam::install(std::move(service));
}

OnlineSuggestions& OnlineSuggestions::shared() { return *seam::slot<OnlineSuggestions>(); }
void OnlineSuggestions::setShared(std::shared_ptr<OnlineSuggestions> suggestions) {
  seam::install(std::move(suggestions));
}

UpdateNotices& UpdateNotices::shared() { return *seam::slot<UpdateNotices>(); }
void UpdateNotices::setShared(std::shared_ptr<UpdateNotices> notices) {
  seam::install(std::move(notices));
}

}  // namespace torvik
