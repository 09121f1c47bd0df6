/*
 * Converts clock times to and from seconds, ISO 8601 text and calendar days. Formatting goes
 * through toCivil, except for the local day, and both text readers share parseDateTime, told apart
 * by its strict flag. kDistantPast is a marker rather than a real moment, so the conversions test
 * for it before doing arithmetic and give it the year-1 date. The numeric conversions split whole
 * seconds from the fraction to keep precision.
 */
#include "shared/date_time.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace kelvra {

using namespace std::chrono;

namespace {

// Unix seconds before this lie outside the clock's range (which begins in 1677).
constexpr double kEarliestUnixSeconds = -9.2e9;
constexpr long long kEarliestWholeSeconds = -9200000000LL;
// The clock's last moment (2262-04-11T23:47:16.854775807Z) as whole seconds and the rest.
constexpr long long kLatestWholeSeconds = duration_cast<seconds>(TimePoint::max().time_since_epoch()).count();
constexpr nanoseconds kLatestFraction =
    duration_cast<nanoseconds>(TimePoint::max().time_since_epoch() - seconds{kLatestWholeSeconds});

}  // namespace

TimePoint roundedToMicroseconds(TimePoint t) {
    // The marker must come back unchanged, since other functions recognise it by equality;
    // rounding would take it off the clock's smallest value.
    if (t == kDistantPast) return t;
    return time_point_cast<TimePoint::duration>(round<microseconds>(t));
}

double toUnixSeconds(TimePoint t) {
    if (t == kDistantPast) return kDistantPastUnixSeconds;
    // Whole seconds and the fraction apart: the count of nanoseconds alone does not fit a double's
    // precision and would be off by up to a quarter of a microsecond before any division.
    const auto whole = floor<seconds>(t.time_since_epoch());
    // The floor above makes the fraction non-negative before 1970 too: -0.25 s is whole -1 plus
    // 750000000 ns.
    const auto fraction = duration_cast<nanoseconds>(t.time_since_epoch() - whole);
    return static_cast<double>(whole.count()) + static_cast<double>(fraction.count()) / 1e9;
}

TimePoint fromUnixSeconds(double seconds) {
    // NaN, infinities and numbers above 9.0e9 give the Unix epoch; the bound also keeps the sum
    // below within a 64-bit count of nanoseconds, which ends near 9.22e9 seconds.
    if (!std::isfinite(seconds) || seconds > 9.0e9) return TimePoint{};
    if (seconds < kEarliestUnixSeconds) return kDistantPast;
    // Whole and fractional parts apart, so the fraction keeps its precision.
    double whole = std::floor(seconds);
    // llround may give a full 1000000000 ns; the addition then carries it into the next second.
    auto fraction = nanoseconds{std::llround((seconds - whole) * 1e9)};
    return TimePoint{
        duration_cast<TimePoint::duration>(std::chrono::seconds{static_cast<long long>(whole)} + fraction)};
}

// Going through Unix seconds gives kDistantPast its year-1 date here as well: -62135596800 -
// 978307200 = -63113904000.
double toReferenceSeconds(TimePoint t) {
    return toUnixSeconds(t) - static_cast<double>(kReferenceEpochOffset.count());
}

TimePoint fromReferenceSeconds(double seconds) {
    return fromUnixSeconds(seconds + static_cast<double>(kReferenceEpochOffset.count()));
}

namespace {

struct CivilTime {
    int year, month, day, hour, minute, second, millisecond;
};

CivilTime toCivil(TimePoint t) {
    if (t == kDistantPast) return {1, 1, 1, 0, 0, 0, 0};
    // floor, not truncation, keeps times before 1970 on the right day: -1 ms is 1969-12-31
    // 23:59:59.999.
    auto ms = floor<milliseconds>(t);
    auto day = floor<days>(ms);
    year_month_day ymd{day};
    hh_mm_ss<milliseconds> hms{ms - day};
    return {int(ymd.year()),
            int(unsigned(ymd.month())),
            int(unsigned(ymd.day())),
            int(hms.hours().count()),
            int(hms.minutes().count()),
            int(hms.seconds().count()),
            int(hms.subseconds().count())};
}

// Reads exactly count digits; pos moves on once all of them are there, so a failed read leaves it
// in place.
bool readDigits(std::string_view text, std::size_t& pos, std::size_t count, int& value) {
    if (pos + count > text.size()) return false;
    value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        char c = text[pos + i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    pos += count;
    return true;
}

bool expect(std::string_view text, std::size_t& pos, char c) {
    if (pos >= text.size() || text[pos] != c) return false;
    ++pos;
    return true;
}

}  // namespace

std::string formatIso8601(TimePoint t, bool fractionalSeconds) {
    CivilTime c = toCivil(t);
    char buffer[40];
    if (fractionalSeconds) {
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", c.year, c.month, c.day,
                      c.hour, c.minute, c.second, c.millisecond);
    } else {
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02dZ", c.year, c.month, c.day, c.hour,
                      c.minute, c.second);
    }
    return buffer;
}

