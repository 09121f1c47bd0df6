#pragma once

#include <string>

#include "shared/date_time.h"

namespace kelvra {

// `time` written relative to `now` in the named style with full unit words, in the user's
// language: "now", "5 minutes ago", "yesterday", "in 2 hours".
std::string namedRelativeTimeText(TimePoint time, TimePoint now);

}  // namespace kelvra
