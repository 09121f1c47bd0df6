#pragma once

#include <string_view>

#include "shared/date_time.h"

namespace kelvra {

// The date form of the web backend's answers.
struct BackendDate {
    BackendDate() = delete;

    // An internet date-time (RFC 3339: "2026-03-01T12:00:00.123Z", "2026-03-01T14:00:00+02:00"),
    // with or without fractional seconds. Throws BackendError::decoding for any other text.
    static TimePoint parse(std::string_view text);
};

}  // namespace kelvra
