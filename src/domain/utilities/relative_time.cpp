#include "domain/utilities/relative_time.h"

#include <unicode/datefmt.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>

namespace kelvra {

std::string mediumDateText(TimePoint date) {
    // A new formatter per call: the user's locale is read each time.
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, icu::Locale::getDefault()));
    if (!format) return formatDayLocal(date);
    // Dates are proleptic Gregorian throughout (the distant past is 1 January of year 1), also
    // before the calendar reform of 1582 where ICU would switch to the Julian calendar.
    if (const auto* gregorian = dynamic_cast<const icu::GregorianCalendar*>(format->getCalendar())) {
        std::unique_ptr<icu::GregorianCalendar> proleptic(gregorian->clone());
        UErrorCode status = U_ZERO_ERROR;
        proleptic->setGregorianChange(-std::numeric_limits<double>::max(), status);
        if (U_SUCCESS(status)) format->adoptCalendar(proleptic.release());
    }
    const double millis = toUnixSeconds(date) * 1000.0;
    icu::UnicodeString out;
    format->format(static_cast<UDate>(millis), out);
    std::string utf8;
    out.toUTF8String(utf8);
    return utf8;
}

std::string relativeTimeText(TimePoint date, TimePoint now) {
    // In seconds of the calendar: the distant past lies beyond what the clock can subtract.
    const double seconds = toUnixSeconds(now) - toUnixSeconds(date);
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
