/*
 * Turns the distance between two times into a localized phrase by choosing the largest fitting
 * unit and letting ICU word it, with a plain count such as "-5 s" when ICU fails.
 */
#include "presentation/views/analytics/relative_time.h"

#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>

namespace kelvra {

std::string namedRelativeTimeText(TimePoint time, TimePoint now) {
    using namespace std::chrono;
    const double seconds = duration_cast<duration<double>>(time - now).count();
    // The size picks the unit and the signed value gives the direction, so past and future share
    // the same limits.
    const double magnitude = std::fabs(seconds);
    // The largest unit of which at least one whole piece has passed.
    struct Step {
        double seconds;
        URelativeDateTimeUnit unit;
    };
    // Ordered from largest to smallest because the first match wins. Months count as 30 days and
    // years as 365: 45 days ago gives -45 / 30 = -1.5, cut to -1 month.
    static constexpr Step steps[] = {
        {365.0 * 86400, UDAT_REL_UNIT_YEAR}, {30.0 * 86400, UDAT_REL_UNIT_MONTH},
        {7.0 * 86400, UDAT_REL_UNIT_WEEK},   {86400, UDAT_REL_UNIT_DAY},
        {3600, UDAT_REL_UNIT_HOUR},          {60, UDAT_REL_UNIT_MINUTE},
    };
    double value = std::trunc(seconds);
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    for (const Step& s : steps) {
        if (magnitude >= s.seconds) {
            value = std::trunc(seconds / s.seconds);
            unit = s.unit;
            break;
        }
    }

    // One formatter per thread: creating it loads locale data.
    thread_local std::unique_ptr<icu::RelativeDateTimeFormatter> formatter;
    // Remembers a failed creation, so this thread does not try again on later calls.
    thread_local bool failed = false;
    if (!formatter && !failed) {
        UErrorCode status = U_ZERO_ERROR;
        auto f = std::make_unique<icu::RelativeDateTimeFormatter>(
            icu::Locale::getDefault(), nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE, status);
        if (U_SUCCESS(status)) {
            formatter = std::move(f);
        } else {
            failed = true;
        }
    }
    if (!formatter) return std::to_string(static_cast<long long>(value)) + " s";
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString out;
    // Cutting -0.4 toward zero yields negative zero; this makes it plain zero, so the sign cannot
    // affect the wording.
    formatter->format(value == 0 ? 0.0 : value, unit, out, status);
    if (U_FAILURE(status)) return std::to_string(static_cast<long long>(value)) + " s";
    std::string utf8;
    out.toUTF8String(utf8);
    return utf8;
}

}  // namespace kelvra
