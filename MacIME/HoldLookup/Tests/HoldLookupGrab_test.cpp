#include "MacIME/HoldLookup/HoldLookupGrab.h"

#include <gtest/gtest.h>

#include <QColor>

namespace torvik {
namespace {

// A grab of the area (100, 50) 40 × 20 points, black; the popup covers its right half and more.
TEST(HoldLookupGrab, TheProgramsOwnWindowIsPaintedOutOfTheGrabAtAnyPixelRatio) {
  for (const qreal ratio : {1.0, 2.0}) {
    SCOPED_TRACE(ratio);
    QImage grab(static_cast<int>(40 * ratio), static_cast<int>(20 * ratio), QImage::Format_RGB32);
    grab.setDevicePixelRatio(ratio);
    grab.fill(Qt::black);
    paintOutOwnWindow(grab, QRectF(100, 50, 40, 20), QRectF(120, 40, 100, 100));
    const auto at = [&](double x, double y) {
      return grab.pixelColor(static_cast<int>(x * ratio), static_cast<int>(y * ratio));
    };
    EXPECT_EQ(at(5, 10), QColor(Qt::black)) << "the page's part stays";
    EXPECT_EQ(at(19, 10), QColor(Qt::black));
    EXPECT_EQ(at(21, 10), QColor(Qt::white)) << "the window's part goes";
    EXPECT_EQ(at(39, 19), QColor(Qt::white));
  }
  // A window beside the area leaves the grab as it is.
  QImage grab(40, 20, QImage::Format_RGB32);
  grab.fill(Qt::black);
  paintOutOwnWindow(grab, QRectF(100, 50, 40, 20), QRectF(300, 50, 10, 10));
  EXPECT_EQ(grab.pixelColor(39, 19), QColor(Qt::black));
}

}  // namespace
}  // namespace torvik
