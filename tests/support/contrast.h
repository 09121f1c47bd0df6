#pragma once

// The tests measure contrast with the design system's own ratio.

#include "presentation/design/sv_theme.h"

namespace kelvra::test {

using kelvra::contrastRatio;

}  // namespace kelvra::test
