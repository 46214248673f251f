#include "MacIME/App/TranslationAdvice.h"

#include "IMECore/L10n/L10n.h"

namespace torvik {

std::string translationSetupAdvice(const std::filesystem::path& settingsFile,
                                   const std::filesystem::path& tokenFile) {
  // One line each, so that the hint stays narrow enough for a screen. Only the files set the
  // service up: no page of the companion app has a field for the address or the token.
  return L("翻译和释义要用 AI 服务，还没有设置。") + "\n" +
         L("服务地址：在 %@ 里把 cloudBaseURL 设为服务的 https 地址。", settingsFile.string()) +
         "\n" + L("令牌：写进 %@。", tokenFile.string());
}

}  // namespace torvik
