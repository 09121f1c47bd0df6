#include "domain/utilities/relative_time.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <chrono>
#include <cmath>
#include <memory>

namespace kelvra {

std::string mediumDateText(TimePoint date) {
    // A new formatter per call: the user's locale is read each time.
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, icu::Locale::getDefault()));
    if (!format) return formatDayLocal(date);
    const double millis = toUnixSeconds(date) * 1000.0;
    icu::UnicodeString out;
    format->format(static_cast<UDate>(millis), out);
    std::string utf8;
    out.toUTF8String(utf8);
    return utf8;
}

std::string relativeTimeText(TimePoint date, TimePoint now) {
    const double seconds = std::chrono::duration<double>(now - date).count();
    if (!(seconds >= 60)) return "just now";
    const auto minutes = static_cast<std::int64_t>(std::trunc(seconds / 60));
    if (minutes < 60) return std::to_string(minutes) + "m ago";
    if (minutes < 1440) return std::to_string(minutes / 60) + "h ago";
    if (minutes < 10080) return std::to_string(minutes / 1440) + "d ago";
    return mediumDateText(date);
}

std::string relativeTimeText(TimePoint date) {
    return relativeTimeText(date, Clock::now());
}

}  // namespace kelvra
