#include <QClipboard>
#include <QGuiApplication>

#include "MacIME/InTextTranslation/ChatApps.h"
#include "MacIME/InTextTranslation/SentenceTranslation.h"
#include "MacIME/InTextTranslation/TranslationCardPanel.h"

namespace torvik {

void SentenceTranslation::start() {
  Environment environment;
  environment.copyText = [](const std::string& text) {
    if (auto* clipboard = QGuiApplication::clipboard()) {
      clipboard->setText(QString::fromStdString(text));
      ChatSharedState::shared().noteOwnClipboardWrite();
    }
  };
  auto flow = std::make_shared<SentenceTranslation>(std::move(environment));
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    flow->environment_.card = std::make_shared<TranslationCardPanel>(flow->model());
  }
  InTextFeatures::setShared(std::move(flow));
}

}  // namespace torvik
