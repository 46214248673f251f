#include "IMECore/AI/PromptFiles.h"

#include "Foundation/AtomicFile.h"
#include "IMECore/AI/ReplyPrompt.h"
#include "IMECore/AI/SharedInstance.h"
#include "IMECore/AI/TranslatePrompt.h"
#include "IMECore/Text/Text.h"

namespace torvik {

namespace {

SharedInstance<ReplyPromptFile>& replySlot() {
  static SharedInstance<ReplyPromptFile> slot;
  return slot;
}

SharedInstance<TranslatePromptFile>& translateSlot() {
  static SharedInstance<TranslatePromptFile> slot;
  return slot;
}

std::filesystem::path fileIn(const std::filesystem::path& folder, std::string_view name) {
  return folder.empty() ? std::filesystem::path() : folder / name;
}

bool isBuiltInPersona(std::string_view style) {
  if (style == text::trimWhitespaceAndNewlines(ReplyPrompt::kDefaultStyle)) return true;
  for (const std::string_view legacy : ReplyPrompt::kLegacyDefaultStyles) {
    if (style == text::trimWhitespaceAndNewlines(legacy)) return true;
  }
  return false;
}

}  // namespace

const std::string_view ReplyPromptFile::kTemplateHeader =
    "# Zefra翻译输入法 · 帮我回复的提示词\n"
    "# 下面这段决定回复的角色、条数、字数和风格，可以随意改，保存后下次点「帮我回复」就生效。\n"
    "# 以 # 开头的行是说明，不会发给 AI。删空，或在输入法菜单里选「恢复默认提示词」，就回到默认。\n"
    "# 回复的输出格式、怎么读聊天窗口截图是内置的，不用写在这里；语气（高情商 / 幽默 / "
    "婉拒…）在面板上切换。\n";

ReplyPromptFile::ReplyPromptFile(std::filesystem::path supportFolder)
    : url_(fileIn(supportFolder, kFileName)) {
  if (url_.empty()) return;
  std::error_code error;
  if (!std::filesystem::exists(url_, error) && !error) resetToDefault();
}

ReplyPromptFile& ReplyPromptFile::shared() {
  return replySlot().get([] { return std::make_shared<ReplyPromptFile>(std::filesystem::path()); });
}

void ReplyPromptFile::setShared(std::shared_ptr<ReplyPromptFile> instance) {
  replySlot().set(std::move(instance));
}

void ReplyPromptFile::reloadIfChanged() {
  const auto date = UserFiles::modificationDate(url_);
  if (date == loadedAt_) return;
  loadedAt_ = date;
  std::optional<std::string> style;
  if (const auto text = UserFiles::readText(url_, kMaxPromptFileBytes)) {
    style = ReplyPrompt::style(*text);
  }
  if (style && isBuiltInPersona(*style)) style.reset();
  ReplyPrompt::state().customStyle = std::move(style);
}

void ReplyPromptFile::resetToDefault() {
  if (url_.empty()) return;
  std::string bytes(kTemplateHeader);
  bytes += ReplyPrompt::kDefaultStyle;
  bytes += "\n";
  // A failed write leaves the old file or none; the reload below reads whichever is there.
  (void)platform::AtomicFile::writeAtomically(url_, bytes);
  loadedAt_.reset();
  reloadIfChanged();
}

TranslatePromptFile::TranslatePromptFile(std::filesystem::path supportFolder,
                                         std::shared_ptr<const platform::Clock> clock)
    : url_(fileIn(supportFolder, kFileName)),
      clock_(clock ? std::move(clock) : platform::Clock::system()) {}

TranslatePromptFile& TranslatePromptFile::shared() {
  return translateSlot().get(
      [] { return std::make_shared<TranslatePromptFile>(std::filesystem::path()); });
}

void TranslatePromptFile::setShared(std::shared_ptr<TranslatePromptFile> instance) {
  translateSlot().set(std::move(instance));
}

void TranslatePromptFile::reloadIfChanged() {
  const double now = clock_->monotonic();
  if (checkedAt_ && now - *checkedAt_ <= 1.0) return;
  checkedAt_ = now;
  const auto date = UserFiles::modificationDate(url_);
  if (loaded_ && date == loadedAt_) return;
  loaded_ = true;
  loadedAt_ = date;
  std::optional<std::string> prompt;
  if (const auto text = UserFiles::readText(url_, kMaxPromptFileBytes)) {
    prompt = TranslatePrompt::normalized(*text);
  }
  TranslatePrompt::setCustom(std::move(prompt));
}

}  // namespace torvik
