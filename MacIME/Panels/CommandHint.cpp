#include "MacIME/Panels/CommandHint.h"

#include <utility>
#include <vector>

#include "IMECore/L10n/L10n.h"
#include "MacIME/Panels/BoxLayout.h"

namespace torvik {

namespace {

// The language a Command-key press writes in: the native one, or the learning one for a
// Chinese speaker.
std::string targetName(const LearningPair& pair) {
  return (pair.native == LangCode::zh ? pair.learning : pair.native).displayName();
}

}  // namespace

std::string CommandHint::title(Kind kind, const LearningPair& pair) {
  switch (kind) {
    case Kind::english:
      return L("上屏%@", targetName(pair));
    case Kind::sentence:
      return L("整句翻译");
    case Kind::ask:
      return L("长按问 AI");
  }
  return {};
}

std::string CommandHint::help(Kind kind, const LearningPair& pair, std::string_view keyName) {
  switch (kind) {
    case Kind::english:
      return L("打拼音时单按一下 %@，直接把高亮候选的%@输入进去", keyName, targetName(pair));
    case Kind::sentence:
      return L("打完一句后单按一下 %@，把这句换成译文，再按一下换回原文", keyName);
    case Kind::ask:
      return L("按住 %@ 不放，把输入框里的问题交给 AI 回答", keyName);
  }
  return {};
}

PanelDrawing CommandHint::draw(std::string_view keyName, const std::string& title,
                               const std::string& help, const TextMeasurer& measurer) {
  const PanelColor secondary{ColorRole::secondary, 1};
  std::vector<box::Box> parts;
  parts.push_back(box::commandKeycap(measurer, secondary, keyName));
  parts.push_back(box::text(measurer, title, {.size = 11, .color = secondary}));
  box::Box row = box::hstack(std::move(parts), 3, box::Align::center);
  row = box::region(std::move(row), {.enabled = false, .help = help});
  PanelDrawing drawing;
  drawing.size = row.size;
  row.emit({0, 0}, drawing);
  return drawing;
}

}  // namespace torvik
