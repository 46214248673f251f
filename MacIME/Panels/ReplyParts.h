#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "IMECore/AI/ReplyVocabulary.h"
#include "MacIME/Panels/BoxLayout.h"
#include "MacIME/Panels/PanelImage.h"
#include "MacIME/Panels/PanelViewState.h"
#include "MacIME/Panels/TextMeasurer.h"

// The building blocks of the reply panel and its collapsed strip, as layout boxes (BoxLayout.h):
// a suggestion row, the chip style, the small round icon button, the text-or-picture switch and
// the context preview. They take plain values and report gestures as regions; the reply views
// give the regions their meaning. Sizes are points. Internal to the panels' layouts; main thread
// (text measurement and interface texts).
namespace torvik::ReplyParts {

// The content on a capsule (corners of half its height) filled with `color`.
[[nodiscard]] box::Box capsule(box::Box content, PanelColor color);

// One numbered suggestion, `width` wide: the number (index + 1), the text wrapped on as many lines
// as it needs, the English rendering with its speak control when there is one, the tag when
// there is one, and the status icon (a check mark when `filled`, else the return arrow, shown
// while hovered). Regions: pick (index, the whole row, hoverable) with speak (index) over it.
// `speakHelp` is the speak control's tooltip.
[[nodiscard]] box::Box replyRow(const TextMeasurer& measurer, int64_t index,
                                const ReplySuggestion& item, bool filled, double width,
                                const std::string& speakHelp, const PanelViewState& state);

// The chip style: content (drawn by the caller in the secondary colour) inset 7 left and right
// and 3 top and bottom on a capsule of primary at 0.06.
[[nodiscard]] box::Box replyChip(box::Box content);

// The small round button: the symbol at `size` semibold centred in 22 × 22, with a faint circle
// while hovered; disabled, it is dimmed, never hovered and swallows clicks. Its region has `key`.
[[nodiscard]] box::Box replyIconButton(const TextMeasurer& measurer, std::string symbol,
                                       std::string help, double size, bool enabled, RegionKey key,
                                       const PanelViewState& state);

// The two segments "文字" (index 0) and "截图" (index 1) on a capsule track; the selected one
// (the picture when `sendImage`) is green and its region does not act. Regions: sendImage.
[[nodiscard]] box::Box contextModeSwitch(const TextMeasurer& measurer, bool sendImage);

// The preview under the info line, `width` wide: a 150-point-high text box (region textBox,
// where the window layer puts a selectable text widget showing
// ReplyView::contextPreviewText()) and, with
// a thumbnail, the picture with its zoom badge (region zoomImage) above its caption.
[[nodiscard]] box::Box contextPreview(const TextMeasurer& measurer,
                                      const std::shared_ptr<const PanelImage>& thumbnail,
                                      bool sendImage, double width);

inline constexpr Size kThumbnailBounds{150, 130};
// A picture of `size` scaled to fit 150 × 130 with its aspect ratio kept; empty for an empty
// picture.
[[nodiscard]] Size thumbnailSize(Size size);

// A spinner's place: an empty square of `size` points whose region (spinner, index the size)
// tells the window layer where to put a live one.
[[nodiscard]] box::Box spinner(int size, std::string help = {});

}  // namespace torvik::ReplyParts
