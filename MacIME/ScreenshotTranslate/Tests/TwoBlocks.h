#pragma once

#include "MacIME/ScreenshotTranslate/ImageTranslateView.h"

namespace torvik::shottest {

// The pickable words of two blocks: "Account settings" over "Your password must / contain
// eight".
inline ImageTranslateModel twoBlocks() {
  ImageTranslateModel model;
  model.words = {
      {"Account", QRectF(10, 10, 60, 14), 0, 0}, {"settings", QRectF(75, 10, 55, 14), 0, 1},
      {"Your", QRectF(10, 40, 30, 12), 1, 2},    {"password", QRectF(45, 40, 60, 12), 1, 3},
      {"must", QRectF(110, 40, 30, 12), 1, 4},   {"contain", QRectF(10, 56, 45, 12), 1, 5},
      {"eight", QRectF(60, 56, 35, 12), 1, 6},
  };
  return model;
}

}  // namespace torvik::shottest
