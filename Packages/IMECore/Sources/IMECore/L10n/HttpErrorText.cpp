#include "IMECore/L10n/HttpErrorText.h"

#include "IMECore/L10n/L10n.h"

namespace torvik {

std::string httpErrorText(const platform::HttpError& error) {
  using Code = platform::HttpError::Code;
  switch (error.code) {
    case Code::invalidURL:
      return L("网址无效。");
    case Code::cannotConnect:
      return L("未能连接到服务器。");
    case Code::secureConnectionFailed:
      return L("无法建立与服务器的安全连接。");
    case Code::timedOut:
      return L("请求超时。");
    case Code::networkConnectionLost:
      return L("网络连接已中断。");
    case Code::badServerResponse:
    case Code::tooLarge:
      return L("服务器的回应无法解析。");
    case Code::cancelled:
      return L("已取消");
    case Code::other:
      break;
  }
  return L("出现未知错误。");
}

}  // namespace torvik
