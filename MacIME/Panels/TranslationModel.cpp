#include "MacIME/Panels/TranslationModel.h"

#include <utility>

namespace torvik {

void TranslationModel::setSource(std::string source) {
  observers_.assign(source_, std::move(source));
}
void TranslationModel::setPhase(Phase phase) { observers_.assign(phase_, std::move(phase)); }
void TranslationModel::setCopied(bool copied) { observers_.assign(copied_, copied); }
void TranslationModel::setOffHint(bool offHint) { observers_.assign(offHint_, offHint); }

}  // namespace torvik
