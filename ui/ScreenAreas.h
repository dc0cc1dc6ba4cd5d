#pragma once

#include <vector>

#include "app/WindowFit.h"

namespace tarvo {

// The available areas of the screens (without task bars and docks), the primary screen first, as
// FitOntoScreens takes them.
std::vector<DesktopRect> AvailableScreenAreas();

}  // namespace tarvo
