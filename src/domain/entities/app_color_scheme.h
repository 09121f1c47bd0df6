#pragma once

#include "domain/entities/enum_names.h"

namespace kelvra {

// The appearance the user chose: follow the desktop, or always light, or always dark. Stored
// by its case name; any other text names no case.
enum class AppColorScheme { system, light, dark };

}  // namespace kelvra

KELVRA_ENUM_NAMES(kelvra::AppColorScheme, "system", "light", "dark");
