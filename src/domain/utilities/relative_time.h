#pragma once

// A few characters saying how long ago a date was ("5m ago", "3h ago", "2d ago").

#include <string>

#include "shared/date_time.h"

namespace kelvra {

// "just now" under a minute (and for any future date); whole minutes, hours or days followed by
// "m ago", "h ago" or "d ago" below seven days; otherwise the date alone in the medium date style
// of the user's locale (in US English "Mar 1, 2026"), in the local time zone.
std::string relativeTimeText(TimePoint date, TimePoint now);
// The same against the current time.
std::string relativeTimeText(TimePoint date);

// The date in the medium date style of the user's locale, no time.
std::string mediumDateText(TimePoint date);

}  // namespace kelvra
