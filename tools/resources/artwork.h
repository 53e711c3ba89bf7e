// picx's icon artwork: a framed picture of a mountain landscape with a sun,
// drawn in code so that every size comes from one description.
#pragma once

#include "tools/resources/picture.h"

namespace picx::resources {

// Renders the artwork at size × size pixels in full colour with a smooth
// alpha edge. Any size from 1 up works; the icons use 16, 32, 48 and 128.
Picture render_artwork(int size);

}  // namespace picx::resources
