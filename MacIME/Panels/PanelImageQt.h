#pragma once

#include <QImage>
#include <memory>

#include "MacIME/Panels/PanelImage.h"

namespace torvik {

// A QImage over the picture's own pixels, without copying them: valid only while `image` lives
// and is unchanged. Its device pixel ratio is the picture's scale. Null for an invalid picture.
[[nodiscard]] QImage wrapImage(const PanelImage& image);

// A picture made from a QImage (converted to premultiplied ARGB), its scale the image's device
// pixel ratio: a capture taken at double resolution with a ratio of 2 shows at half its pixel
// size. Null for a null image.
[[nodiscard]] std::shared_ptr<const PanelImage> panelImage(const QImage& image);

}  // namespace torvik
