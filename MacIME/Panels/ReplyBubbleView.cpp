#include "MacIME/Panels/ReplyBubbleView.h"

#include <utility>
#include <vector>

#include "IMECore/L10n/L10n.h"
#include "MacIME/Panels/BoxLayout.h"
#include "MacIME/Panels/ReplyParts.h"

namespace torvik::ReplyBubbleView {

PanelDrawing draw(const TextMeasurer& measurer) {
  const PanelColor white{ColorRole::white, 1};
  std::vector<box::Box> parts;
  parts.push_back(
      box::symbol(measurer, "bubble.left.and.bubble.right.fill", 9, FontWeight::regular, white));
  parts.push_back(box::text(measurer, L("帮我回复"),
                            {.size = 10.5, .weight = FontWeight::semibold, .color = white}));
  box::Box pill = ReplyParts::capsule(
      box::padded(box::hstack(std::move(parts), 3, box::Align::center), 3.5, 7, 3.5, 7),
      {ColorRole::brand, 1});
  pill = box::region(std::move(pill), {.key = {.action = RegionAction::tap},
                                       .help = L("点击：帮我回复 · 按住拖动：挪开")});
  pill = box::region(std::move(pill), {.key = {.action = RegionAction::surface}, .enabled = false});
  return box::drawing(box::padded(std::move(pill), 3));
}

}  // namespace torvik::ReplyBubbleView
