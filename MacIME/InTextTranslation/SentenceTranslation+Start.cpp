#include <QGuiApplication>

#include "MacIME/InTextTranslation/SentenceTranslation.h"
#include "MacIME/InTextTranslation/TranslationCardPanel.h"
#include "MacIME/InputController/ReplaceSeams.h"

namespace torvik {

void SentenceTranslation::start() {
  Environment environment;
  // Through the desktop clipboard's own writer, which records the change as the input method's,
  // so the clipboard watch does not take it for the user's copy.
  environment.copyText = [](const std::string& text) {
    static_cast<void>(ClientKeys::shared().writeText(text));
  };
  auto flow = std::make_shared<SentenceTranslation>(std::move(environment));
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    flow->environment_.card = std::make_shared<TranslationCardPanel>(flow->model());
  }
  InTextFeatures::setShared(std::move(flow));
}

}  // namespace torvik
