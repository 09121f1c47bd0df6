#include "data/backend/backend_date.h"

#include "domain/entities/backend_error.h"

namespace kelvra {

// Parses a date text, turning an unreadable one into the backend's decoding error.
TimePoint BackendDate::parse(std::string_view text) {
    if (auto t = parseRfc3339(text)) return *t;
    throw BackendError::decoding();
}

}  // namespace kelvra
