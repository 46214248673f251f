#include "MacIME/ChatReply/ReplyFiles.h"

#include <memory>

#include "IMECore/AI/MyMessages.h"
#include "IMECore/AI/PromptFiles.h"
#include "IMECore/AI/ReplyPrompt.h"
#include "IMECore/AI/StyleMemory.h"

namespace torvik {

void ReplyFiles::install() { ReplyUserFiles::setShared(std::make_shared<ReplyFiles>()); }

void ReplyFiles::reloadReplyPrompt() { ReplyPromptFile::shared().reloadIfChanged(); }

bool ReplyFiles::replyPromptIsCustom() const {
  return ReplyPrompt::state().customStyle.has_value();
}

void ReplyFiles::resetReplyPrompt() { ReplyPromptFile::shared().resetToDefault(); }

std::filesystem::path ReplyFiles::replyPromptFile() const { return ReplyPromptFile::shared().url(); }

void ReplyFiles::loadMessages() { MyMessages::shared().load(); }

void ReplyFiles::saveMessages() { MyMessages::shared().save(); }

int64_t ReplyFiles::messageCount() const {
  return static_cast<int64_t>(MyMessages::shared().items().size());
}

void ReplyFiles::clearMessages() { MyMessages::shared().clear(); }

std::filesystem::path ReplyFiles::messagesFile() const { return MyMessages::shared().url(); }

void ReplyFiles::analyzeStyle(std::function<void(std::string)> completion) {
  StyleMemory::shared().analyze(std::move(completion));
}

void ReplyFiles::clearStyle() { StyleMemory::shared().clear(); }

std::filesystem::path ReplyFiles::styleFile() const { return StyleMemory::shared().url(); }

}  // namespace torvik
