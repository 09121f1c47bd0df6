#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace kelvra {

using Clock = std::chrono::system_clock;
using TimePoint = std::chrono::system_clock::time_point;

// The two date codings in use:
//  - reference seconds: a JSON number of seconds since 2001-01-01 00:00:00 UTC (the default
//    coding of dates inside value records);
//  - ISO 8601 text in UTC ("2026-03-01T12:00:00Z", optionally with fractional seconds).
inline constexpr std::chrono::seconds kReferenceEpochOffset{978307200};  // 2001-01-01 in Unix time

// The date of a record that has none: 1 January of year 1, 00:00:00 UTC, before every other date.
// The clock cannot count back that far, so the distant past is kept as the clock's smallest value,
// and every conversion below reads and writes that value as the year-1 date ("0001-01-01T00:00:00Z",
// kDistantPastUnixSeconds); any date before the clock's range reads as the distant past.
inline constexpr TimePoint kDistantPast = TimePoint::min();
inline constexpr double kDistantPastUnixSeconds = -62135596800.0;

double toReferenceSeconds(TimePoint t);
TimePoint fromReferenceSeconds(double seconds);

// The nearest whole microsecond. A date kept as a number of seconds (a double) comes back a
// fraction of a microsecond off; rounding it restores the time that was written.
TimePoint roundedToMicroseconds(TimePoint t);

double toUnixSeconds(TimePoint t);
TimePoint fromUnixSeconds(double seconds);

// "yyyy-MM-ddTHH:mm:ssZ"; with fractionalSeconds, three decimals ("…:ss.SSSZ").
std::string formatIso8601(TimePoint t, bool fractionalSeconds = false);
// Accepts "yyyy-MM-ddTHH:mm:ss" with an optional fraction of any length, followed by "Z" or a
// numeric offset ("+02:00", "+0200"). Nothing for any other text.
std::optional<TimePoint> parseIso8601(std::string_view text);
// The internet date-time of RFC 3339: as above, but the offset is written with its colon
// ("+02:00", at most 23:59). Nothing for any other text.
std::optional<TimePoint> parseRfc3339(std::string_view text);

// "yyyy-MM-dd" of the UTC calendar day (file names).
std::string formatDayUtc(TimePoint t);
// "yyyy-MM-dd" of the local calendar day.
std::string formatDayLocal(TimePoint t);

}  // namespace kelvra
