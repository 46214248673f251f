#pragma once

#include <QImage>
#include <QRectF>

namespace torvik {

// Paints the part of `own` (one of the program's windows, in Qt's desktop points) that lies over
// `area` out of `grab`, the picture of `area`: recognition then finds none of that window's words
// among the page's. The grab may hold more pixels than points (its device pixel ratio).
void paintOutOwnWindow(QImage& grab, const QRectF& area, const QRectF& own);

}  // namespace torvik
