#pragma once

#include "Foundation/Geometry.h"

namespace torvik {

// The desktop's geometry types (Foundation/Geometry.h) under the names the panels use.
using platform::Point;
using platform::Rect;
using platform::ScreenInfo;
using platform::Size;

}  // namespace torvik