namespace {

// The common reader of both date-time forms. `strict` is RFC 3339: the offset needs its colon and
// stays within ±23:59.
std::optional<TimePoint> parseDateTime(std::string_view text, bool strict) {
    std::size_t pos = 0;
    int y, mo, d, h, mi, s;
    if (!readDigits(text, pos, 4, y) || !expect(text, pos, '-') || !readDigits(text, pos, 2, mo) ||
        !expect(text, pos, '-') || !readDigits(text, pos, 2, d) || !expect(text, pos, 'T') ||
        !readDigits(text, pos, 2, h) || !expect(text, pos, ':') || !readDigits(text, pos, 2, mi) ||
        !expect(text, pos, ':') || !readDigits(text, pos, 2, s))
        return std::nullopt;
    year_month_day ymd{year{y}, month{unsigned(mo)}, day{unsigned(d)}};
    // A second of 60 is let through, as in a leap second, and rolls over in the sum: 23:59:60
    // becomes 00:00:00 of the next day.
    if (!ymd.ok() || h > 23 || mi > 59 || s > 60) return std::nullopt;

    nanoseconds fraction{0};
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        std::size_t start = pos;
        long long scale = 100000000;
        long long value = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            // The first digit weighs 100000000 ns and the next a tenth of that: ".25" gives
            // 200000000 + 50000000. After nine digits scale is 0, and further digits are read but
            // dropped.
            if (scale > 0) {
                value += (text[pos] - '0') * scale;
                scale /= 10;
            }
            ++pos;
        }
        if (pos == start) return std::nullopt;
        fraction = nanoseconds{value};
    }

    seconds offset{0};
    if (pos < text.size() && text[pos] == 'Z') {
        ++pos;
    } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        int sign = text[pos] == '-' ? -1 : 1;
        ++pos;
        int oh, om;
        if (!readDigits(text, pos, 2, oh)) return std::nullopt;
        if (strict) {
            if (!expect(text, pos, ':')) return std::nullopt;
        } else if (pos < text.size() && text[pos] == ':') {
            ++pos;
        }
        if (!readDigits(text, pos, 2, om)) return std::nullopt;
        if (strict && (oh > 23 || om > 59)) return std::nullopt;
        // The offset is subtracted later: 12:00:00+02:00 has offset 7200 and is 10:00:00 UTC.
        offset = seconds{sign * (oh * 3600 + om * 60)};
    } else {
        return std::nullopt;
    }
    if (pos != text.size()) return std::nullopt;

    // The sum stays in whole seconds so that years 0000 to 9999 can be compared with the clock's
    // range before the change to nanoseconds, which could overflow.
    const sys_seconds whole = sys_days{ymd} + hours{h} + minutes{mi} + seconds{s} - offset;
    if (whole.time_since_epoch().count() < kEarliestWholeSeconds) return kDistantPast;
    // Past the clock's range (which ends in April 2262) nothing can stand for the date.
    if (whole.time_since_epoch().count() > kLatestWholeSeconds ||
        (whole.time_since_epoch().count() == kLatestWholeSeconds && fraction > kLatestFraction))
        return std::nullopt;
    return time_point_cast<TimePoint::duration>(whole + fraction);
}

}  // namespace

std::optional<TimePoint> parseIso8601(std::string_view text) {
    return parseDateTime(text, false);
}

std::optional<TimePoint> parseRfc3339(std::string_view text) {
    return parseDateTime(text, true);
}

std::string formatDayUtc(TimePoint t) {
    CivilTime c = toCivil(t);
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", c.year, c.month, c.day);
    return buffer;
}

std::string formatDayLocal(TimePoint t) {
    // The marker is written as 0001-01-01 in every time zone, without passing through time_t,
    // where it would be a day in 1677.
    if (t == kDistantPast) return formatDayUtc(t);
    std::time_t raw = Clock::to_time_t(t);
    std::tm local{};
    localtime_r(&raw, &local);
    char buffer[16];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d", &local);
    return buffer;
}

}  // namespace kelvra
